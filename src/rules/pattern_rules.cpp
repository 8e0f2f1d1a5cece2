// SPDX-License-Identifier: MIT
#include "rules/pattern_rules.hpp"

namespace pixsmooth::detail {

namespace {

// Run at compile time: four quarter turns and then two mirror images must give back each rule's
// cells and weight.
constexpr bool fourTurnsAndTwoMirrorsAreIdentity() {
    for (int index = 0; index < patternRuleCount; ++index) {
        PatternRule rule = initialRuleTable[index];
        for (int turn = 0; turn < 4; ++turn) {
            rotateClockwise(rule);
        }
        mirrorLeftRight(rule);
        mirrorLeftRight(rule);
        if (!(rule == initialRuleTable[index])) {
            return false;
        }
    }
    return true;
}
static_assert(fourTurnsAndTwoMirrorsAreIdentity());
// buildWeightTable loops until it meets this weight and checks no count, so the entry must stay
// last.
static_assert(initialRuleTable[patternRuleCount].weight == endOfRules);

} // namespace
} // namespace pixsmooth::detail
