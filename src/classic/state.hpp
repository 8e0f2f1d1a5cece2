// SPDX-License-Identifier: MIT
#pragma once

#include "palette/palette.hpp"
#include "rules/pattern_rules.hpp"
#include "rules/weight_table.hpp"
#include "util/failure.hpp"
#include "util/pixel_buffer.hpp"

#include <array>
#include <cstdint>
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
