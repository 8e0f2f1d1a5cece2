// SPDX-License-Identifier: MIT
#pragma once

#include "tga/tga_header.hpp"
#include "tga/tga_problem.hpp"
#include "util/failure.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <pixsmooth/pixsmooth.hpp>
#include <span>
#include <variant>

namespace pixsmooth::detail {

// What each kind of stored pixel becomes, and which kinds a policy takes.
namespace tga {

inline constexpr std::uint8_t opaque = 255;
// The 8-bit indices that a colour map can be looked up by.
inline constexpr std::size_t indexCount = 256;

enum class Kind { ColorMapped, TrueColor, Grey };

struct ImageKind {
    Kind kind;
    bool runLength;
};

// The kind of an image type; none for an unknown one.
std::optional<ImageKind> imageKindOf(std::uint8_t imageType);

// Spreads a 5-bit component over 0 to 255, so that 31 becomes 255.
constexpr std::uint8_t widenFiveBits(unsigned value) {
    return static_cast<std::uint8_t>((value << 3) | (value >> 2));
}

// Each decoder turns one stored pixel (or colour-map entry) into RGBA. They
// are plain types chosen once per file, so that the loops over the pixels
// are compiled for each of them.
struct Bgr24 {
    static constexpr std::size_t bytes = 3;
    Pixel operator()(const std::uint8_t* stored) const {
        return Pixel(stored[2], stored[1], stored[0], opaque);
    }
};

struct Bgra32 {
    static constexpr std::size_t bytes = 4;
    Pixel operator()(const std::uint8_t* stored) const {
        return Pixel(stored[2], stored[1], stored[0], stored[3]);
    }
};

// 32 bits whose fourth byte is not declared as alpha: many programs leave
// garbage there.
struct Bgrx32 {
    static constexpr std::size_t bytes = 4;
    Pixel operator()(const std::uint8_t* stored) const {
        return Pixel(stored[2], stored[1], stored[0], opaque);
    }
};

// A little-endian 16-bit value: the top bit (alpha, or unused), then five
// bits each of red, green and blue.
template <bool withAlphaBit> struct Rgb555 {
    static constexpr std::size_t bytes = 2;
    Pixel operator()(const std::uint8_t* stored) const {
        const unsigned value = stored[0] | (unsigned{stored[1]} << 8);
        // Without a branch: the bit is as often set as not in some pictures.
        const auto alpha =
            static_cast<std::uint8_t>(withAlphaBit ? (value >> 15) * opaque : unsigned{opaque});
        return Pixel(widenFiveBits((value >> 10) & 0x1F), widenFiveBits((value >> 5) & 0x1F),
                     widenFiveBits(value & 0x1F), alpha);
    }
};

struct Grey8 {
    static constexpr std::size_t bytes = 1;
    Pixel operator()(const std::uint8_t* stored) const {
        return Pixel(stored[0], stored[0], stored[0], opaque);
    }
};

// Grey, then alpha, a byte each.
struct GreyAlpha16 {
    static constexpr std::size_t bytes = 2;
    Pixel operator()(const std::uint8_t* stored) const {
        return Pixel(stored[0], stored[0], stored[0], stored[1]);
    }
};

// The colour map as the 8-bit indices see it: entries the file does not
// hold, below its first entry index or after its last entry, are absent.
struct ColorMap {
    std::uint16_t first = 0;
    std::array<Pixel, indexCount> entries;
    std::array<bool, indexCount> present{};
};

struct Indexed8 {
    static constexpr std::size_t bytes = 1;
    const ColorMap* map = nullptr;
    Pixel operator()(const std::uint8_t* stored) const { return map->entries[*stored]; }
};

using PixelDecoder =
    std::variant<Bgr24, Bgra32, Bgrx32, Rgb555<true>, Rgb555<false>, Grey8, GreyAlpha16, Indexed8>;

// The bytes of one pixel as `decoder` reads it.
inline std::size_t storedPixelBytes(const PixelDecoder& decoder) {
    return std::visit([](const auto& decode) { return decode.bytes; }, decoder);
}

struct DecoderRow {
    Kind kind;
    std::uint8_t depth;
    int alphaBits;
    PixelDecoder decoder;
    bool classic;
};

// The decoder of a stored pixel of `kind`, `depth` bits and `alphaBits` (the
// descriptor's count) that `policy` takes; null when it takes none. True
// colour serves for colour-map entries too, by the entry size.
const DecoderRow* decoderRow(TgaPolicy policy, Kind kind, std::uint8_t depth,
                             std::uint8_t alphaBits);

// The one header check: the image and colour-map types, then the depths.
std::optional<Problem> checkHeader(const Header& header, TgaPolicy policy);

// The colour map of `header` from its stored entries, `mapData`.
ColorMap readColorMap(const Header& header, std::span<const std::uint8_t> mapData);

// A CorruptPicture problem for the first of `indices` that `map` lacks.
std::optional<Problem> checkIndices(const ColorMap& map, std::span<const std::uint8_t> indices);

} // namespace tga
} // namespace pixsmooth::detail
