// SPDX-License-Identifier: MIT
#pragma once

#include "palette/color_lookup.hpp"

#include <cstdint>
#include <span>

namespace pixsmooth::detail {

// Gives each of `pixels` its index in `indices` (as many) through `lookup`,
// adding the colours it does not know yet. False at the first colour that
// does not fit, whose index and those after it are left unwritten.
bool indexPixelRange(std::span<const Pixel> pixels, std::span<std::uint8_t> indices,
                     ColorLookup& lookup);

// The same for opaque pixels of three bytes each, blue, green, red: `bgr`
// holds three bytes per index.
bool indexBgrRange(std::span<const std::uint8_t> bgr, std::span<std::uint8_t> indices,
                   ColorLookup& lookup);

} // namespace pixsmooth::detail
