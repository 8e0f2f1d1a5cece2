// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pixsmooth::detail {

// A 3x3 pattern, row by row from the top-left, each cell 0 or 1, with the
// share in percent that a colour occupying exactly those positions receives.
struct PatternRule {
    std::array<std::int16_t, 9> cells;
    std::int16_t weight;

    constexpr bool operator==(const PatternRule&) const = default;
};

inline constexpr std::int16_t endOfRules = -1;
inline constexpr int patternRuleCount = 24;
using RuleTable = std::array<PatternRule, patternRuleCount + 1>;

// clang-format off
inline constexpr RuleTable initialRuleTable = {{
    // top      middle   bottom   weight
    {{1, 0, 1, 0, 1, 0, 1, 0, 1}, 50}, // 0
    {{0, 0, 0, 1, 0, 1, 0, 1, 0}, 40}, // 1
    {{0, 0, 0, 0, 1, 0, 1, 0, 1}, 40}, // 2
    {{0, 0, 0, 0, 1, 0, 1, 0, 0}, 40}, // 3
    {{0, 0, 0, 1, 0, 0, 0, 1, 0}, 40}, // 4
    {{1, 1, 1, 1, 0, 1, 0, 1, 0}, 60}, // 5
    {{1, 1, 1, 0, 1, 0, 1, 0, 1}, 60}, // 6
    {{1, 1, 1, 0, 1, 1, 1, 0, 1}, 60}, // 7
    {{1, 1, 1, 1, 0, 1, 0, 1, 1}, 60}, // 8
    {{1, 1, 1, 1, 1, 0, 1, 0, 1}, 60}, // 9
    {{1, 1, 1, 1, 0, 1, 0, 1, 0}, 60}, // 10
    {{0, 0, 1, 0, 1, 0, 1, 0, 1}, 60}, // 11
    {{1, 1, 0, 1, 0, 1, 0, 1, 0}, 40}, // 12
    {{0, 1, 0, 0, 0, 0, 0, 1, 0}, 40}, // 13
    {{0, 0, 1, 0, 0, 0, 0, 0, 1}, 30}, // 14
    {{0, 1, 0, 1, 0, 0, 0, 0, 0}, 18}, // 15
    {{1, 1, 0, 1, 0, 0, 0, 0, 0}, 18}, // 16
    {{1, 1, 1, 1, 0, 1, 0, 0, 0}, 18}, // 17
    {{0, 1, 1, 1, 0, 1, 0, 0, 0}, 18}, // 18
    {{1, 1, 1, 1, 0, 0, 1, 0, 0}, 18}, // 19
    {{1, 1, 0, 1, 0, 0, 1, 0, 0}, 18}, // 20
    {{1, 1, 0, 1, 0, 0, 0, 0, 0}, 18}, // 21
    {{0, 1, 0, 1, 0, 0, 1, 0, 0}, 18}, // 22
    {{1, 0, 1, 0, 0, 1, 0, 1, 1}, 18}, // 23
    {{0, 0, 0, 0, 0, 0, 0, 0, 0}, endOfRules},
}};
// clang-format on

// A quarter turn clockwise: new cell (row, column) is old cell (2 - column, row).
constexpr void rotateClockwise(PatternRule& rule) {
    constexpr std::array<int, 9> takesOldCell = {6, 3, 0, 7, 4, 1, 8, 5, 2};
    const auto old = rule.cells;
    for (int cell = 0; cell < 9; ++cell) {
        rule.cells[cell] = old[takesOldCell[cell]];
    }
}

// Mirror image about the middle column.
constexpr void mirrorLeftRight(PatternRule& rule) {
    for (std::size_t row = 0; row < 3; ++row) {
        const auto left = rule.cells[row * 3];
        rule.cells[row * 3] = rule.cells[row * 3 + 2];
        rule.cells[row * 3 + 2] = left;
    }
}

// The same operations on an entry of a rule table.
constexpr void rotateRule(RuleTable& rules, int ruleIndex) {
    rotateClockwise(rules[ruleIndex]);
}
constexpr void mirrorRule(RuleTable& rules, int ruleIndex) {
    mirrorLeftRight(rules[ruleIndex]);
}
} // namespace pixsmooth::detail
