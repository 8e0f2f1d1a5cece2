// SPDX-License-Identifier: MIT
#include "api/views.hpp"

#include <algorithm>
#include <functional>

namespace pixsmooth::detail {

namespace {

bool isEmpty(const ImageView& view) {
    return view.width == 0 || view.height == 0;
}

bool sideFits(int side) {
    return side >= 0 && side <= pixsmooth::largestSide;
}

// One past the last pixel of a valid, non-empty view.
const Pixel* endOf(const ImageView& view) {
    // The gap after the last row stays out: with a width of 3, a height of 2 and a stride of 5,
    // the end lies 5 + 3 = 8 pixels after the start, not 10.
    return view.row(view.height - 1) + view.width;
}

} // namespace

std::string viewProblem(const ImageView& view) {
    if (!sideFits(view.width) || !sideFits(view.height)) {
        return "picture sides must lie between 0 and " + std::to_string(pixsmooth::largestSide);
    }
    // Both sides are known to be non-negative by now, so the cast cannot turn a negative width
    // into a huge one.
    if (view.rowStride < std::size_t(view.width)) {
        return "a row stride of " + std::to_string(view.rowStride) +
               " pixels, below the width of " + std::to_string(view.width);
    }
    if (view.pixels == nullptr && !isEmpty(view)) {
        return "no pixels for a picture of " + std::to_string(view.width) + " x " +
               std::to_string(view.height) + " (or not as many as that in an Image)";
    }
    return {};
}

// Pointers into different buffers are ordered by std::less alone.
bool viewsOverlap(const ImageView& first, const ImageView& second) {
    // endOf() would ask for row -1 of a view without rows, so empty views are answered first.
    if (isEmpty(first) || isEmpty(second)) {
        return false;
    }
    const std::less<const Pixel*> before;
    return before(first.pixels, endOf(second)) && before(second.pixels, endOf(first));
}

ContiguousPixels::ContiguousPixels(const ImageView& view) {
    const std::size_t width = std::size_t(view.width);
    // The stride only matters between rows, so a single row needs no copy however wide its stride
    // is. The span then borrows the caller's pixels, which must outlive this object.
    if (isEmpty(view) || view.rowStride == width || view.height == 1) {
        pixels_ = {view.pixels, isEmpty(view) ? 0 : width * std::size_t(view.height)};
        return;
    }
    copy_.resize(width * std::size_t(view.height));
    for (int y = 0; y < view.height; ++y) {
        std::copy_n(view.row(y), width, copy_.begin() + std::ptrdiff_t(std::size_t(y) * width));
    }
    pixels_ = copy_;
}
} // namespace pixsmooth::detail
