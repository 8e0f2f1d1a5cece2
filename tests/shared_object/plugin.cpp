// SPDX-License-Identifier: MIT
// Smooths a 5 x 5 staircase of white on black (row y holds y + 1 white
// pixels) and gives the red of its pixel on the diagonal at (2, 2).
#include <pixsmooth/pixsmooth.hpp>

extern "C" int smoothedDiagonalRed() {
    pixsmooth::Image staircase{5, 5, {}};
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 5; ++x) {
            const std::uint8_t value = x <= y ? 255 : 0;
            staircase.pixels.emplace_back(value, value, value);
        }
    }
    const pixsmooth::Result<pixsmooth::Image> smoothed = pixsmooth::smooth(staircase);
    return smoothed ? smoothed.value.pixels[2 * 5 + 2].red : -1;
}
