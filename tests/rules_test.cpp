/*
 * Checks how pattern rules are turned, mirrored and coded, and the weight table built from them,
 * all held in program-wide state. The calls work on ruleTable, weightTable and the
 * weightTableBuilt flag, so each test begins and ends with a reset. Reweighting changes the rules
 * and clears the flag, and the next build refills the table; a preset does both in one call.
 * Several tests take a copy of a forced build, while those about reuse and presets look at the
 * shared table itself.
 */
#include "rules/pattern_rules.hpp"
#include "rules/weight_table.hpp"
#include "state/state.hpp"

#include <algorithm>
#include <bit>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <tuple>

namespace {

using Cells = std::array<std::int16_t, 9>;

class Rules : public testing::Test {
  protected:
    void SetUp() override { resetProgramState(); }
    void TearDown() override { resetProgramState(); }

    // Clearing the flag first forces a real build, since buildWeightTable does nothing while the
    // flag is set. The result is a copy, so a test can keep it and compare it after the shared
    // table has changed.
    static WeightTable builtTable() {
        weightTableBuilt = false;
        buildWeightTable();
        return weightTable;
    }
};

TEST_F(Rules, TurnsAndMirrorImages) {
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
        // The calls edit ruleTable in place, so without this reset the second case for rule 0
        // would start from the first one's result.
        resetProgramState();
        test.mirror ? mirrorRule(test.rule) : rotateRule(test.rule);
        EXPECT_EQ(ruleTable[test.rule].cells, test.expected) << "rule " << test.rule;
        EXPECT_EQ(ruleTable[test.rule].weight, initialRuleTable[test.rule].weight);
    }
}

// Turns and mirror images pile up in the shared table, so the final comparison also shows that
// working on one rule leaves its neighbours and the end marker alone.
TEST_F(Rules, FourTurnsOrTwoMirrorImagesChangeNothing) {
    for (int rule = 0; rule < patternRuleCount; ++rule) {
        for (int turn = 0; turn < 4; ++turn) {
            rotateRule(rule);
        }
        mirrorRule(rule);
        mirrorRule(rule);
    }
    EXPECT_EQ(ruleTable, initialRuleTable);
}

// Weights from 0 to 100 also keep the complement's 100 - weight within that range.
TEST_F(Rules, TableEndsWithTheMarker) {
    EXPECT_EQ(ruleTable[patternRuleCount].weight, endOfRules);
    EXPECT_EQ(ruleTable[patternRuleCount].cells, Cells{});
    for (int rule = 0; rule < patternRuleCount; ++rule) {
        EXPECT_GE(ruleTable[rule].weight, 0);
        EXPECT_LE(ruleTable[rule].weight, 100);
    }
}

TEST_F(Rules, InitialTableHoldsTheWeightGroups) {
    const WeightTable table = builtTable();
    std::map<int, int> counts;
    for (std::int16_t weight : table) {
        ++counts[weight];
    }
    EXPECT_EQ(counts,
              (std::map<int, int>{
                  {-1, 370}, {18, 48}, {30, 4}, {40, 18}, {50, 2}, {60, 18}, {70, 4}, {82, 48}}));
}

