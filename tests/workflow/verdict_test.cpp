// The verdict of each result line against the limits: the decision every
// front end draws, and the three-shot test keeping the numbers behind what
// its texts show.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/fake_libraries.h"
#include "workflow/verdict.h"

using workflow::Verdict;

namespace {

struct LimitCase {
    const char *text;
    bool number;
    double value;
};

void PrintTo(const LimitCase &c, std::ostream *os) { *os << '"' << c.text << '"'; }

class LimitText : public ::testing::TestWithParam<LimitCase> {};

TEST_P(LimitText, IsANumberOrJudgesNothing) {
    const auto c = GetParam();
    const auto parsed = workflow::ParseLimit(c.text);
    ASSERT_EQ(parsed.has_value(), c.number);
    if (c.number) {
        EXPECT_DOUBLE_EQ(*parsed, c.value);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LimitText,
    ::testing::Values(LimitCase{"55", true, 55}, LimitCase{"0.97", true, 0.97}, LimitCase{" 0.68 ", true, 0.68},
                      LimitCase{"+3", true, 3}, LimitCase{"-1.5", true, -1.5}, LimitCase{".5", true, 0.5},
                      LimitCase{"5.", true, 5}, LimitCase{"1e2", true, 100}, LimitCase{"", false, 0},
                      LimitCase{"   ", false, 0}, LimitCase{"abc", false, 0}, LimitCase{"55abc", false, 0},
                      LimitCase{"0,97", false, 0}, LimitCase{"5 5", false, 0}, LimitCase{"+-3", false, 0},
                      LimitCase{"nan", false, 0}, LimitCase{"inf", false, 0}, LimitCase{"1e999", false, 0},
                      LimitCase{"0x10", false, 0}, LimitCase{"５５", false, 0}));

TEST(Verdict, QualityBelowTheLimitIsBelowAndAtOrAboveHasReachedIt) {
    EXPECT_EQ(workflow::JudgeQuality(54, "55"), Verdict::Below);
    EXPECT_EQ(workflow::JudgeQuality(55, "55"), Verdict::Reached);
    EXPECT_EQ(workflow::JudgeQuality(255, "55"), Verdict::Reached);
    EXPECT_EQ(workflow::JudgeQuality(0, "55"), Verdict::Below);
    EXPECT_EQ(workflow::JudgeQuality(55, "55.5"), Verdict::Below);
    EXPECT_EQ(workflow::JudgeQuality(0, "0"), Verdict::Reached);
    EXPECT_EQ(workflow::JudgeQuality(0, "-1"), Verdict::Reached);
    EXPECT_EQ(workflow::JudgeQuality(55, "x"), Verdict::None);
    EXPECT_EQ(workflow::JudgeQuality(55, ""), Verdict::None);
}

TEST(Verdict, ScoresAreHeldAgainstTheLimitAtTheirOwnPrecision) {
    EXPECT_EQ(workflow::JudgeScore(0.33f, "0.97"), Verdict::Below);
    // 0.97f is a little above 0.97 and 0.97 as a double rounds to it: equal.
    EXPECT_EQ(workflow::JudgeScore(0.97f, "0.97"), Verdict::Reached);
    EXPECT_EQ(workflow::JudgeScore(std::nextafter(0.97f, 0.0f), "0.97"), Verdict::Below);
    EXPECT_EQ(workflow::JudgeScore(0.68f, "0.68"), Verdict::Reached);
    EXPECT_EQ(workflow::JudgeScore(1.0f, "0.68"), Verdict::Reached);
    EXPECT_EQ(workflow::JudgeScore(-0.5f, "0"), Verdict::Below);
    EXPECT_EQ(workflow::JudgeScore(std::numeric_limits<float>::quiet_NaN(), "0.5"), Verdict::Below);
    EXPECT_EQ(workflow::JudgeScore(std::numeric_limits<float>::infinity(), "0.5"), Verdict::Reached);
    EXPECT_EQ(workflow::JudgeScore(3e38f, "1e300"), Verdict::Below);
    EXPECT_EQ(workflow::JudgeScore(0.5f, "0.5x"), Verdict::None);
}

TEST(Verdict, EachShownLineIsJudgedAgainstItsOwnLimitAndNoOther) {
    using workflow::ShownResult;
    const auto judge = [](const ShownResult &r) { return workflow::JudgeShownResult(r, "55", "0.97", "0.68"); };
    EXPECT_EQ(judge(ShownResult{}), (workflow::LineVerdicts{Verdict::None, Verdict::None, Verdict::None}));
    EXPECT_EQ(judge(ShownResult{1, 54, 0.99f, 0.99f}),
              (workflow::LineVerdicts{Verdict::Below, Verdict::None, Verdict::None}));
    EXPECT_EQ(judge(ShownResult{2, 60, 0.33f, 0.1f}),
              (workflow::LineVerdicts{Verdict::Reached, Verdict::Below, Verdict::None}));
    EXPECT_EQ(judge(ShownResult{3, 60, 0.98f, 0.5f}),
              (workflow::LineVerdicts{Verdict::Reached, Verdict::Reached, Verdict::Below}));
    // Each limit is read for its own line: a bad match limit leaves the others.
    EXPECT_EQ(workflow::JudgeShownResult(ShownResult{3, 60, 0.98f, 0.5f}, "55", "?", "0.4"),
              (workflow::LineVerdicts{Verdict::Reached, Verdict::None, Verdict::Reached}));
}

TEST(Verdict, DescriptionNamesEachJudgedLineWithTheScreenReadersWords) {
    EXPECT_EQ(workflow::DescribeVerdicts({Verdict::None, Verdict::None, Verdict::None}), "");
    EXPECT_EQ(workflow::DescribeVerdicts({Verdict::Reached, Verdict::None, Verdict::None}), "图像质量达到门限");
    EXPECT_EQ(workflow::DescribeVerdicts({Verdict::Reached, Verdict::Below, Verdict::Reached}),
              "图像质量达到门限, 比对质量低于门限, 压缩质量达到门限");
    EXPECT_EQ(workflow::DescribeVerdicts({Verdict::None, Verdict::Below, Verdict::None}), "比对质量低于门限");
}

// The three-shot test keeps, for each shot text, the numbers it shows.
class ShownResults : public testing_support::FakeLibraries {
protected:
    void SetUp() override {
        FakeLibraries::SetUp();
        state().initialised = 1;
        std::lock_guard<std::mutex> g(fake().mutex);
        fake().qualities = {50, 70, 40, 80};
        fake().featureScores = {0.5f, 0.75f, 1.0f};
        fake().imageScores = {0.6f};
    }
    workflow::FormTexts &Form() { return dialog.Form(); }
};

TEST_F(ShownResults, FollowEveryPressAndTheLimitsReadWithIt) {
    using workflow::LineVerdicts;
    constexpr Verdict N = Verdict::None, B = Verdict::Below, R = Verdict::Reached;
    // Each press reads the limits from their controls with the rest of the form.
    dialog.controls[workflow::IDC_IMAGE_QUALITY_LIMIT] = "55";
    dialog.controls[workflow::IDC_MATCH_QUALITY_LIMIT] = "0.97";
    dialog.controls[workflow::IDC_COMPRESSION_QUALITY_LIMIT] = "0.68";
    EXPECT_EQ(workflow::JudgeForm(Form())[0], (LineVerdicts{N, N, N}));

    workflow::ThreeShotTest();  // shot 1, quality 50
    auto v = workflow::JudgeForm(Form());
    EXPECT_EQ(v[0], (LineVerdicts{B, N, N}));
    EXPECT_EQ(v[1], (LineVerdicts{N, N, N}));

    workflow::ThreeShotTest();  // shot 2, quality 70
    v = workflow::JudgeForm(Form());
    EXPECT_EQ(v[0], (LineVerdicts{B, N, N}));
    EXPECT_EQ(v[1], (LineVerdicts{R, N, N}));

    // The operator lowers the match limit before the third press; the press
    // reads it with the form.
    dialog.controls[workflow::IDC_MATCH_QUALITY_LIMIT] = "0.75";
    workflow::ThreeShotTest();  // shot 3, quality 40; mean 0.75; shot 2 best, compression 0.6
    v = workflow::JudgeForm(Form());
    EXPECT_EQ(v[0], (LineVerdicts{B, R, N}));
    EXPECT_EQ(v[1], (LineVerdicts{R, R, B}));
    EXPECT_EQ(v[2], (LineVerdicts{B, R, N}));

    // A limit that is not a number judges nothing on its lines.
    Form().compressionQualityLimit = "abc";
    EXPECT_EQ(workflow::JudgeForm(Form())[1], (LineVerdicts{R, R, N}));

    // The next cycle's first press clears the later shots' texts and verdicts.
    workflow::ThreeShotTest();  // shot 1, quality 80
    v = workflow::JudgeForm(Form());
    EXPECT_EQ(v[0], (LineVerdicts{R, N, N}));
    EXPECT_EQ(v[1], (LineVerdicts{N, N, N}));
    EXPECT_EQ(v[2], (LineVerdicts{N, N, N}));
}

TEST_F(ShownResults, APressBeforeInitialisationShowsAndJudgesNothing) {
    state().initialised = 0;
    workflow::ThreeShotTest();
    for (const auto &v : workflow::JudgeForm(Form()))
        EXPECT_EQ(v, (workflow::LineVerdicts{Verdict::None, Verdict::None, Verdict::None}));
}

}  // namespace
