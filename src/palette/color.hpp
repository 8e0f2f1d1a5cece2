// SPDX-License-Identifier: MIT
#pragma once

#include "util/failure.hpp"

#include <cstdint>

// One colour of the picture. Four bytes, so that an array of Color has the
// layout of a pixel buffer; the fourth byte rides along but is never part of
// the colour: assignment keeps the destination's fourth byte and equality
// ignores it.
class Color {
  public:
    // Leaves the bytes as they are, so big pixel buffers are not cleared
    // before they are filled.
    Color() {}
    constexpr Color(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t fourthByte = 255)
        : red(r), green(g), blue(b), fourth(fourthByte) {}
    Color(const Color&) = default;
    ~Color() = default;

    constexpr Color& operator=(const Color& other) {
        red = other.red;
        green = other.green;
        blue = other.blue;
        return *this;
    }

    // Copies all four bytes, the fourth one included.
    constexpr void setBytes(const Color& other) {
        *this = other;
        fourth = other.fourth;
    }

    constexpr bool operator==(const Color& other) const {
        return red == other.red && green == other.green && blue == other.blue;
    }

    // 0x00RRGGBB.
    constexpr std::uint32_t packed() const {
        return (std::uint32_t{red} << 16) | (std::uint32_t{green} << 8) | blue;
    }

    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
    std::uint8_t fourth;
};

static_assert(sizeof(Color) == 4);

// 0x00RRGGBB of a pixel; its alpha is not part of the colour.
constexpr std::uint32_t packedRgb(const Pixel& pixel) {
    return (std::uint32_t{pixel.red} << 16) | (std::uint32_t{pixel.green} << 8) | pixel.blue;
}
