/*
 * Holds the picture, palette, index map and weight table that the processing steps hand to one
 * another, and sets them back to their starting values. colorPixels and resultPixels own no
 * pixels; the steps point them at sourcePixels and filteredPixels.
 */
#include "state/state.hpp"

#include "rules/pattern_rules.hpp"

std::string baseName;
int imageWidth = 0;
int imageHeight = 0;
std::vector<Color> sourcePixels;
std::span<const Color> colorPixels;
std::array<Color, 256> palette;
int paletteCount = 0;
std::vector<std::uint8_t> indexMap;
std::array<std::array<std::uint8_t, 4>, 256> filterPalette{};
int filterPaletteCount = 0;
bool doubledWidth = false;
std::array<std::int16_t, 512> weightTable{};
bool weightTableBuilt = false;
std::vector<Color> filteredPixels;
std::span<const Color> resultPixels;

void resetProgramState() {
    baseName.clear();
    imageWidth = 0;
    imageHeight = 0;
    sourcePixels = {};
    colorPixels = {};
    palette.fill(Color(0, 0, 0, 0));
    paletteCount = 0;
    indexMap = {};
    filterPalette = {};
    filterPaletteCount = 0;
    doubledWidth = false;
    weightTable = {};
    // Cleared with the table, so that filterImage rebuilds the weights when it next needs them.
    weightTableBuilt = false;
    filteredPixels = {};
    resultPixels = {};
    ruleTable = initialRuleTable;
}
