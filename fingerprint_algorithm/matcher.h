// Minutiae matching: local neighbour structures find candidate alignments,
// a global pairing under each alignment decides.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "fingerprint_algorithm/image.h"

namespace fpr {

namespace matching {
struct Index;
}

// A template made ready for matching: its neighbour edges and lookup grids
// are built once, however many comparisons it then takes part in (a probe
// searched against many records, each shot of the three-shot test matched
// against the two others). Keeps the first 80 minutiae, as many as a record
// of the first format held.
class PreparedTemplate {
public:
    explicit PreparedTemplate(Template t);
    ~PreparedTemplate();
    PreparedTemplate(const PreparedTemplate &) = delete;
    PreparedTemplate &operator=(const PreparedTemplate &) = delete;
    const Template &get() const { return template_; }
    const matching::Index &index() const { return *index_; }

private:
    Template template_;
    std::unique_ptr<const matching::Index> index_;
};

// Raw score in [0, 1]: the weighted share of the common area's minutiae
// that pair up (1 for a template against itself). Symmetric up to rounding.
float RawMatch(const PreparedTemplate &a, const PreparedTemplate &b);
float RawMatch(const Template &a, const Template &b);

// How the best alignment paired two templates, for looking at a comparison
// (tools/fpr_debug): the rigid map from the first template's frame into the
// second's and the minutiae it paired.
struct MatchDetail {
    float raw = 0;
    float c = 1, s = 0, tx = 0, ty = 0;      // x' = c x - s y + tx, y' = s x + c y + ty
    std::vector<std::pair<int, int>> pairs;  // (index in the first, index in the second)
};
float RawMatch(const PreparedTemplate &a, const PreparedTemplate &b, MatchDetail &detail);

// Raw score -> the operator's scale: -log10(false-match rate) / 4, clipped to
// [0, 1] (0.5: FMR 1%, 0.75: 0.1%, 1: 0.01% or less). Monotone.
float CalibratedScore(float raw);

// Calibrated score of two templates (what FP_FeatureMatch returns).
float MatchTemplates(const PreparedTemplate &a, const PreparedTemplate &b);
float MatchTemplates(const Template &a, const Template &b);

}  // namespace fpr
