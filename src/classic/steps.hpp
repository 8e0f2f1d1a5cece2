// SPDX-License-Identifier: MIT
#pragma once

#include "util/failure.hpp"

#include <array>
#include <span>
#include <string>
#include <vector>

using namespace pixsmooth::detail;

// The processing steps of the one-argument run. Each moves values between the
// library and the program-wide variables of classic/state.hpp, and the steps are
// the only code that touches them; a step that can fail returns its failure
// for the driver to report.

// A failure, and the file it names where it names one.
struct StepFailure {
    Failure failure = Failure::None;
    std::string path;
};

// Sets baseName and runs the steps from loadTga to copyFilteredResult, in
// their order, stopping at the first failure; the steps from buildIndexMap
// to filterImage are the smoothing stages, in the order smooth() runs them.
// A picture that loadTga reads in bands has its outputs' files opened
// before the stages (openPendingSaves), which write them, and dropped on a
// failure, so that a failing run leaves what it always left. The temporary
// names of those files are listed in `temporaryNames` (null: none).
StepFailure runProcessingSteps(std::string base,
                               pixsmooth::TemporaryNames* temporaryNames = nullptr);

struct SaveRequest {
    std::string path; // without ".tga"
    std::span<const Pixel> pixels;
    // Refused beforehand: fails without touching anything.
    bool refused = false;
    // Set once the file is written under its name.
    bool saved = false;
};

// Saves the picture as loaded and the filtered picture as "result/" +
// baseName + ".tga" and "result/" + baseName + "_filtered.tga", and returns
// both requests with their outcome. A save whose folders climb above result/,
// or whose target is the picture read, fails without writing anything. Runs
// out of memory (std::bad_alloc) only before anything is written. The
// temporary names the saves give are listed in `temporaryNames` (null: none).
std::array<SaveRequest, 2> saveResults(pixsmooth::TemporaryNames* temporaryNames);

// The steps one by one.

// Reads baseName + ".tga" into imageWidth, imageHeight and sourcePixels; a
// regular file of 24-bit rows is opened in tgaBands instead, for the
// smoothing stages to read in two passes over bands of rows.
Failure loadTga();
// A picture read in bands: its outputs' pending files in pendingSaves, in
// their order, with their disk space set aside (see saveTga), none for a
// save refused.
void openPendingSaves(pixsmooth::TemporaryNames* temporaryNames);
// Drops the pending files, leaving nothing, and closes the picture's file.
void dropPendingSaves();
// colorPixels from sourcePixels.
void copyToColorPixels();
// palette and indexMap from colorPixels, on up to
// `threadCount` threads. For a picture read in bands, pass one: palette and
// streamedPicture from tgaBands, writing the picture as loaded into the
// first pending file as it goes.
Failure buildIndexMap(unsigned threadCount);
// filterPalette from the palette.
void exportFilterPalette();
// doubledWidth from indexMap, or from what pass one found.
void detectDoubledWidth();
// filteredPixels from colorPixels, indexMap and the tables, building
// weightTable from ruleTable first when the picture has pixels to blend.
// For a picture read in bands, pass two: the filtered picture from
// streamedPicture into the second pending file, band by band.
Failure filterImage(unsigned threadCount);
// resultPixels from filteredPixels.
void copyFilteredResult();

// Saves each request's pixels (`width` x `height`) as its path + ".tga". The
// disk space of each file is set aside in the order of the requests, so that
// when only the first fits, the first is the one saved; then all are written
// at the same time, which lets the kernel copy the files' data on several
// cores. Sets each request's `saved`; a buffer that cannot be had fails the
// save it is for. The callers' pixels are not changed. Temporary names are
// listed in `temporaryNames` (null: none).
void saveTga(int width, int height, std::span<SaveRequest> requests,
             pixsmooth::TemporaryNames* temporaryNames = nullptr) noexcept;
// The pending files of a picture read in bands, written whole by both
// passes, given their names together (commitTogether); sets each request's
// `saved`. The one place a streamed run commits its files.
void commitPendingSaves(std::span<SaveRequest> requests);
