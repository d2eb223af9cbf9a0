// Capture conditions: what can go wrong with a finger on the platen, each a
// physical effect on the impression (see docs/scanner.md).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace scanner {

enum class Condition {
    Normal,   // a cooperative placement on clean glass
    Dry,      // dry skin: thin, broken, faint ridges, patchy contact
    Wet,      // wet or oily skin: merged ridges, dark blobs, filled valleys
    Light,    // too little pressure: small contact, thin ridges
    Heavy,    // too much pressure: wide flattened contact, thick ridges, closed valleys
    Partial,  // off an edge of the sensor, tip only, or rotated far
    Smudged,  // a faded latent of the previous finger left on the platen
    Moving,   // the finger slides while pressed: blur and double edges
    Scarred,  // scars, creases and cuts: white lines across the ridges
};
constexpr int kConditionCount = 9;

// "normal", "dry", ... as PYRANA_SCANNER_CONDITION takes them.
const char *ConditionName(Condition condition);
// Nothing for a name that is not one of them.
std::optional<Condition> ParseCondition(std::string_view name);

// A placement's condition drawn from `u` in [0, 1) in natural proportions.
Condition DrawCondition(double u);

}  // namespace scanner
