// SPDX-License-Identifier: MIT
#include "filter/filter_pass.hpp"
#include "filter/pipeline.hpp"
#include "palette/palette.hpp"
#include "rules/weight_table.hpp"

#include <array>
#include <pixsmooth/pixsmooth.hpp>

namespace pixsmooth {

using namespace detail;

namespace {

constexpr std::array<WeightTable, lastPreset> presetTables = {
    presetWeightTable(1), presetWeightTable(2), presetWeightTable(3), presetWeightTable(4),
    presetWeightTable(5)};

Failure checkArguments(const Image& picture, const SmoothOptions& options, std::string& detail) {
    if (options.preset < firstPreset || options.preset > lastPreset) {
        detail = "no weight preset " + std::to_string(options.preset);
        return Failure::InvalidArgument;
    }
    if (picture.width < 0 || picture.height < 0 || picture.width > largestSide ||
        picture.height > largestSide) {
        detail = "picture sides must lie between 0 and " + std::to_string(largestSide);
        return Failure::InvalidArgument;
    }
    if (picture.pixels.size() != std::size_t(picture.width) * std::size_t(picture.height)) {
        detail = "the pixel count does not match the picture's size";
        return Failure::InvalidArgument;
    }
    return Failure::None;
}

// The stages over one picture, their results kept as the library's types.
class PictureStages {
  public:
    PictureStages(const Image& picture, const WeightTable& weights, unsigned threads)
        : picture_(picture), weights_(weights), threads_(threads) {}

    Failure indexColors() {
        Result<IndexedPicture> indexed = indexPixels(picture_.pixels, threads_);
        indexed_ = std::move(indexed.value);
        return indexed.failure;
    }
    void exportPalette() { palette_ = exportFilterPalette(indexed_.palette); }
    void detectDoubledWidth() {
        doubled_ = hasDoubledWidth(indexed_.indices, picture_.width, picture_.height);
    }
    Failure filter() {
        const FilterInput input{picture_.width, picture_.height, picture_.pixels, indexed_.indices,
                                palette_,       weights_,        doubled_};
        Result<std::vector<Pixel>> filtered = filterPicture(input, threads_);
        filtered_ = std::move(filtered.value);
        return filtered.failure;
    }

    std::vector<Pixel> takeFiltered() { return std::move(filtered_); }

  private:
    const Image& picture_;
    const WeightTable& weights_;
    unsigned threads_;
    IndexedPicture indexed_;
    FilterPalette palette_;
    bool doubled_ = false;
    std::vector<Pixel> filtered_;
};

} // namespace

Result<Image> smooth(const Image& picture, const SmoothOptions& options) {
    Result<Image> result;
    result.failure = checkArguments(picture, options, result.detail);
    if (!result) {
        return result;
    }
    PictureStages stages(picture, presetTables[options.preset - 1],
                         filterThreadCount(picture.width, picture.height, options.threads));
    result.failure = runSmoothingStages(stages);
    if (result) {
        result.value = Image{picture.width, picture.height, stages.takeFiltered()};
    }
    return result;
}

std::string_view versionText() {
    return "pixsmooth " PIXSMOOTH_VERSION;
}

} // namespace pixsmooth
