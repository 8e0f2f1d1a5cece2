// SPDX-License-Identifier: MIT
#include "filter/smooth.hpp"

#include "filter/pipeline.hpp"
#include "palette/palette.hpp"

#include <utility>

namespace pixsmooth::detail {

namespace {

// Past 256 colours the index map stops at the first that does not fit; the
// count goes on over the whole picture.
template <typename T> Result<T> tooManyColors(std::span<const Pixel> pixels) {
    return {{}, Failure::TooManyColors, {}, {"", "colors", countColors(pixels)}};
}

// The stages over one picture, their results kept as the library's types.
class PictureStages {
  public:
    PictureStages(std::span<const Pixel> pixels, int width, int height,
                  const SmoothSettings& settings, const std::function<PixelRows()>& target)
        : pixels_(pixels), width_(width), height_(height), settings_(settings), target_(target) {}

    // The move leaves only the failure to hand back; the three steps below all read `indexed_`, so
    // this one has to run first.
    Failure indexColors() {
        Result<IndexedPicture> indexed = indexPixels(pixels_, settings_.threads);
        indexed_ = std::move(indexed.value);
        return indexed.failure;
    }
    void exportPalette() { palette_ = exportFilterPalette(indexed_.palette); }
    void detectDoubledWidth() { doubled_ = hasDoubledWidth(indexed_.indices, width_, height_); }
    Failure filter() {
        // `palette_` and `doubled_` are filled by the two steps above; before them the filter
        // would get an empty-handed default palette and `false`.
        const FilterInput input{width_,   height_,           pixels_, indexed_.indices,
                                palette_, settings_.weights, doubled_};
        // The only call of `target_`, so the caller is not asked for its rows until the filter
        // itself runs.
        return filterInto(input, target_(), settings_.threads, settings_.progress);
    }

    ColorCount colorCount() const { return {std::size_t(indexed_.palette.count), doubled_}; }

  private:
    std::span<const Pixel> pixels_;
    int width_;
    int height_;
    // Held by reference, as is `target_`: both must outlive the stages, which smoothPixels ensures
    // by keeping the stages local to its call.
    const SmoothSettings& settings_;
    const std::function<PixelRows()>& target_;
    IndexedPicture indexed_;
    FilterPalette palette_;
    bool doubled_ = false;
};

} // namespace

Result<ColorCount> smoothPixels(std::span<const Pixel> pixels, int width, int height,
                                const SmoothSettings& settings,
                                const std::function<PixelRows()>& target) {
    PictureStages stages(pixels, width, height, settings, target);
    const Failure failure = runSmoothingStages(stages);
    // This failure alone is rebuilt, to carry the full count of colours; any other goes back
    // unchanged beside the count below.
    if (failure == Failure::TooManyColors) {
        return tooManyColors<ColorCount>(pixels);
    }
    return {stages.colorCount(), failure};
}

Result<ColorCount> countPictureColors(std::span<const Pixel> pixels, int width, int height) {
    const Result<IndexedPicture> indexed = indexPixels(pixels);
    // Too many colours is an answer here, not a failure: a picture of 300 gives a successful
    // result of 300 and `false`, and countCell in the sheet code compares that count with
    // `maxPaletteSize` itself.
    if (indexed.failure == Failure::TooManyColors) {
        return {{countColors(pixels), false}};
    }
    if (!indexed) {
        return {{}, indexed.failure};
    }
    return {{std::size_t(indexed.value.palette.count),
             hasDoubledWidth(indexed.value.indices, width, height)}};
}
} // namespace pixsmooth::detail
