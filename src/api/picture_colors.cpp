// SPDX-License-Identifier: MIT
// The public header's colorsInOrder(): the palette of palette/palette's
// index map, in the order of first appearance.
#include "api/views.hpp"
#include "palette/palette.hpp"

#include <new>
#include <pixsmooth/pixsmooth.hpp>
#include <string>
#include <utility>

namespace pixsmooth {

// Builds the index map only for its palette and drops the indices. A bad view is refused before
// any pixel is read, and a failed allocation becomes a result, not an exception.
Result<std::vector<Pixel>> colorsInOrder(ImageView picture) {
    try {
        if (std::string problem = detail::viewProblem(picture); !problem.empty()) {
            return {{}, Failure::InvalidArgument, std::move(problem)};
        }
        const detail::ContiguousPixels pixels(picture);
        const Result<detail::IndexedPicture> indexed = detail::indexPixels(pixels.pixels());
        if (indexed.failure == Failure::TooManyColors) {
            // The failed indexing gives no total here, so the same pixels are gone through again
            // to put the real number of colours in the cause.
            return {{},
                    Failure::TooManyColors,
                    {},
                    {"", "colors", detail::countColors(pixels.pixels())}};
        }
        if (!indexed) {
            return {{}, indexed.failure};
        }
        const detail::Palette& palette = indexed.value.palette;
        // Only the first `count` entries are in use: with a count of 3, entries 0 to 2 are copied.
        return std::vector<Pixel>(palette.colors.begin(), palette.colors.begin() + palette.count);
    } catch (const std::bad_alloc&) {
        return {{}, Failure::NotEnoughMemory};
    }
}

} // namespace pixsmooth
