/*
 * Judges each shown result line against limit texts the operator typed. ParseLimit turns a text
 * into a number or nothing, JudgeQuality and JudgeScore compare one value with it,
 * JudgeShownResult applies them to as many lines as a shot shows, and JudgeForm repeats that for
 * the three shots held in the shared testState.
 */
#include "workflow/verdict.h"

#include <charconv>
#include <cmath>

#include "workflow/test_state.h"

namespace workflow {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

constexpr const char *kLineNames[3] = {"图像质量", "比对质量", "压缩质量"};

}  // namespace

std::optional<double> ParseLimit(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    // from_chars takes no '+'; an operator may well type one.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // Without this, from_chars would read the '-' and "+-5" would pass as -5.
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    double value = 0.0;
    // from_chars, unlike strtod, ignores the locale the toolkit may have set.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Trailing text ("0.9x"), an out-of-range number, and the "inf" and "nan" spellings that
    // from_chars accepts all give no limit.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

Verdict JudgeQuality(int quality, std::string_view limit) {
    const std::optional<double> l = ParseLimit(limit);
    if (!l) return Verdict::None;
    return static_cast<double>(quality) < *l ? Verdict::Below : Verdict::Reached;
}

Verdict JudgeScore(float score, std::string_view limit) {
    const std::optional<double> l = ParseLimit(limit);
    if (!l) return Verdict::None;
    // Needed because NaN < limit is false, so a NaN would otherwise count as Reached.
    if (std::isnan(score)) return Verdict::Below;
    // A limit beyond the float range becomes an infinity: nothing finite reaches it.
    return score < static_cast<float>(*l) ? Verdict::Below : Verdict::Reached;
}

LineVerdicts JudgeShownResult(const ShownResult &shown, std::string_view imageLimit, std::string_view matchLimit,
                              std::string_view compressionLimit) {
    LineVerdicts v{Verdict::None, Verdict::None, Verdict::None};
    if (shown.lines >= 1) v[0] = JudgeQuality(shown.quality, imageLimit);
    if (shown.lines >= 2) v[1] = JudgeScore(shown.averageMatch, matchLimit);
    if (shown.lines >= 3) v[2] = JudgeScore(shown.compressionMatch, compressionLimit);
    return v;
}

std::array<LineVerdicts, 3> JudgeForm(const FormTexts &form) {
    std::array<LineVerdicts, 3> all{};
    // Every shot is held against the same three limits.
    for (int shot = 0; shot < 3; ++shot)
        all[shot] = JudgeShownResult(testState.shownResult[shot], form.imageQualityLimit, form.matchQualityLimit,
                                     form.compressionQualityLimit);
    return all;
}

std::string DescribeVerdicts(const LineVerdicts &verdicts) {
    std::string text;
    for (int line = 0; line < 3; ++line) {
        if (verdicts[line] == Verdict::None) continue;
        if (!text.empty()) text += ", ";
        text += kLineNames[line];
        text += verdicts[line] == Verdict::Below ? kBelowLimit : kReachedLimit;
    }
    return text;
}

}  // namespace workflow
