// SPDX-License-Identifier: MIT
#pragma once

// What the PNG fuzzers do with an input before they decode it: tell the
// pixels its header announces, and put its chunks' CRCs right for one input
// in two, since a CRC stops almost every mutation before it reaches the
// parsers.

#include "png/png_codec.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace fuzz_support {

inline constexpr std::size_t pngSignatureSize = 8;
inline constexpr std::size_t pngChunkOverhead = 12; // length, type, CRC
inline constexpr std::size_t pngWidthOffset = 16;
inline constexpr std::size_t pngHeightOffset = 20;
inline constexpr std::size_t pngBitDepthOffset = 24;
inline constexpr std::size_t pngColorTypeOffset = 25;
inline constexpr std::size_t pngInterlaceOffset = 28;

// Deflate expands at most this much; a file shorter than its pixels' bits
// over this cannot hold them, at one bit a pixel.
inline constexpr std::uint64_t maxInflateRatio = 1032;
// One input in this many is decoded with every CRC put right. The choice
// depends on the bytes alone, so a failing input fails again when replayed.
inline constexpr unsigned repairCrcEvery = 2;

inline std::uint32_t readBigEndian32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
           std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

// The pixels a PNG file's header announces; 0 for another file.
inline std::uint64_t declaredPixels(std::span<const std::uint8_t> input) {
    if (!pixsmooth::detail::png::hasPngSignature(input) || input.size() < pngHeightOffset + 4) {
        return 0;
    }
    return std::uint64_t{readBigEndian32(input, pngWidthOffset)} *
           readBigEndian32(input, pngHeightOffset);
}

// Whether a file of `size` bytes may hold `pixels`: one that cannot must be
// turned down before they are allocated.
inline bool mayHoldPixels(std::size_t size, std::uint64_t pixels) {
    return size * maxInflateRatio * 8 >= pixels;
}

inline bool chosenForCrcRepair(std::span<const std::uint8_t> input) {
    unsigned sum = 0;
    for (const std::uint8_t byte : input) {
        sum += byte;
    }
    return sum % repairCrcEvery == 0;
}

// The input with the CRC of every whole chunk recomputed.
inline std::vector<std::uint8_t> withCrcsRepaired(std::span<const std::uint8_t> input) {
    std::vector<std::uint8_t> bytes(input.begin(), input.end());
    std::size_t at = pngSignatureSize;
    while (at + pngChunkOverhead <= bytes.size()) {
        const std::uint32_t length = readBigEndian32(bytes, at);
        if (length > bytes.size() - at - pngChunkOverhead) {
            break;
        }
        const std::uint32_t crc =
            pixsmooth::detail::png::chunkCrc(std::span(bytes).subspan(at + 4, length + 4));
        const std::size_t crcAt = at + 8 + length;
        for (int i = 0; i < 4; ++i) {
            bytes[crcAt + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        }
        at += pngChunkOverhead + length;
    }
    return bytes;
}

// The input as the fuzzers decode it: with its CRCs put right or as it is.
inline std::vector<std::uint8_t> decodedInput(std::span<const std::uint8_t> input) {
    return chosenForCrcRepair(input) ? withCrcsRepaired(input)
                                     : std::vector<std::uint8_t>(input.begin(), input.end());
}

} // namespace fuzz_support
