/*
 * Tests the three-shot button, workflow::ThreeShotTest, against the fake libraries with no preview
 * worker running. Each press takes one shot; the third press of a cycle also runs the three
 * feature matches, compression, decompression and the image match. Tests script qualities and
 * scores in the fake, press a given number of times, then check the call order, the buffers passed
 * as arguments, the per-shot texts and the averaged match. State such as shotCount, bestShot and
 * the shot buffers carries over between presses, so the order of presses matters.
 */
#include <gtest/gtest.h>

#include "tests/support/fake_libraries.h"

using namespace testing_support;

namespace {

class ThreeShot : public FakeLibraries {
protected:
    // Marks the state initialised directly instead of calling DeviceInitialisation, so no worker
    // thread is started and the log holds only the presses' calls.
    void SetUp() override {
        FakeLibraries::SetUp();
        // Initialised, with no preview worker in the way of the call log.
        state().initialised = 1;
    }
    // Replaces the fake's queue of quality scores under its mutex, since the fake reads that queue
    // while it answers calls.
    void Qualities(std::deque<int> q) {
        std::lock_guard<std::mutex> g(fake().mutex);
        fake().qualities = std::move(q);
    }
    void Press(int times) {
        for (int i = 0; i < times; ++i) workflow::ThreeShotTest();
    }
    // Returns the argument at index of the first logged call to entry, or 0 when entry was never
    // called. at() throws if that call had fewer arguments.
    std::intptr_t Arg(const std::string &entry, int index) {
        for (const auto &c : fake().Log())
            if (c.name == entry) return c.args.at(index);
        return 0;
    }
    // Turns a buffer pointer into the integer form in which the fake logs arguments.
    static std::intptr_t Address(const void *p) { return reinterpret_cast<std::intptr_t>(p); }
};

// best is the zero-based index of the shot expected to win; PrintTo shows it one-based.
struct BestShotCase {
    int q1, q2, q3;
    int best;
};

void PrintTo(const BestShotCase &c, std::ostream *os) {
    *os << "qualities " << c.q1 << "/" << c.q2 << "/" << c.q3 << ", best shot " << c.best + 1;
}

class BestShot : public ThreeShot, public ::testing::WithParamInterface<BestShotCase> {};

TEST_P(BestShot, HighestQualityWinsAndEarlierShotKeepsTies) {
    const auto c = GetParam();
    Qualities({c.q1, c.q2, c.q3});
    {
        std::lock_guard<std::mutex> g(fake().mutex);
        // The three match scores average to 0.75, which appears under every shot. The single image
        // score, 0.5, is the compression line shown only under the best shot.
        fake().featureScores = {0.5f, 0.75f, 1.0f};
        fake().imageScores = {0.5f};
    }
    Press(3);
    EXPECT_EQ(state().bestShot, c.best);
    // The best shot's image is the compression input (argument 3) and compressedData its output
    // (argument 5). The decompressed image is then matched against the best shot's feature record.
    EXPECT_EQ(Arg("FP_Compress", 3), Address(state().shotImage[c.best]));
    EXPECT_EQ(Arg("FP_Compress", 5), Address(state().compressedData));
    EXPECT_EQ(Arg("FP_Decompress", 0), Address(state().compressedData));
    EXPECT_EQ(Arg("FP_Decompress", 1), Address(state().decompressedImage));
    EXPECT_EQ(Arg("FP_ImageMatch", 0), Address(state().decompressedImage));
    EXPECT_EQ(Arg("FP_ImageMatch", 1), Address(state().feature[c.best]));
    const int q[3] = {c.q1, c.q2, c.q3};
    for (int shot = 0; shot < 3; ++shot) {
        std::string expected = "图像质量:" + std::to_string(q[shot]) + "\r\n比对质量:0.75";
        if (shot == c.best) expected += "\r\n压缩质量:0.50";
        EXPECT_EQ(dialog.controls[workflow::IDC_SHOT1_TEXT + shot], expected) << "shot " << shot + 1;
    }
    EXPECT_FLOAT_EQ(state().averageMatch, 0.75f);
}

// Ties keep the earlier shot: 60/60/60 picks index 0, 50/70/70 picks 1 and 70/50/70 picks 0.
INSTANTIATE_TEST_SUITE_P(Qualities, BestShot,
                         ::testing::Values(BestShotCase{60, 60, 60, 0}, BestShotCase{50, 70, 70, 1},
                                           BestShotCase{70, 50, 70, 0}, BestShotCase{50, 60, 70, 2},
                                           BestShotCase{200, 255, 100, 1}),
                         [](const auto &info) {
                             const auto &c = info.param;
                             return "Q" + std::to_string(c.q1) + "_" + std::to_string(c.q2) + "_" +
                                    std::to_string(c.q3) + "_Best" + std::to_string(c.best + 1);
                         });

// Each shot is BeginCapture, raw read, quality, extract. Shots 1 and 2 then end their capture.
// Shot 3 keeps it open through the matches and compression, and EndCapture comes last.
TEST_F(ThreeShot, CallsFollowTheCycleOrder) {
    Press(3);
    std::vector<std::string> names;
    for (const auto &n : fake().Names())
        if (n.rfind("unload:", 0) != 0) names.push_back(n);
    const std::vector<std::string> shot = {"LIVESCAN_BeginCapture", "LIVESCAN_GetFPRawData", "FP_GetQualityScore",
                                           "FP_FeatureExtract"};
    std::vector<std::string> expected;
    for (int i = 0; i < 3; ++i) {
        expected.insert(expected.end(), shot.begin(), shot.end());
        if (i < 2) expected.push_back("LIVESCAN_EndCapture");
    }
    for (const char *n : {"FP_FeatureMatch", "FP_FeatureMatch", "FP_FeatureMatch", "FP_Compress", "FP_Decompress",
                          "FP_ImageMatch", "LIVESCAN_EndCapture"})
        expected.push_back(n);
    EXPECT_EQ(names, expected);
    // Pairs 1-2, 1-3, 2-3; the record of each shot feeds the matches.
    std::vector<std::pair<std::intptr_t, std::intptr_t>> pairs;
    for (const auto &c : fake().Log())
        if (c.name == "FP_FeatureMatch") pairs.emplace_back(c.args[0], c.args[1]);
    // Maps a shot index to the logged address of that shot's feature record.
    const auto f = [this](int i) { return Address(state().feature[i]); };
    EXPECT_EQ(pairs, (std::vector<std::pair<std::intptr_t, std::intptr_t>>{{f(0), f(1)}, {f(0), f(2)}, {f(1), f(2)}}));
    for (const auto &c : fake().Log()) {
        if (c.name == "FP_FeatureExtract") {
            EXPECT_EQ(c.args[0], 7);
            EXPECT_EQ(c.args[1], 99);
        }
        if (c.name == "FP_Compress") {
            EXPECT_EQ(std::vector<std::intptr_t>(c.args.begin(), c.args.begin() + 3), (std::vector<std::intptr_t>{7, 1, 99}));
            EXPECT_EQ(c.args[4], 5);
            EXPECT_EQ(c.args[6], Arg("FP_Decompress", 2));  // one text buffer for both
        }
        // As in preview, only the raw read holds the lock during shots.
        EXPECT_EQ(c.lockHeld, c.name == "LIVESCAN_GetFPRawData") << c.name;
    }
}

TEST_F(ThreeShot, AverageIsComputedInDoublePrecisionInTheStatedOrder) {
    // Values whose double-precision mean, stored once as a float, differs
    // from the mean taken in float arithmetic (0.600000024 against 0.599999964).
    const float m12 = 0.1f, m13 = 0.7f, m23 = 1.0f;
    // The sum is taken in double in the order m13, m12, m23 and converted to float once, after the
    // division.
    const float expected =
        static_cast<float>((static_cast<double>(m13) + static_cast<double>(m12) + static_cast<double>(m23)) / 3.0);
    volatile float floatSum = m13 + m12;  // volatile: no wider intermediate
    floatSum = floatSum + m23;
    // Guards the premise: if both ways gave the same float, the test could not tell them apart.
    ASSERT_NE(expected, floatSum / 3.0f) << "the case no longer tells the two apart";
    {
        std::lock_guard<std::mutex> g(fake().mutex);
        fake().featureScores = {m12, m13, m23};
    }
    Press(3);
    EXPECT_EQ(state().averageMatch, expected);
    // All three qualities are the fake's 60, so the tie leaves shot 1 best and its text carries
    // the compression line. The mean shows as 0.60.
    EXPECT_EQ(dialog.controls[workflow::IDC_SHOT1_TEXT], "图像质量:60\r\n比对质量:0.60\r\n压缩质量:0.80");
}

TEST_F(ThreeShot, FirstPressFillsWithLightGrayAndClearsLaterTexts) {
    Press(3);  // an earlier cycle left texts under every pane
    ASSERT_FALSE(dialog.controls[workflow::IDC_SHOT3_TEXT].empty());
    // With the fill turned off, each shot buffer keeps only what the press itself wrote into it
    // before the read.
    fake().fillRawImage = false;  // this read leaves its buffer untouched
    Press(1);
    for (int shot = 0; shot < 3; ++shot) {
        // All three shot buffers must hold light gray 240 in every byte after the first press of a
        // new cycle, not the images of the previous cycle.
        EXPECT_EQ(std::vector<std::uint8_t>(state().shotImage[shot], state().shotImage[shot] + IMAGE_BYTES),
                  std::vector<std::uint8_t>(IMAGE_BYTES, 240));
        // The shot panes are not consecutive: shots 1, 2 and 3 use offsets 0, 2 and 3 from
        // IDC_SHOT1_PANE.
        EXPECT_EQ(dialog.Pane(workflow::IDC_SHOT1_PANE + (shot == 0 ? 0 : shot + 1)).LastImage(),
                  std::vector<std::uint8_t>(IMAGE_BYTES, 240));
    }
    EXPECT_EQ(dialog.controls[workflow::IDC_SHOT1_TEXT], "图像质量:60");
    EXPECT_EQ(dialog.controls[workflow::IDC_SHOT2_TEXT], "");
    EXPECT_EQ(dialog.controls[workflow::IDC_SHOT3_TEXT], "");
}

// A press before initialisation only sets the status line: no library call is made and the shot is
// not counted.
TEST_F(ThreeShot, PressBeforeInitialisationChangesNothing) {
    state().initialised = 0;
    Press(1);
    EXPECT_EQ(dialog.controls[workflow::IDC_STATUS], "请先初始化!");
    EXPECT_TRUE(fake().Log().empty());
    EXPECT_EQ(state().shotCount, 0);
    state().initialised = 1;
    Press(1);
    EXPECT_EQ(state().shotCount, 1);
}

TEST_F(ThreeShot, InitialisationInMidCycleDoesNotRestartIt) {
    Press(1);
    // The scripted BeginCapture failure makes the worker started by the initialisation end, so
    // that Join below returns.
    fake().ScriptResultFrom("LIVESCAN_BeginCapture", 1, -1);  // keep the worker from running
    workflow::DeviceInitialisation();
    state().previewThread.Join();
    Press(1);
    // Initialising between presses keeps the count at 1, so the next press is shot 2.
    EXPECT_EQ(state().shotCount, 2);
    EXPECT_EQ(dialog.controls[workflow::IDC_SHOT2_TEXT], "图像质量:60");
}

TEST_F(ThreeShot, ThirdPressShowsShotThreeQualityBeforeTheResults) {
    Qualities({10, 20, 30});
    Press(3);
    // Refreshes of the third press: the quality text first, then the results.
    ASSERT_GE(dialog.refreshes.size(), 2u);
    // The second-to-last refresh comes from the third press before its results: shot 3 already
    // shows its quality and shot 2 keeps its own.
    const auto &before = dialog.refreshes[dialog.refreshes.size() - 2];
    EXPECT_EQ(before[2], "图像质量:30");
    EXPECT_EQ(before[1], "图像质量:20");
    // The last refresh has the compression line in the third text slot.
    EXPECT_NE(dialog.refreshes.back()[2].find("压缩质量"), std::string::npos);
}

TEST_F(ThreeShot, StatusLineIsLeftAloneAfterInitialisation) {
    // A press after initialisation must not overwrite the status text, whatever it holds.
    dialog.controls[workflow::IDC_STATUS] = "operator's own note";
    Press(3);
    EXPECT_EQ(dialog.controls[workflow::IDC_STATUS], "operator's own note");
}

}  // namespace
