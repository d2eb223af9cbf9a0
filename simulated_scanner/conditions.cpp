#include "simulated_scanner/conditions.h"

#include "simulated_scanner/parameters.h"

namespace scanner {

namespace {
constexpr const char *kNames[kConditionCount] = {"normal",  "dry",     "wet",    "light",  "heavy",
                                                 "partial", "smudged", "moving", "scarred"};
}  // namespace

const char *ConditionName(Condition condition) {
    const int i = static_cast<int>(condition);
    return i >= 0 && i < kConditionCount ? kNames[i] : "normal";
}

std::optional<Condition> ParseCondition(std::string_view name) {
    for (int i = 0; i < kConditionCount; ++i)
        if (name == kNames[i]) return static_cast<Condition>(i);
    return std::nullopt;
}

Condition DrawCondition(double u) {
    for (int i = 0; i < kConditionCount; ++i) {
        if (u < kConditionShare[i]) return static_cast<Condition>(i);
        u -= kConditionShare[i];
    }
    return Condition::Normal;
}

}  // namespace scanner
