/*
 * Tests the preview worker against the fake libraries. Each test scripts the fake's return codes
 * and quality scores, runs the worker on the test thread, and then checks three things: the
 * recorded call log, the frames drawn in the preview pane and the operations on the quality edit
 * box. A scripted failure at a chosen pass and entry point ends the worker's loop, so the pass
 * count each test expects follows from where that failure is placed. The call log also records
 * whether the device lock was held, and the tests compare that for each call.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/support/fake_libraries.h"

using namespace testing_support;

namespace {

class Preview : public FakeLibraries {
protected:
    // Runs the worker on this thread until it ends.
    void RunWorker() {
        // Clears the stop flag first so that a value left by an earlier step cannot end the loop
        // before its first pass.
        state().stopRequest = 0;
        workflow::PreviewWorker(nullptr);
    }
    // Lists the call names from the fake's log without the library unload entries, so comparisons
    // see only what the worker itself called.
    std::vector<std::string> WorkerCalls() {
        std::vector<std::string> names;
        // rfind at position 0 returns 0 only when the name starts with the prefix, so this keeps
        // every name that does not begin with "unload:".
        for (const auto &n : fake().Names())
            if (n.rfind("unload:", 0) != 0) names.push_back(n);
        return names;
    }
    RecordingPane &PreviewPane() { return dialog.Pane(workflow::IDC_PREVIEW_PANE); }
};

// One scripted failure: the entry point that fails on the second pass, the code it returns, and
// what the pane and the text must show afterwards.
struct FailureCase {
    const char *name;
    const char *entry;
    int code;
    int framesDrawn;          // frames in the preview pane when the worker ended
    const char *qualityText;  // text of 1009 at the end
};

void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.entry << " fails with " << c.code; }

// Each failure case runs twice: once with the error-info entry point resolved and once with a
// library bound without it.
class PreviewFailures : public Preview, public ::testing::WithParamInterface<std::tuple<FailureCase, bool>> {};

TEST_P(PreviewFailures, EndTheWorkerAtTheRightPoint) {
    const auto &[c, errorInfoResolved] = GetParam();
    if (!errorInfoResolved) {
        // Unbinds the full fake and binds the "partial" one, so the worker has to end without
        // being able to query the error info.
        workflow::ReleaseComponents(false);
        Bind("partial");  // lacks LIVESCAN_GetErrorInfo
    }
    // Pass 1 goes through; pass 2 fails at the scripted entry point.
    fake().ScriptResult(c.entry, 2, c.code);
    {
        std::lock_guard<std::mutex> g(fake().mutex);
        // Pass 1 scores 42 and pass 2 scores 43. A BeginCapture or raw-read failure on pass 2
        // comes before its score, leaving 42 and one frame. An EndCapture failure comes after,
        // giving 43 and two frames.
        fake().qualities = {42, 43};
    }
    RunWorker();

    EXPECT_EQ(PreviewPane().Frames(), c.framesDrawn);
    EXPECT_EQ(dialog.Edit().GetWindowText(), c.qualityText);
    const auto calls = WorkerCalls();
    if (errorInfoResolved) {
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), "LIVESCAN_GetErrorInfo");
        // The error query receives the failing code as its first argument.
        EXPECT_EQ(fake().Log().back().args[0], c.code);
    } else {
        EXPECT_EQ(fake().Count("LIVESCAN_GetErrorInfo"), 0);
        EXPECT_EQ(calls.back(), c.entry);
    }
    // Two calls to the failing entry show that the worker stops at its first failure and does not
    // retry it.
    EXPECT_EQ(fake().Count(c.entry), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, PreviewFailures,
    ::testing::Combine(::testing::Values(FailureCase{"BeginCapture", "LIVESCAN_BeginCapture", -4, 1, "图像质量:42"},
                                         FailureCase{"GetFPRawData", "LIVESCAN_GetFPRawData", -5, 1, "图像质量:42"},
                                         FailureCase{"EndCapture", "LIVESCAN_EndCapture", 0, 2, "图像质量:43"}),
                       ::testing::Bool()),
    [](const auto &info) {
        // Joins the case name with the error-info flag, e.g. "EndCapture_WithErrorInfo".
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_WithErrorInfo" : "_NoErrorInfo");
    });

TEST_F(Preview, PassOrderAndLockAreAsTheDeviceExpects) {
    // BeginCapture fails on its second call, so exactly one full pass runs before the error query.
    fake().ScriptResult("LIVESCAN_BeginCapture", 2, -1);
    RunWorker();
    EXPECT_EQ(WorkerCalls(), (std::vector<std::string>{"LIVESCAN_BeginCapture", "LIVESCAN_GetFPRawData",
                                                       "FP_GetQualityScore", "LIVESCAN_EndCapture",
                                                       "LIVESCAN_BeginCapture", "LIVESCAN_GetErrorInfo"}));
    // Only the raw-data read runs under the lock; every other call, including the error query,
    // runs without it.
    for (const auto &call : fake().Log()) EXPECT_EQ(call.lockHeld, call.name == "LIVESCAN_GetFPRawData") << call.name;
    // The pane got the frame upright, stretched over its whole client area.
    EXPECT_EQ(PreviewPane().LastImage(), fakes::DefaultImage(0));
    const auto d = PreviewPane().LastDestination();
    EXPECT_EQ(d.Width(), 308);
    EXPECT_EQ(d.Height(), 390);
    // The text is replaced, then scrolled to its last line.
    EXPECT_EQ(dialog.Edit().Operations(),
              (std::vector<std::string>{"HideCaret", "SetWindowText:图像质量:60", "LineScroll:0,1"}));
}

// Calls the worker directly because RunWorker would clear the stop flag set here.
TEST_F(Preview, StopBeforeTheFirstPassMeansNoDeviceCall) {
    state().stopRequest = 1;
    workflow::PreviewWorker(nullptr);
    EXPECT_TRUE(WorkerCalls().empty());
}

TEST_F(Preview, StopSetMidPassIsSeenAfterThatPassEnds) {
    // The stop arrives while the pass is reading its image.
    fake().onCall = [this](const std::string &name) {
        // The stop is set inside the raw read, yet the pass still scores and ends its capture: the
        // flag is checked only between passes.
        if (name == "LIVESCAN_GetFPRawData") state().stopRequest = 1;
    };
    workflow::PreviewWorker(nullptr);
    EXPECT_EQ(WorkerCalls(), (std::vector<std::string>{"LIVESCAN_BeginCapture", "LIVESCAN_GetFPRawData",
                                                       "FP_GetQualityScore", "LIVESCAN_EndCapture"}));
    EXPECT_EQ(PreviewPane().Frames(), 1);
    EXPECT_EQ(dialog.Edit().GetWindowText(), "图像质量:60");
}

TEST_F(Preview, TextIsReplacedOnEveryPass) {
    {
        std::lock_guard<std::mutex> g(fake().mutex);
        // Three scores for three passes; BeginCapture fails on pass 4, so the text must end with
        // the last score, 255.
        fake().qualities = {1, 22, 255};
    }
    fake().ScriptResult("LIVESCAN_BeginCapture", 4, -1);
    RunWorker();
    EXPECT_EQ(dialog.Edit().GetWindowText(), "图像质量:255");
    EXPECT_EQ(PreviewPane().Frames(), 3);
}

// Threaded: the worker runs beside capture presses on this thread.
TEST_F(Preview, WorkerAndCapturePressesShareTheDeviceSafely) {
    // Starts the real worker thread and waits for five passes, so the presses below compete with
    // it for the device.
    InitialiseAndWaitForPasses(5);
    for (int i = 0; i < 6; ++i) workflow::ThreeShotTest();
    EXPECT_TRUE(workflow::StopPreviewWorker(std::chrono::seconds(5)));
    // Six presses make two full three-shot cycles, which brings the shot count back to zero.
    EXPECT_EQ(state().shotCount, 0);
    for (const auto &call : fake().Log()) {
        if (call.name == "LIVESCAN_GetFPRawData") {
            EXPECT_TRUE(call.lockHeld);
        }
    }
}

TEST_F(Preview, TenThousandPassesWithAZeroLatencyDevice) {
    // EndCapture fails on pass 10000, after that pass has drawn, so 10000 frames appear and a
    // single error query follows.
    fake().ScriptResult("LIVESCAN_EndCapture", 10000, -1);
    RunWorker();
    EXPECT_EQ(PreviewPane().Frames(), 10000);
    EXPECT_EQ(fake().Count("LIVESCAN_GetErrorInfo"), 1);
}

}  // namespace
