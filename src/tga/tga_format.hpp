// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace pixsmooth::detail {

// Layout of the 18-byte header that starts every TGA file. Two-byte fields
// are little-endian.
namespace tga {

inline constexpr std::size_t headerSize = 18;

inline constexpr std::size_t idLengthOffset = 0;
inline constexpr std::size_t colorMapTypeOffset = 1;
inline constexpr std::size_t imageTypeOffset = 2;
inline constexpr std::size_t colorMapFirstOffset = 3;
inline constexpr std::size_t colorMapLengthOffset = 5;
inline constexpr std::size_t colorMapEntrySizeOffset = 7;
inline constexpr std::size_t xOriginOffset = 8;
inline constexpr std::size_t yOriginOffset = 10;
inline constexpr std::size_t widthOffset = 12;
inline constexpr std::size_t heightOffset = 14;
inline constexpr std::size_t pixelDepthOffset = 16;
inline constexpr std::size_t descriptorOffset = 17;

// Image types; the run-length flag turns each into its run-length form.
inline constexpr std::uint8_t colorMappedType = 1;
inline constexpr std::uint8_t trueColorType = 2;
inline constexpr std::uint8_t greyType = 3;
inline constexpr std::uint8_t runLengthTypeFlag = 8;

// The colour-map type of a file with a colour map.
inline constexpr std::uint8_t colorMapPresent = 1;

// The descriptor: the alpha-bit count, then the order of the stored pixels.
inline constexpr std::uint8_t descriptorAlphaBits = 0x0F;
inline constexpr std::uint8_t descriptorRightToLeft = 0x10;
inline constexpr std::uint8_t descriptorTopRowFirst = 0x20;

inline std::uint16_t readLittleEndian16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

inline void writeLittleEndian16(std::span<std::uint8_t> bytes, std::size_t offset,
                                std::uint16_t value) {
    bytes[offset] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

} // namespace tga
} // namespace pixsmooth::detail
