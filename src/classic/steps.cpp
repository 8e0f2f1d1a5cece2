// SPDX-License-Identifier: MIT
#include "classic/steps.hpp"

#include "classic/state.hpp"
#include "filter/filter_pass.hpp"
#include "filter/pipeline.hpp"
#include "output/output_file.hpp"
#include "palette/palette.hpp"
#include "rules/weight_table.hpp"
#include "tga/tga_reader.hpp"
#include "tga/tga_writer.hpp"
#include "util/parallel.hpp"

#include <algorithm>
#include <array>
#include <new>
#include <optional>

using namespace pixsmooth::detail;

namespace {

// The smoothing stages as the steps that run them over the variables.
struct ClassicStages {
    unsigned threadCount;

    Failure indexColors() const { return buildIndexMap(threadCount); }
    static void exportPalette() { exportFilterPalette(); }
    static void detectDoubledWidth() { ::detectDoubledWidth(); }
    Failure filter() const { return filterImage(threadCount); }
};

} // namespace

StepFailure runProcessingSteps(std::string base) {
    baseName = std::move(base);
    if (const Failure failure = loadTga(); failure != Failure::None) {
        return {failure, baseName + ".tga"};
    }
    copyToColorPixels();
    ClassicStages stages{filterThreadCount(imageWidth, imageHeight)};
    if (const Failure failure = runSmoothingStages(stages); failure != Failure::None) {
        return {failure, {}};
    }
    copyFilteredResult();
    return {};
}

namespace {

const std::string outputFolder = "result/";

// A save stays inside the output folder and never replaces the picture read.
bool mayBeSaved(const std::string& nameInFolder, const std::optional<FileIdentity>& input) {
    if (climbsAboveStart(nameInFolder)) {
        return false;
    }
    const std::optional<FileIdentity> target = identityOf(outputFolder + nameInFolder);
    return !(input && target && *input == *target);
}

} // namespace

std::array<SaveRequest, 2> saveResults(pixsmooth::TemporaryNames* temporaryNames) {
    const std::optional<FileIdentity> input = identityOf(baseName + ".tga");
    std::array<SaveRequest, 2> saves = {
        SaveRequest{outputFolder + baseName, sourcePixels},
        SaveRequest{outputFolder + baseName + "_filtered", resultPixels}};
    saves[0].refused = !mayBeSaved(baseName + ".tga", input);
    saves[1].refused = !mayBeSaved(baseName + "_filtered.tga", input);
    saveTga(imageWidth, imageHeight, saves, temporaryNames);
    return saves;
}

Failure loadTga() {
    Result<tga::BufferedPicture> loaded = tga::readTgaFile(baseName + ".tga", tga::classicPolicy);
    if (!loaded) {
        return loaded.failure;
    }
    imageWidth = loaded.value.width;
    imageHeight = loaded.value.height;
    sourcePixels = std::move(loaded.value.pixels);
    return Failure::None;
}

void copyToColorPixels() {
    colorPixels = sourcePixels;
}

Failure buildIndexMap(unsigned threadCount) {
    Result<IndexedPicture> indexed = indexPixels(colorPixels, threadCount);
    if (!indexed) {
        return indexed.failure;
    }
    palette = indexed.value.palette;
    indexMap = std::move(indexed.value.indices);
    return Failure::None;
}

void exportFilterPalette() {
    filterPalette = exportFilterPalette(palette);
}

void detectDoubledWidth() {
    doubledWidth = hasDoubledWidth(indexMap, imageWidth, imageHeight);
}

Failure filterImage(unsigned threadCount) {
    // A picture without inner pixels never needs the weights.
    if (hasInnerPixels(imageWidth, imageHeight, doubledWidth) && !weightTableBuilt) {
        weightTable = buildWeightTable(ruleTable);
        weightTableBuilt = true;
    }
    const FilterInput input{imageWidth,    imageHeight, colorPixels, indexMap,
                            filterPalette, weightTable, doubledWidth};
    Result<PixelBuffer> filtered = filterPicture(input, threadCount);
    if (!filtered) {
        return filtered.failure;
    }
    filteredPixels = std::move(filtered.value);
    return Failure::None;
}

// The writer leaves its buffer untouched, so the filtered pixels are handed on
// rather than copied.
void copyFilteredResult() {
    resultPixels = filteredPixels;
}

namespace {

void saveAll(int width, int height, std::span<SaveRequest> requests,
             pixsmooth::TemporaryNames* temporaryNames) {
    std::vector<std::optional<PendingFile>> files(requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        try {
            if (!requests[i].refused) {
                files[i] = PendingFile::create(requests[i].path + ".tga", temporaryNames);
            }
            if (files[i] && !files[i]->reserve(tga::tgaFileSize(width, height))) {
                files[i].reset();
            }
        } catch (const std::bad_alloc&) {
            files[i].reset();
        }
    }
    // Not std::vector<bool>, whose elements share bytes across threads.
    std::vector<char> written(requests.size(), false);
    const auto write = [&](std::size_t i) {
        try {
            written[i] = static_cast<char>(
                files[i] && tga::writeTgaContents(*files[i], width, height, requests[i].pixels));
        } catch (const std::bad_alloc&) {
            written[i] = false;
        }
    };
    if (std::size_t(width) * height >= bigPicturePixels) {
        runInParallel(requests.size(), write);
    } else {
        for (std::size_t i = 0; i < requests.size(); ++i) {
            write(i);
        }
    }
    // Committed together: one wait for the disk for both files.
    std::vector<PendingFile*> toCommit(requests.size(), nullptr);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        toCommit[i] = written[i] ? &*files[i] : nullptr;
    }
    const std::vector<char> committed = commitTogether(toCommit);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        requests[i].saved = committed[i] != 0;
    }
}

} // namespace

void saveTga(int width, int height, std::span<SaveRequest> requests,
             pixsmooth::TemporaryNames* temporaryNames) noexcept {
    try {
        saveAll(width, height, requests, temporaryNames);
    } catch (const std::bad_alloc&) {
        // Whatever was not saved by now stays unsaved; the pending files
        // went with the stack.
    }
}
