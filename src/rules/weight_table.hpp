#pragma once

#include "rules/pattern_rules.hpp"

#include <array>
#include <cstdint>

using WeightTable = std::array<std::int16_t, 512>;
inline constexpr std::int16_t noWeight = -1;

// The 9-bit code of a set of neighbourhood positions. Positions are numbered
// column by column from the top-left, and position k has the bit 2^(8 - k):
// top-left 256, left 128, bottom-left 64, top 32, centre 16, bottom 8,
// top-right 4, right 2, bottom-right 1. The inverted set has code 511 - code.
inline constexpr int allPositionsCode = 511;

constexpr int codeOfCell(int cell) {
    const int row = cell / 3;
    const int column = cell % 3;
    return 1 << (8 - (column * 3 + row));
}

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
constexpr void addCodes(WeightTable& table, const PatternRule& rule) {
    const int code = neighbourhoodCode(rule);
    table[code] = rule.weight;
    table[allPositionsCode - code] =
        rule.weight == 0 ? 0 : static_cast<std::int16_t>(100 - rule.weight);
}

// Every rule in its eight orientations (as stored, three quarter turns, then
// the mirror image and its three turns), in table order, so that a later
// rule overrides an earlier one. The rules end as they were.
constexpr void fillWeightTable(WeightTable& table, RuleTable& rules) {
    table.fill(noWeight);
    for (auto rule = rules.begin(); rule->weight != endOfRules; ++rule) {
        for (int half = 0; half < 2; ++half) {
            for (int turn = 0; turn < 4; ++turn) {
                addCodes(table, *rule);
                rotateClockwise(*rule);
            }
            mirrorLeftRight(*rule);
        }
    }
}

// Builds weightTable from ruleTable unless it is built already.
void buildWeightTable();
// Writes rule `ruleIndex` of ruleTable, as it stands, into weightTable.
void addRuleCodes(int ruleIndex);
// Rewrites the rule weights by group and marks weightTable for rebuilding:
// rule 14 gets `rule14Weight`, rules 15 to 23 `lastGroupWeight`, the others
// their initial weights.
void setRuleWeights(std::int16_t rule14Weight, std::int16_t lastGroupWeight);

void applyPreset1();
void applyPreset2();
void applyPreset3();
void applyPreset4();
void applyPreset5();
