#include "rules/weight_table.hpp"

#include "state/state.hpp"

#include <algorithm>

namespace {

constexpr WeightTable initialWeightTable() {
    WeightTable table{};
    RuleTable rules = initialRuleTable;
    fillWeightTable(table, rules);
    return table;
}

constexpr long filledEntries(const WeightTable& table) {
    return std::count_if(table.begin(), table.end(),
                         [](std::int16_t weight) { return weight != noWeight; });
}
static_assert(filledEntries(initialWeightTable()) == 142);

void setWeights(int firstRule, int lastRule, std::int16_t weight) {
    for (int rule = firstRule; rule <= lastRule; ++rule) {
        ruleTable[rule].weight = weight;
    }
}

void applyPreset(std::int16_t rule14Weight, std::int16_t lastGroupWeight) {
    setRuleWeights(rule14Weight, lastGroupWeight);
    buildWeightTable();
}

} // namespace

void buildWeightTable() {
    if (weightTableBuilt) {
        return;
    }
    weightTableBuilt = true;
    fillWeightTable(weightTable, ruleTable);
}

void addRuleCodes(int ruleIndex) {
    addCodes(weightTable, ruleTable[ruleIndex]);
}

void setRuleWeights(std::int16_t rule14Weight, std::int16_t lastGroupWeight) {
    setWeights(0, 0, 50);
    setWeights(1, 4, 40);
    setWeights(5, 11, 60);
    setWeights(12, 13, 40);
    setWeights(14, 14, rule14Weight);
    setWeights(15, 23, lastGroupWeight);
    weightTableBuilt = false;
}

void applyPreset1() {
    applyPreset(25, 20);
}
void applyPreset2() {
    applyPreset(30, 18);
}
void applyPreset3() {
    applyPreset(30, 0);
}
void applyPreset4() {
    applyPreset(25, 30);
}
void applyPreset5() {
    applyPreset(25, 20);
}
