// SPDX-License-Identifier: MIT
#pragma once

#include "filter/filter_pass.hpp"
#include "rules/weight_table.hpp"
#include "util/failure.hpp"

#include <functional>
#include <span>

namespace pixsmooth::detail {

// What smoothing a picture takes besides its pixels.
struct SmoothSettings {
    const WeightTable& weights;
    unsigned threads = 1;
    const ProgressCallback& progress;
};

// Smooths the `width` x `height` pixels of `pixels` (rows without gaps)
// through the smoothing stages, writing the result into the rows that
// `target` gives. `target` is called once, when the colours are known to
// fit, so that a picture refused for its colours gets no result buffer; a
// std::bad_alloc it throws goes to the caller. The colour count comes back.
// Failures: TooManyColors, with the count in cause {"", "colors", count};
// NotEnoughMemory; Cancelled.
Result<ColorCount> smoothPixels(std::span<const Pixel> pixels, int width, int height,
                                const SmoothSettings& settings,
                                const std::function<PixelRows()>& target);

// The colours of the `width` x `height` pixels of `pixels`, counted as
// smoothPixels counts them, on the calling thread. Failures: NotEnoughMemory.
Result<ColorCount> countPictureColors(std::span<const Pixel> pixels, int width, int height);
} // namespace pixsmooth::detail
