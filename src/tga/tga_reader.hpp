// SPDX-License-Identifier: MIT
#pragma once

#include "tga/tga_format.hpp"
#include "util/failure.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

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
    std::uint64_t pixelDataSize() const;
};

Header parseHeader(std::span<const std::uint8_t, headerSize> bytes);

// Type, depth and, where the file's size is known, whether the file holds
// everything the header announces.
Failure checkHeader(const Header& header, std::optional<std::uint64_t> fileSize);

// Turns `rowCount` rows of 24-bit file data, starting at row `firstFileRow` in
// file order, into their places in `pixels`.
void decodeRows(const Header& header, std::span<const std::uint8_t> fileRows, int firstFileRow,
                int rowCount, std::span<Pixel> pixels);

// Reads the pixel rows of `header` from the file open as `descriptor`, whose
// pixel data start at `pixelOffset`, into `picture` (allocated for them), on
// `threads` threads, each decoding the bands of rows it reads. Gives the
// failure a serial read would meet first: Failure::Truncated at the file's
// end, Failure::CannotRead when reading fails.
Failure readPixelBands(int descriptor, std::uint64_t pixelOffset, const Header& header,
                       unsigned threads, Image& picture);

// Reads a whole TGA file held in memory: top row first, every pixel opaque.
Result<Image> decodeTga(std::span<const std::uint8_t> bytes);

// Reads the TGA file at `path`; Failure::CannotRead when it cannot be opened.
Result<Image> readTgaFile(const std::string& path);

} // namespace tga
