// The wavelet transform over the node tree, in double precision.
#pragma once

#include <vector>

#include "fingerprint_algorithm/wsq/geometry.h"

namespace wsq {

// Analysis filters as transmitted: half filters from the centre outward.
struct FilterBank {
    std::vector<double> lowHalf;   // analysis low-pass, L0 taps in all
    std::vector<double> highHalf;  // analysis high-pass, L1 taps in all
    int lowLength = 0;
    int highLength = 0;
};

FilterBank StandardFilters();  // the 9/7 bank
bool ValidFilters(const FilterBank &bank);

// In place on a width x height array; nodes 0 -> 19 (odd filter banks only).
void ForwardTransform(std::vector<double> &image, int width, const Geometry &g, const FilterBank &bank);
// In place; nodes 19 -> 0.
void InverseTransform(std::vector<double> &image, int width, const Geometry &g, const FilterBank &bank);

}  // namespace wsq
