// Minutiae matching: local neighbour structures find candidate alignments,
// a global pairing under each alignment decides.
#pragma once

#include "fingerprint_algorithm/image.h"

namespace fpr {

// Score in [0, 1]: the share of the common area's minutiae that pair up
// (1 for a template against itself). Symmetric up to rounding.
float MatchTemplates(const Template &a, const Template &b);

}  // namespace fpr
