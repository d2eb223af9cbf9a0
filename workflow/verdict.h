// The verdict of each result line against the operator's limits: a line is
// below its limit or has reached it (quality against the image limit, the
// mean match against the match limit, the compression score against the
// compression limit). A limit that is not a number judges nothing.
//
// No toolkit here: every front end asks these functions and only draws the
// answer (colour, symbol, accessible description).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace workflow {

struct FormTexts;

enum class Verdict { None, Below, Reached };

// A limit field's text as a number: a decimal number (sign, fraction and
// exponent allowed) with nothing but spaces around it, read the same in
// every locale. Empty when the text is anything else, or not finite.
std::optional<double> ParseLimit(std::string_view text);

// quality < limit: Below; otherwise Reached; None when the limit is no number.
Verdict JudgeQuality(int quality, std::string_view limit);
// A score is a 32-bit float and is held against the limit at that precision,
// so a typed "0.97" and a score stored as 0.97 are equal. A score that is
// not a number (NaN) has not reached any limit.
Verdict JudgeScore(float score, std::string_view limit);

// The numbers behind one shot's result text as it is shown: `lines` is 0 (no
// text), 1 (quality), 2 (quality, mean match) or 3 (and compression score).
struct ShownResult {
    int lines = 0;
    int quality = 0;
    float averageMatch = 0.0f;
    float compressionMatch = 0.0f;
};

// One verdict per line of a result text, top to bottom; None past its lines.
using LineVerdicts = std::array<Verdict, 3>;

LineVerdicts JudgeShownResult(const ShownResult &shown, std::string_view imageLimit, std::string_view matchLimit,
                              std::string_view compressionLimit);

// The three result texts as the form shows them now (testState.shownResult),
// against the limits the form holds.
std::array<LineVerdicts, 3> JudgeForm(const FormTexts &form);

// The words a screen reader says for a verdict.
constexpr const char *kBelowLimit = "低于门限";
constexpr const char *kReachedLimit = "达到门限";

// "图像质量达到门限, 比对质量低于门限": what each judged line measures and its
// verdict, in line order; empty when no line is judged.
std::string DescribeVerdicts(const LineVerdicts &verdicts);

}  // namespace workflow
