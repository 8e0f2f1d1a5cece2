// SPDX-License-Identifier: MIT
#pragma once

#include "util/failure.hpp"

#include <cstdint>

namespace pixsmooth::detail {

// 0x00RRGGBB of a pixel; its alpha is not part of the colour.
constexpr std::uint32_t packedRgb(const Pixel& pixel) {
    return (std::uint32_t{pixel.red} << 16) | (std::uint32_t{pixel.green} << 8) | pixel.blue;
}
} // namespace pixsmooth::detail
