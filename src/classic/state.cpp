// SPDX-License-Identifier: MIT
#include "classic/state.hpp"

std::string baseName;
int imageWidth = 0;
int imageHeight = 0;
std::vector<Pixel> sourcePixels;
std::span<const Pixel> colorPixels;
std::array<Color, 256> palette;
int paletteCount = 0;
std::vector<std::uint8_t> indexMap;
std::array<std::array<std::uint8_t, 4>, 256> filterPalette{};
int filterPaletteCount = 0;
bool doubledWidth = false;
RuleTable ruleTable = initialRuleTable;
std::array<std::int16_t, 512> weightTable{};
bool weightTableBuilt = false;
std::vector<Pixel> filteredPixels;
std::span<const Pixel> resultPixels;
