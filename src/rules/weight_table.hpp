// SPDX-License-Identifier: MIT
#pragma once

#include "rules/neighbourhood_code.hpp"
#include "rules/pattern_rules.hpp"

#include <array>
#include <cstdint>

namespace pixsmooth::detail {

// 512 weights in percent indexed by neighbourhood code; noWeight where no
// rule covers the code.
using WeightTable = std::array<std::int16_t, 512>;
inline constexpr std::int16_t noWeight = -1;

constexpr int neighbourhoodCode(const PatternRule& rule) {
    int code = 0;
    for (int cell = 0; cell < 9; ++cell) {
        if (rule.cells[cell] != 0) {
            code += codeOfCell(cell);
        }
    }
    return code;
}

// Writes the rule's weight under its code and the complement weight under the
// inverted pattern's code; a weight of 0 gives 0 to both.
constexpr void addRuleCodes(WeightTable& table, const PatternRule& rule) {
    const int code = neighbourhoodCode(rule);
    table[code] = rule.weight;
    table[allPositionsCode - code] =
        static_cast<std::int16_t>(rule.weight == 0 ? 0 : 100 - rule.weight);
}

// The table of `rules`: every rule in its eight orientations (as stored, three
// quarter turns, then the mirror image and its three turns), in table order,
// so that a later rule overrides an earlier one.
constexpr WeightTable buildWeightTable(RuleTable rules) {
    WeightTable table{};
    table.fill(noWeight);
    for (int index = 0; rules[index].weight != endOfRules; ++index) {
        for (int half = 0; half < 2; ++half) {
            for (int turn = 0; turn < 4; ++turn) {
                addRuleCodes(table, rules[index]);
                rotateRule(rules, index);
            }
            mirrorRule(rules, index);
        }
    }
    return table;
}

// The rule groups whose weight can be set; every other rule keeps its
// initial weight.
inline constexpr int rule14 = 14;
inline constexpr int firstOfLastGroup = 15;
inline constexpr int lastOfLastGroup = 23;

// `rules` with rule 14 weighing `rule14Weight`, rules 15 to 23
// `lastGroupWeight` and every other rule its initial weight.
constexpr RuleTable setRuleWeights(RuleTable rules, std::int16_t rule14Weight,
                                   std::int16_t lastGroupWeight) {
    for (int index = 0; index < patternRuleCount; ++index) {
        rules[index].weight = initialRuleTable[index].weight;
    }
    rules[rule14].weight = rule14Weight;
    for (int index = firstOfLastGroup; index <= lastOfLastGroup; ++index) {
        rules[index].weight = lastGroupWeight;
    }
    return rules;
}

struct PresetWeights {
    std::int16_t rule14Weight;
    std::int16_t lastGroupWeight;
};

// The weight presets 1 to 5; preset 2 holds the initial weights.
inline constexpr std::array<PresetWeights, 5> presetWeights = {
    {{25, 20}, {30, 18}, {30, 0}, {25, 30}, {25, 20}}};

// The weight table of preset 1 to 5.
constexpr WeightTable presetWeightTable(int preset) {
    const PresetWeights weights = presetWeights[preset - 1];
    return buildWeightTable(
        setRuleWeights(initialRuleTable, weights.rule14Weight, weights.lastGroupWeight));
}

// The table built from the initial rules, which the one-argument run uses.
inline constexpr WeightTable initialWeightTable = buildWeightTable(initialRuleTable);
} // namespace pixsmooth::detail
