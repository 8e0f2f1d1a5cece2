#pragma once

#include "palette/color.hpp"

#include <cstdint>

// The new colour (0x00RRGGBB) of the pixel whose palette index `p` points
// into indexMap, blended from its 3x3 neighbourhood: rows `rowStride` entries
// apart, columns `step` entries apart. All eight neighbours must lie inside
// indexMap. Builds weightTable on first use.
std::uint32_t filterPixel(const std::uint8_t* p, int rowStride, std::uint8_t step);

// filterPixel for the pixels `first` to `last` - 1 of the row whose indices
// start at `rowIndices`, into `out` (fourth byte 255). weightTable must be
// built; it only reads shared data, so rows can be blended in parallel.
void blendRow(const std::uint8_t* rowIndices, int rowStride, int step, int first, int last,
              Color* out);
