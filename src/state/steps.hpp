#pragma once

#include "state/failure.hpp"

#include <span>
#include <string>
#include <vector>

// The processing steps of the one-argument run, in the order the driver calls
// them. Each moves values between the library and the program-wide variables
// of state/state.hpp, and is the only code that touches them; a step that can
// fail returns its failure for the driver to report.

// Reads baseName + ".tga" into imageWidth, imageHeight and sourcePixels.
Failure loadTga();
// colorPixels from sourcePixels.
void copyToColorPixels();
// palette, paletteCount and indexMap from colorPixels, on up to
// `threadCount` threads.
Failure buildIndexMap(unsigned threadCount);
// filterPalette and filterPaletteCount from the palette.
void exportFilterPalette();
// doubledWidth from indexMap.
void detectDoubledWidth();
// filteredPixels from colorPixels, indexMap and the tables, building
// weightTable from ruleTable first when the picture has pixels to blend.
Failure filterImage(unsigned threadCount);
// resultPixels from filteredPixels.
void copyFilteredResult();

struct SaveRequest {
    std::string path; // without ".tga"
    std::span<const Pixel> pixels;
};

// Saves each request's pixels (`width` x `height`) as its path + ".tga",
// all at the same time, which lets the kernel copy the files' data on several
// cores. Returns the paths of the saves that failed, in the order of the
// requests. The callers' pixels are not changed.
std::vector<std::string> saveTga(int width, int height, std::span<const SaveRequest> requests);
