// SPDX-License-Identifier: MIT
#include "filter/filter_pass.hpp"
#include "palette/palette.hpp"
#include "rules/weight_table.hpp"

#include <array>
#include <pixsmooth/pixsmooth.hpp>

namespace pixsmooth {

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

} // namespace

Result<Image> smooth(const Image& picture, const SmoothOptions& options) {
    Result<Image> result;
    result.failure = checkArguments(picture, options, result.detail);
    if (!result) {
        return result;
    }
    const unsigned threads = filterThreadCount(picture.width, picture.height, options.threads);
    Result<IndexedPicture> indexed = indexPixels(picture.pixels, threads);
    if (!indexed) {
        result.failure = indexed.failure;
        return result;
    }
    const FilterPalette palette = exportFilterPalette(indexed.value.palette);
    const FilterInput input{picture.width,
                            picture.height,
                            picture.pixels,
                            indexed.value.indices,
                            palette,
                            presetTables[options.preset - 1],
                            hasDoubledWidth(indexed.value.indices, picture.width, picture.height)};
    Result<std::vector<Pixel>> filtered = filterPicture(input, threads);
    if (!filtered) {
        result.failure = filtered.failure;
        return result;
    }
    result.value = Image{picture.width, picture.height, std::move(filtered.value)};
    return result;
}

std::string_view versionText() {
    return "pixsmooth " PIXSMOOTH_VERSION;
}

} // namespace pixsmooth
