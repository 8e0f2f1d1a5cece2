// SPDX-License-Identifier: MIT
#include "classic/state.hpp"

using namespace pixsmooth::detail;

std::string baseName;
int imageWidth = 0;
int imageHeight = 0;
std::optional<tga::BandReader> tgaBands;
std::array<std::optional<PendingFile>, 2> pendingSaves;
std::array<bool, 2> pendingWritten{};
StreamedPicture streamedPicture;
PixelBuffer sourcePixels;
std::span<const Pixel> colorPixels;
Palette palette;
std::vector<std::uint8_t> indexMap;
FilterPalette filterPalette;
bool doubledWidth = false;
RuleTable ruleTable = initialRuleTable;
// The zeros are not weights: "no weight" is -1. weightTableBuilt tells whether filterImage() has
// filled the table, which it does once at most, and only for a picture with inner pixels.
WeightTable weightTable{};
bool weightTableBuilt = false;
PixelBuffer filteredPixels;
std::span<const Pixel> resultPixels;
