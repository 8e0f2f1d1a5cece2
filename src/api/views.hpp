// SPDX-License-Identifier: MIT
#pragma once

#include "util/failure.hpp"
#include "util/pixel_buffer.hpp"

#include <span>
#include <string>

namespace pixsmooth::detail {

// Why `view` breaks the rule of validity of the public header (sides from 0
// to largestSide, a stride of at least the width, pixels unless empty), in
// the words of a failure's detail; empty when it is valid.
std::string viewProblem(const ImageView& view);

// Whether the pixels of the two views share memory.
bool viewsOverlap(const ImageView& first, const ImageView& second);

// The pixels of a valid view as one span without gaps, as the internals
// read them: the view's own pixels where its rows follow each other, else a
// copy (which may throw std::bad_alloc).
class ContiguousPixels {
  public:
    explicit ContiguousPixels(const ImageView& view);

    std::span<const Pixel> pixels() const { return pixels_; }

  private:
    PixelBuffer copy_;
    std::span<const Pixel> pixels_;
};
} // namespace pixsmooth::detail
