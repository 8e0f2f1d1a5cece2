// SPDX-License-Identifier: MIT
#pragma once

#include "tga/tga_format.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace pixsmooth::detail {

// The header of a TGA file as the decoder reads it.
namespace tga {

struct Header {
    std::uint8_t idLength = 0;
    std::uint8_t colorMapType = 0;
    std::uint8_t imageType = 0;
    std::uint16_t colorMapFirst = 0;
    std::uint16_t colorMapLength = 0;
    std::uint8_t colorMapEntrySize = 0;
    std::uint16_t xOrigin = 0;
    std::uint16_t yOrigin = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t pixelDepth = 0;
    std::uint8_t descriptor = 0;

    bool topRowFirst() const { return (descriptor & descriptorTopRowFirst) != 0; }
    bool rightToLeft() const { return (descriptor & descriptorRightToLeft) != 0; }
    // Image ID and colour map, which lie between the header and the pixels.
    std::uint64_t bytesBeforePixels() const;
};

Header parseHeader(std::span<const std::uint8_t, headerSize> bytes);

// The descriptor's alpha-bit count.
std::uint8_t alphaBitsOf(const Header& header);

// The bytes of one colour-map entry: its bits rounded up to whole bytes.
std::size_t colorMapEntryBytes(const Header& header);

// The bytes of the colour map; none without one.
std::size_t colorMapBytes(const Header& header);

} // namespace tga
} // namespace pixsmooth::detail
