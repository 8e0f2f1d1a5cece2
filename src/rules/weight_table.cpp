// SPDX-License-Identifier: MIT
#include "rules/weight_table.hpp"

#include <algorithm>
#include <array>
#include <pixsmooth/pixsmooth.hpp>

namespace {

constexpr long filledEntries(const WeightTable& table) {
    return std::count_if(table.begin(), table.end(),
                         [](std::int16_t weight) { return weight != noWeight; });
}
static_assert(filledEntries(initialWeightTable) == 142);
static_assert(initialWeightTable == presetWeightTable(2));

// The blend's shortcuts rely on these: a neighbourhood of one index (code
// 511) and an index at a single position have no weight.
static_assert(initialWeightTable[allPositionsCode] == noWeight);
constexpr bool singlePositionsUnweighted(const WeightTable& table) {
    for (int position = 0; position < neighbourCount; ++position) {
        if (table[bitOfPosition(position)] != noWeight) {
            return false;
        }
    }
    return true;
}
static_assert(singlePositionsUnweighted(initialWeightTable));
static_assert(singlePositionsUnweighted(presetWeightTable(3)));

} // namespace

namespace pixsmooth {

// Measured on the example mushroom: preset 3 changes about a fifth as many
// pixels as the others, and preset 4 shades the most.
std::span<const PresetDescription> presetDescriptions() {
    static constexpr std::array<PresetDescription, lastPreset> descriptions = {{
        {1, "soft", "lighter corner blends and outline shading"},
        {2, "standard", "the rules' initial weights, the default"},
        {3, "crisp", "staircases and corners only, no outline shading: the fewest pixels change"},
        {4, "strong", "the heaviest outline shading: the smoothest look"},
        {5, "soft-again", "the weights of preset 1, kept for scripts that name it"},
    }};
    static_assert(descriptions.size() == presetWeights.size());
    return descriptions;
}

} // namespace pixsmooth
