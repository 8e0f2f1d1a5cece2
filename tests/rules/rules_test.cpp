// SPDX-License-Identifier: MIT
#include "rules/pattern_rules.hpp"
#include "rules/weight_table.hpp"

#include <algorithm>
#include <bit>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <tuple>

using namespace pixsmooth::detail;

namespace {

using Cells = std::array<std::int16_t, 9>;

// Each call builds from the unchanged initial rules and returns the table by value, so no test
// depends on what another did.
WeightTable builtTable() {
    return buildWeightTable(initialRuleTable);
}

// Rule 4 turned must give rule 15's cells, and rule 7 mirrored must give rule 9's. Rule 0 marks
// the corners and the centre, so neither a turn nor a mirror image changes it.
TEST(Rules, TurnsAndMirrorImages) {
    struct Case {
        int rule;
        bool mirror;
        Cells expected;
    };
    const std::vector<Case> cases = {
        {13, false, {0, 0, 0, 1, 0, 1, 0, 0, 0}}, {18, false, {0, 1, 0, 0, 0, 1, 0, 1, 1}},
        {4, false, initialRuleTable[15].cells},   {0, false, initialRuleTable[0].cells},
        {14, true, {1, 0, 0, 0, 0, 0, 1, 0, 0}},  {7, true, initialRuleTable[9].cells},
        {0, true, initialRuleTable[0].cells},
    };
    for (const Case& test : cases) {
        // Both calls edit the rule in place, so each case needs a fresh copy; rule 0 is used
        // twice.
        RuleTable rules = initialRuleTable;
        test.mirror ? mirrorRule(rules, test.rule) : rotateRule(rules, test.rule);
        EXPECT_EQ(rules[test.rule].cells, test.expected) << "rule " << test.rule;
        EXPECT_EQ(rules[test.rule].weight, initialRuleTable[test.rule].weight);
    }
}

// One code of each rule as stored and its complement, with the weights the
// finished table holds for them, worked out by hand from the rules. Later
// rules write over some codes of earlier ones: rules 4, 7 and 9 end with rule
// 15's weights, and rule 1's and rule 5's codes are all written again, with
// the same weights, by rule 6 (the inverse of rule 1) and rule 10 (the same
// shape as rule 5). A weight moved between rules or groups changes some of
// them even when the count of each weight stays.
TEST(Rules, EachRuleWeighsItsOwnCodes) {
    struct Sample {
        int rule;
        int code;
        int weight;
        int complementWeight;
    };
    // A code is the sum of its marked positions: rule 13 marks top and bottom, 32 + 8 = 40. Its
    // complement is 511 - 40 = 471, with weight 100 - 40 = 60.
    const std::vector<Sample> samples = {
        {0, 341, 50, 50},  {1, 138, 40, 60},  {2, 81, 40, 60},   {3, 80, 40, 60},
        {4, 136, 18, 82},  {5, 430, 60, 40},  {6, 373, 60, 40},  {7, 375, 82, 18},
        {8, 431, 60, 40},  {9, 501, 82, 18},  {11, 85, 60, 40},  {12, 426, 40, 60},
        {13, 40, 40, 60},  {14, 5, 30, 70},   {15, 160, 18, 82}, {16, 416, 18, 82},
        {17, 422, 18, 82}, {18, 166, 18, 82}, {19, 484, 18, 82}, {20, 480, 18, 82},
        {22, 224, 18, 82}, {23, 271, 18, 82},
    };
    const WeightTable table = builtTable();
    for (const Sample& sample : samples) {
        // Ties the sample to the stored cells; the weight alone could still match through another
        // rule that writes the same entry.
        EXPECT_EQ(neighbourhoodCode(initialRuleTable[sample.rule]), sample.code) << sample.rule;
        EXPECT_EQ(table[sample.code], sample.weight) << "rule " << sample.rule;
        EXPECT_EQ(table[511 - sample.code], sample.complementWeight) << "rule " << sample.rule;
    }
}

// The counts add up to 512 entries, 370 of them unfilled. The two 50s are rule 0's code 341 and
// its complement 170, because that shape looks the same in all its orientations and so fills no
// other codes.
TEST(Rules, InitialTableHoldsTheWeightGroups) {
    const WeightTable table = builtTable();
    std::map<int, int> counts;
    for (std::int16_t weight : table) {
        ++counts[weight];
    }
    EXPECT_EQ(counts,
              (std::map<int, int>{
                  {-1, 370}, {18, 48}, {30, 4}, {40, 18}, {50, 2}, {60, 18}, {70, 4}, {82, 48}}));
}

// Subtracting from 511 flips all nine bits, which swaps marked and unmarked positions. Code 166
// holds 18, so code 345 must hold 82.
TEST(Rules, ComplementCodesShareTheHundred) {
    const WeightTable table = builtTable();
    for (int code = 0; code < 512; ++code) {
        if (table[code] == noWeight) {
            EXPECT_EQ(table[511 - code], noWeight) << code;
        } else {
            EXPECT_EQ(table[511 - code], 100 - table[code]) << code;
        }
    }
}

int codeOfCells(const Cells& cells) {
    return neighbourhoodCode(PatternRule{cells, 0});
}

// Inverse of neighbourhoodCode: tests the bit of each cell in turn. Code 5 is 4 + 1 and gives
// cells 2 and 8, top-right and bottom-right.
Cells cellsOfCode(int code) {
    Cells cells{};
    for (int cell = 0; cell < 9; ++cell) {
        cells[cell] = (code & codeOfCell(cell)) != 0 ? 1 : 0;
    }
    return cells;
}

// Four clockwise turns bring the cells back to where they started, so the mirror image is taken
// from the code's own orientation and the second pass visits the other four. Unfilled codes must
// agree as well.
TEST(Rules, EveryOrientationOfACodeHasTheSameEntry) {
    const WeightTable table = builtTable();
    for (int code = 0; code < 512; ++code) {
        PatternRule turned{cellsOfCode(code), 0};
        for (int half = 0; half < 2; ++half) {
            for (int turn = 0; turn < 4; ++turn) {
                EXPECT_EQ(table[neighbourhoodCode(turned)], table[code]) << code;
                rotateClockwise(turned);
            }
            mirrorLeftRight(turned);
        }
    }
}

TEST(Rules, FilledCodesMarkTwoToSevenPositions) {
    const WeightTable table = builtTable();
    for (int code = 0; code < 512; ++code) {
        const int positions = std::popcount(static_cast<unsigned>(code));
        if (positions < 2 || positions > 7) {
            EXPECT_EQ(table[code], noWeight) << code;
        }
    }
}

TEST(Rules, NeighbourhoodCodeBits) {
    // Top-left 256, left 128, bottom-left 64, top 32, centre 16, bottom 8,
    // top-right 4, right 2, bottom-right 1.
    EXPECT_EQ(codeOfCells({1, 0, 0, 1, 0, 0, 1, 0, 0}), 256 + 128 + 64);
    EXPECT_EQ(codeOfCells({0, 1, 0, 0, 1, 0, 0, 1, 0}), 32 + 16 + 8);
    EXPECT_EQ(codeOfCells({0, 0, 1, 0, 0, 1, 0, 0, 1}), 4 + 2 + 1);
    EXPECT_EQ(neighbourhoodCode(initialRuleTable[0]), 341);
}

// The shared shape is two edge neighbours that meet at a corner, such as left and top, 128 + 32 =
// 160. Rules 4 and 15 are turns of each other and write the same four codes, so the order of the
// rules decides these entries.
TEST(Rules, LaterRuleWinsForTheSharedShape) {
    const WeightTable table = builtTable();
    for (int code : {10, 34, 136, 160}) {
        EXPECT_EQ(table[code], 18) << code;
    }
    for (int code : {351, 375, 477, 501}) {
        EXPECT_EQ(table[code], 82) << code;
    }
    EXPECT_EQ(table[341], 50);
    EXPECT_EQ(table[170], 50);
}

TEST(Rules, RuleEighteenInItsEightOrientations) {
    RuleTable onlyRule18{};
    onlyRule18[0] = initialRuleTable[18];
    // The marker ends the list after one rule. The entries behind it are zeroed; one of them read
    // as a rule would fill code 0 and break the exact map below.
    onlyRule18[1].weight = endOfRules;
    const WeightTable table = buildWeightTable(onlyRule18);
    std::map<int, int> filled;
    for (int code = 0; code < 512; ++code) {
        if (table[code] != noWeight) {
            filled[code] = table[code];
        }
    }
    // Rule 18 has no symmetry, so it fills eight codes and eight complements. For instance, 166
    // turns into 43 and mirrors into 418, with complements 345, 468 and 93.
    EXPECT_EQ(filled, (std::map<int, int>{{166, 18},
                                          {43, 18},
                                          {202, 18},
                                          {424, 18},
                                          {418, 18},
                                          {46, 18},
                                          {139, 18},
                                          {232, 18},
                                          {345, 82},
                                          {468, 82},
                                          {309, 82},
                                          {87, 82},
                                          {93, 82},
                                          {465, 82},
                                          {372, 82},
                                          {279, 82}}));
}

TEST(Rules, PresetThreeGivesZeroNotHundredToComplements) {
    const WeightTable table = presetWeightTable(3);
    for (int code : {10, 34, 136, 160, 351, 375, 477, 501, 166, 345}) {
        EXPECT_EQ(table[code], 0) << code;
    }
    // A weight of 0 still counts as filled, so the total stays at 512 - 370 = 142.
    EXPECT_EQ(std::count_if(table.begin(), table.end(),
                            [](std::int16_t weight) { return weight != noWeight; }),
              142);
}

TEST(Rules, PresetsSetTheirWeightPairs) {
    const std::vector<std::tuple<WeightTable, int, int>> presets = {{presetWeightTable(1), 25, 20},
                                                                    {presetWeightTable(2), 30, 18},
                                                                    {presetWeightTable(3), 30, 0},
                                                                    {presetWeightTable(4), 25, 30},
                                                                    {presetWeightTable(5), 25, 20}};
    const WeightTable initial = builtTable();
    for (const auto& [table, rule14, lastGroup] : presets) {
        // Rule 14's code 5, rule 18's code 166, and code 138 (rule 1's, and the
        // complement of rule 6's), whose weight no preset changes.
        EXPECT_EQ(table[5], rule14);
        EXPECT_EQ(table[506], 100 - rule14);
        EXPECT_EQ(table[166], lastGroup);
        // Preset 4 gives 100 - 30 = 70 here, while preset 3's weight of 0 is kept for the
        // complement too.
        EXPECT_EQ(table[345], lastGroup == 0 ? 0 : 100 - lastGroup);
        EXPECT_EQ(table[138], initial[138]);
    }
    EXPECT_EQ(presetWeightTable(2), initial);
}

TEST(Rules, ReweightingKeepsTheOtherGroupsAndTheCells) {
    const RuleTable rules = setRuleWeights(initialRuleTable, 11, 22);
    for (int rule = 0; rule < patternRuleCount; ++rule) {
        EXPECT_EQ(rules[rule].cells, initialRuleTable[rule].cells);
        const int expected = rule == 14 ? 11 : rule >= 15 ? 22 : initialRuleTable[rule].weight;
        EXPECT_EQ(rules[rule].weight, expected) << rule;
    }
    // The end marker directly follows the last reweighted rule, so a loop running one entry too
    // far would overwrite it.
    EXPECT_EQ(rules[patternRuleCount], initialRuleTable[patternRuleCount]);
}

} // namespace
