/*
 * Loads one TGA picture, filters it through the program-wide variables and writes both the loaded
 * and the filtered version. Each step reads what earlier ones stored, so the order in
 * runProcessingSteps matters, and the first failure ends the run. saveResults then uses the name,
 * size and pixels that run left behind.
 */
#include "state/steps.hpp"

#include "filter/filter_pass.hpp"
#include "palette/palette.hpp"
#include "rules/weight_table.hpp"
#include "state/parallel.hpp"
#include "state/state.hpp"
#include "tga/tga_reader.hpp"
#include "tga/tga_writer.hpp"

#include <algorithm>
#include <array>

StepFailure runProcessingSteps(std::string base) {
    baseName = std::move(base);
    if (const Failure failure = loadTga(); failure != Failure::None) {
        // Only a failed load names a file; the later failures carry an empty path.
        return {failure, baseName + ".tga"};
    }
    const unsigned threadCount = filterThreadCount(imageWidth, imageHeight);
    copyToColorPixels();
    if (const Failure failure = buildIndexMap(threadCount); failure != Failure::None) {
        return {failure, {}};
    }
    exportFilterPalette();
    detectDoubledWidth();
    if (const Failure failure = filterImage(threadCount); failure != Failure::None) {
        return {failure, {}};
    }
    copyFilteredResult();
    return {};
}

std::vector<std::string> saveResults() {
    const std::string fullname = "result/" + baseName;
    const std::array<SaveRequest, 2> saves = {SaveRequest{fullname, sourcePixels},
                                              SaveRequest{fullname + "_filtered", resultPixels}};
    return saveTga(imageWidth, imageHeight, saves);
}

Failure loadTga() {
    Result<Image> loaded = tga::readTgaFile(baseName + ".tga");
    if (!loaded) {
        // Returns before anything is stored, so the size and pixels keep their earlier values.
        return loaded.failure;
    }
    imageWidth = loaded.value.width;
    imageHeight = loaded.value.height;
    sourcePixels = std::move(loaded.value.pixels);
    return Failure::None;
}

void copyToColorPixels() {
    // A view, not a copy: it must be set again after each load, because loadTga replaces the
    // storage behind it.
    colorPixels = sourcePixels;
}

Failure buildIndexMap(unsigned threadCount) {
    Result<IndexedPicture> indexed = indexPixels(colorPixels, threadCount);
    if (!indexed) {
        return indexed.failure;
    }
    palette = indexed.value.palette.colors;
    paletteCount = indexed.value.palette.count;
    indexMap = std::move(indexed.value.indices);
    return Failure::None;
}

void exportFilterPalette() {
    Palette colors;
    colors.colors = palette;
    colors.count = paletteCount;
    const FilterPalette exported = exportFilterPalette(colors);
    filterPalette = exported.entries;
    filterPaletteCount = exported.count;
}

void detectDoubledWidth() {
    doubledWidth = hasDoubledWidth(indexMap, imageWidth, imageHeight);
}

Failure filterImage(unsigned threadCount) {
    // With doubled columns the border is two pixels wide on each side, so a 4 x 4 picture skips
    // the weights and a 5 x 5 one needs them; undoubled, 3 x 3 is enough.
    const int step = doubledWidth ? 2 : 1;
    // A picture without inner pixels never needs the weights.
    if (imageWidth > 2 * step && imageHeight > 2 * step && !weightTableBuilt) {
        weightTable = buildWeightTable(ruleTable);
        // Later calls reuse the table, so a change to ruleTable has no effect on it until
        // resetProgramState clears this flag.
        weightTableBuilt = true;
    }
    FilterPalette blendPalette;
    blendPalette.entries = filterPalette;
    blendPalette.count = filterPaletteCount;
    const FilterInput input{imageWidth,   imageHeight, colorPixels, indexMap,
                            blendPalette, weightTable, doubledWidth};
    Result<std::vector<Pixel>> filtered = filterPicture(input, threadCount);
    if (!filtered) {
        return filtered.failure;
    }
    filteredPixels = std::move(filtered.value);
    return Failure::None;
}

// The writer leaves its buffer untouched, so the filtered pixels are handed on
// rather than copied.
void copyFilteredResult() {
    // Valid until filteredPixels is next assigned, so this must run again after each filterImage.
    resultPixels = filteredPixels;
}

std::vector<std::string> saveTga(int width, int height, std::span<const SaveRequest> requests) {
    // Not std::vector<bool>, whose elements share bytes across threads.
    std::vector<char> written(requests.size(), false);
    const auto save = [&](std::size_t i) {
        written[i] =
            tga::writeTgaFile(requests[i].path + ".tga", width, height, requests[i].pixels);
    };
    // Returns once both threads' work is joined, so the loop below can read the flags without a
    // lock.
    runInParallel(requests.size(), save);
    std::vector<std::string> failed;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if (!written[i]) {
            // For base name "a", a failure of the second save alone gives "result/a_filtered".
            failed.push_back(requests[i].path);
        }
    }
    return failed;
}