TEST_F(Rules, ComplementCodesShareTheHundred) {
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

Cells cellsOfCode(int code) {
    Cells cells{};
    for (int cell = 0; cell < 9; ++cell) {
        cells[cell] = (code & codeOfCell(cell)) != 0 ? 1 : 0;
    }
    return cells;
}

TEST_F(Rules, EveryOrientationOfACodeHasTheSameEntry) {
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

TEST_F(Rules, FilledCodesMarkTwoToSevenPositions) {
    const WeightTable table = builtTable();
    for (int code = 0; code < 512; ++code) {
        // std::popcount accepts only unsigned types, hence the cast. The two limits belong
        // together: code 5 marks two positions, so its complement 506 marks the other seven.
        const int positions = std::popcount(static_cast<unsigned>(code));
        if (positions < 2 || positions > 7) {
            EXPECT_EQ(table[code], noWeight) << code;
        }
    }
}

TEST_F(Rules, NeighbourhoodCodeBits) {
    // Top-left 256, left 128, bottom-left 64, top 32, centre 16, bottom 8,
    // top-right 4, right 2, bottom-right 1.
    EXPECT_EQ(codeOfCells({1, 0, 0, 1, 0, 0, 1, 0, 0}), 256 + 128 + 64);
    EXPECT_EQ(codeOfCells({0, 1, 0, 0, 1, 0, 0, 1, 0}), 32 + 16 + 8);
    EXPECT_EQ(codeOfCells({0, 0, 1, 0, 0, 1, 0, 0, 1}), 4 + 2 + 1);
    EXPECT_EQ(neighbourhoodCode(initialRuleTable[0]), 341);
}

TEST_F(Rules, LaterRuleWinsForTheSharedShape) {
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

TEST_F(Rules, RuleEighteenInItsEightOrientations) {
    // Emptying the table by hand, without a full build, leaves rule 18's codes as the only filled
    // entries.
    weightTable.fill(noWeight);
    for (int half = 0; half < 2; ++half) {
        for (int turn = 0; turn < 4; ++turn) {
            // Writes the codes of the rule as it stands now, together with the complement, so the
            // rule has to be turned between calls. After both halves the rule is back in its
            // stored orientation.
            addRuleCodes(18);
            rotateRule(18);
        }
        mirrorRule(18);
    }
    std::map<int, int> filled;
    for (int code = 0; code < 512; ++code) {
        if (weightTable[code] != noWeight) {
            filled[code] = weightTable[code];
        }
    }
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

TEST_F(Rules, BuildLeavesRulesAsStored) {
    builtTable();
    EXPECT_EQ(ruleTable, initialRuleTable);
}

TEST_F(Rules, BuildsOnlyOnceUntilReweighted) {
    buildWeightTable();
    // The 7 is a mark that no rule would write. It survives the second build because the flag is
    // still set, and goes only when setRuleWeights has cleared the flag and a build follows. Rule
    // 0 is not among the reweighted rules, so its code 341 returns to 50.
    weightTable[341] = 7;
    buildWeightTable();
    EXPECT_EQ(weightTable[341], 7);

    setRuleWeights(30, 0);
    EXPECT_EQ(weightTable[341], 7) << "setRuleWeights alone must not rebuild";
    EXPECT_FALSE(weightTableBuilt);
    buildWeightTable();
    EXPECT_EQ(weightTable[341], 50);
}

TEST_F(Rules, PresetTwoIsTheInitialTable) {
    const WeightTable initial = builtTable();
    // Preset 3 first moves the table away from its initial weights; otherwise a preset 2 that did
    // nothing would pass.
    applyPreset3();
    applyPreset2();
    EXPECT_EQ(weightTable, initial);
    EXPECT_EQ(ruleTable, initialRuleTable);
}

TEST_F(Rules, PresetThreeGivesZeroNotHundredToComplements) {
    applyPreset3();
    for (int code : {10, 34, 136, 160, 351, 375, 477, 501, 166, 345}) {
        EXPECT_EQ(weightTable[code], 0) << code;
    }
    EXPECT_EQ(std::count_if(weightTable.begin(), weightTable.end(),
                            [](std::int16_t weight) { return weight != noWeight; }),
              142);
    EXPECT_EQ(ruleTable[14].weight, 30);
    EXPECT_EQ(ruleTable[23].weight, 0);
}

TEST_F(Rules, PresetsSetTheirWeightPairs) {
    const std::vector<std::tuple<void (*)(), int, int>> presets = {{applyPreset1, 25, 20},
                                                                   {applyPreset2, 30, 18},
                                                                   {applyPreset3, 30, 0},
                                                                   {applyPreset4, 25, 30},
                                                                   {applyPreset5, 25, 20}};
    for (const auto& [preset, rule14, lastGroup] : presets) {
        // No reset comes between presets, so each one must replace both weights left by the one
        // before, for example 0 by 30 when preset 4 follows preset 3.
        preset();
        EXPECT_TRUE(weightTableBuilt);
        EXPECT_EQ(ruleTable[14].weight, rule14);
        for (int rule = 15; rule < patternRuleCount; ++rule) {
            EXPECT_EQ(ruleTable[rule].weight, lastGroup);
        }
        for (int rule = 0; rule < 14; ++rule) {
            EXPECT_EQ(ruleTable[rule].weight, initialRuleTable[rule].weight);
        }
    }
}

} // namespace
