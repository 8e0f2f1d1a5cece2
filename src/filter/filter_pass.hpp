// SPDX-License-Identifier: MIT
#pragma once

#include "palette/palette.hpp"
#include "rules/weight_table.hpp"
#include "util/failure.hpp"
#include "util/pixel_buffer.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace pixsmooth::detail {

// A thread count that suits a picture of `width` x `height` pixels: one
// thread per quarter million pixels, at most `maxThreads` (0: the cores the
// process may run on).
unsigned filterThreadCount(int width, int height, unsigned maxThreads = 0);

// Whether a picture of `width` x `height` has pixels to blend, inside its
// frame of one pixel (two when doubled in width).
constexpr bool hasInnerPixels(int width, int height, bool doubled) {
    const int step = doubled ? 2 : 1;
    return width > 2 * step && height > 2 * step;
}

// Everything the filter pass reads.
struct FilterInput {
    int width = 0;
    int height = 0;
    // The picture as loaded, whose colours the frame keeps.
    std::span<const Pixel> pixels;
    // The palette index of every pixel, in the same order.
    std::span<const std::uint8_t> indices;
    const FilterPalette& palette;
    const WeightTable& weights;
    // Pixels come in equal horizontal pairs: neighbours two columns apart
    // and a frame two pixels wide.
    bool doubled = false;
};

// Where the pass writes: row y of the picture starts `rowStride` pixels
// after row y - 1, the first at `first`.
struct PixelRows {
    Pixel* first = nullptr;
    std::size_t rowStride = 0;

    Pixel* row(int y) const { return first + std::size_t(y) * rowStride; }
};

// Told the share of the rows done so far, after each band of rows; false
// stops the pass. Empty: never called.
using ProgressCallback = std::function<bool(double done)>;

// Writes the filtered picture into `target`: a frame of `step` pixels (2 for
// pictures doubled in width, else 1) is copied, every other pixel is blended.
// The rows are shared out among `threadCount` threads; the result does not
// depend on it. Failure::Cancelled when `progress` asked to stop (the target
// then holds some of the rows).
Failure filterInto(const FilterInput& input, PixelRows target, unsigned threadCount,
                   const ProgressCallback& progress = {});

// The filtered picture in a buffer of its own, as filterInto writes it.
Result<PixelBuffer> filterPicture(const FilterInput& input, unsigned threadCount);
} // namespace pixsmooth::detail
