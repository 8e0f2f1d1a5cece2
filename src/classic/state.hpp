// SPDX-License-Identifier: MIT
#pragma once

#include "output/output_file.hpp"
#include "palette/palette.hpp"
#include "rules/pattern_rules.hpp"
#include "rules/weight_table.hpp"
#include "stream/picture_stream.hpp"
#include "tga/tga_band_reader.hpp"
#include "util/failure.hpp"
#include "util/pixel_buffer.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

using namespace pixsmooth::detail;

// The program-wide variables through which the processing steps of the
// one-argument run hand their results on, in the order the steps set them.
// Only the steps (classic/steps.cpp) read or write them; they hold the
// library's own types, so that each step moves a library result in as it is.

// Input path with its extension cut off; the picture read is baseName + ".tga".
extern std::string baseName;

// Picture size in pixels, 0 to pixsmooth::largestSide each.
extern int imageWidth;
extern int imageHeight;

// A picture read in two passes over bands of rows (stream/picture_stream.hpp)
// rather than whole: its file, open from loadTga on; empty for a picture
// read whole, which the other variables hold.
extern std::optional<tga::BandReader> tgaBands;

// The outputs' files, pending until both passes are done: the picture as
// loaded (written by pass one) and the filtered picture (by pass two); one
// that is refused or cannot be opened stays empty. And whether each was
// written whole.
extern std::array<std::optional<PendingFile>, 2> pendingSaves;
extern std::array<bool, 2> pendingWritten;

// What pass one leaves for pass two: the index map, the palette, the
// doubled width and the frame as loaded.
extern StreamedPicture streamedPicture;

// The picture as loaded: top row first, left to right, alpha 255.
extern PixelBuffer sourcePixels;

// The loaded picture as the filter reads it. It never differs from
// sourcePixels, so it is a view of that buffer rather than a copy.
extern std::span<const Pixel> colorPixels;

// Distinct colours in order of first appearance, alpha included, and how many
// are in use.
extern Palette palette;

// Palette index of every pixel, same order as the pixel buffers.
extern std::vector<std::uint8_t> indexMap;

// The palette as the blend reads it: red, green, blue, alpha.
extern FilterPalette filterPalette;

// Set when every row is made of pairs of equal pixels (0,1), (2,3), ...
extern bool doubledWidth;

// The rules, and the 512 weights in percent indexed by neighbourhood code
// built from them when first needed (-1: no weight).
extern RuleTable ruleTable;
extern WeightTable weightTable;
extern bool weightTableBuilt;

// The filtered picture, and the buffer handed to the writer for it.
extern PixelBuffer filteredPixels;
extern std::span<const Pixel> resultPixels;
