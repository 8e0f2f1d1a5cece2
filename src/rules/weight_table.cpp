// SPDX-License-Identifier: MIT
#include "rules/weight_table.hpp"

#include <algorithm>
#include <array>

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
