// SPDX-License-Identifier: MIT
#include "classic/steps.hpp"

#include "classic/state.hpp"
#include "filter/filter_pass.hpp"
#include "filter/pipeline.hpp"
#include "output/output_file.hpp"
#include "palette/palette.hpp"
#include "rules/weight_table.hpp"
#include "stream/picture_stream.hpp"
#include "stream/tga_stream.hpp"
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

StepFailure runProcessingSteps(std::string base, pixsmooth::TemporaryNames* temporaryNames) {
    baseName = std::move(base);
    if (const Failure failure = loadTga(); failure != Failure::None) {
        return {failure, baseName + ".tga"};
    }
    if (tgaBands) {
        openPendingSaves(temporaryNames);
    }
    copyToColorPixels();
    ClassicStages stages{filterThreadCount(imageWidth, imageHeight)};
    if (const Failure failure = runSmoothingStages(stages); failure != Failure::None) {
        // A streamed picture's file can still fail to read in pass one.
        const bool namesFile = failure == Failure::CannotRead || failure == Failure::Truncated;
        dropPendingSaves();
        return {failure, namesFile ? baseName + ".tga" : std::string()};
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

// Both outputs, each refused where it may not be saved.
std::array<SaveRequest, 2> saveRequests() {
    const std::optional<FileIdentity> input = identityOf(baseName + ".tga");
    std::array<SaveRequest, 2> saves = {
        SaveRequest{outputFolder + baseName, sourcePixels},
        SaveRequest{outputFolder + baseName + "_filtered", resultPixels}};
    saves[0].refused = !mayBeSaved(baseName + ".tga", input);
    saves[1].refused = !mayBeSaved(baseName + "_filtered.tga", input);
    return saves;
}

// The pending file of a save with its disk space set aside; none for a save
// refused, or one whose file cannot be opened or whose space is not there.
std::optional<PendingFile> openReserved(const SaveRequest& request, int width, int height,
                                        pixsmooth::TemporaryNames* temporaryNames) {
    std::optional<PendingFile> file;
    try {
        if (!request.refused) {
            file = PendingFile::create(request.path + ".tga", temporaryNames);
        }
        if (file && !file->reserve(tga::tgaFileSize(width, height))) {
            file.reset();
        }
    } catch (const std::bad_alloc&) {
        file.reset();
    }
    return file;
}

} // namespace

std::array<SaveRequest, 2> saveResults(pixsmooth::TemporaryNames* temporaryNames) {
    std::array<SaveRequest, 2> saves = saveRequests();
    if (tgaBands) {
        commitPendingSaves(saves);
    } else {
        saveTga(imageWidth, imageHeight, saves, temporaryNames);
    }
    return saves;
}

void openPendingSaves(pixsmooth::TemporaryNames* temporaryNames) {
    const std::array<SaveRequest, 2> saves = saveRequests();
    for (std::size_t i = 0; i < saves.size(); ++i) {
        pendingWritten[i] = false;
        pendingSaves[i] = openReserved(saves[i], imageWidth, imageHeight, temporaryNames);
    }
}

void dropPendingSaves() {
    for (std::optional<PendingFile>& file : pendingSaves) {
        file.reset();
    }
    tgaBands.reset();
}

// Once both passes are done, together: one wait for the disk for both.
void commitPendingSaves(std::span<SaveRequest> requests) {
    std::vector<PendingFile*> toCommit(requests.size(), nullptr);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        toCommit[i] = pendingWritten[i] && pendingSaves[i] ? &*pendingSaves[i] : nullptr;
    }
    try {
        const std::vector<char> committed = commitTogether(toCommit);
        for (std::size_t i = 0; i < requests.size(); ++i) {
            requests[i].saved = committed[i] != 0;
        }
    } catch (const std::bad_alloc&) {
        // What was not committed stays unsaved, as each request says.
    }
    dropPendingSaves();
}

Failure loadTga() {
    tgaBands = tga::BandReader::open(baseName + ".tga", tga::classicPolicy);
    if (tgaBands) {
        imageWidth = tgaBands->width();
        imageHeight = tgaBands->height();
        return Failure::None;
    }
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

namespace {

PendingFile* pendingFile(std::size_t save) {
    return pendingSaves[save] ? &*pendingSaves[save] : nullptr;
}

// Pass one, which leaves the picture as loaded to pass two.
Failure indexBands(unsigned threadCount) {
    const TgaBandSource source(*tgaBands);
    DroppingSink loaded;
    Result<StreamedPicture> indexed = readInBands(source, loaded, threadCount);
    if (!indexed) {
        return indexed.failure;
    }
    streamedPicture = std::move(indexed.value);
    palette = streamedPicture.palette;
    return Failure::None;
}

} // namespace

Failure buildIndexMap(unsigned threadCount) {
    if (tgaBands) {
        return indexBands(threadCount);
    }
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
    if (tgaBands) {
        doubledWidth = streamedPicture.doubledWidth;
        return;
    }
    doubledWidth = hasDoubledWidth(indexMap, imageWidth, imageHeight);
}

Failure filterImage(unsigned threadCount) {
    // A picture without inner pixels never needs the weights.
    if (hasInnerPixels(imageWidth, imageHeight, doubledWidth) && !weightTableBuilt) {
        weightTable = buildWeightTable(ruleTable);
        weightTableBuilt = true;
    }
    if (tgaBands) {
        // Both files written at once.
        const TgaBandSource source(*tgaBands);
        TgaFileSink loaded(pendingFile(0), imageWidth, imageHeight);
        TgaFileSink filtered(pendingFile(1), imageWidth, imageHeight);
        const LoadedInPassTwo loadedRows{loaded, source};
        const Failure failure = filterInBands(streamedPicture, filterPalette, weightTable, filtered,
                                              threadCount, 0, &loadedRows);
        pendingWritten[0] = loaded.finish();
        pendingWritten[1] = filtered.finish();
        return failure;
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
        files[i] = openReserved(requests[i], width, height, temporaryNames);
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
