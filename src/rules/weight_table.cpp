// SPDX-License-Identifier: MIT
#include "rules/weight_table.hpp"

#include <algorithm>
#include <array>
#include <pixsmooth/pixsmooth.hpp>

namespace pixsmooth::detail {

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

} // namespace pixsmooth::detail

namespace pixsmooth {

using namespace detail;

// "Corner shading" is the share of a colour that fills a corner of the
// neighbourhood beside the pixel (rules 15 to 23: 18 % by default). Measured on
// the example mushroom: presets 1, 2 and 4 change 242 or 243 pixels, by 56, 51
// and 82 on average (the sum of the red, green and blue differences); preset 3
// changes 51, and 42 of them take a neighbour's colour outright, since a lone
// colour of weight 0 replaces the pixel's own.
std::span<const PresetDescription> presetDescriptions() {
    static constexpr std::array<PresetDescription, lastPreset> descriptions = {{
        {1, "soft", "a little more corner shading than standard"},
        {2, "standard", "the rules' initial weights, the default"},
        {3, "crisp", "no corner shading: few changes, most to a neighbour's colour"},
        {4, "strong", "the most corner shading: the smoothest edges"},
        {5, "alias", "the weights of preset 1, kept for scripts that name it"},
    }};
    static_assert(descriptions.size() == presetWeights.size());
    return descriptions;
}

} // namespace pixsmooth
