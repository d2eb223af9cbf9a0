// How the preview worker is stopped and waited for, whichever action does it,
// when the device hangs or fails; and that a worker never reaches the dialog
// once release has begun.
#include <gtest/gtest.h>

#include <thread>

#include "tests/support/environment.h"
#include "tests/support/fake_libraries.h"
#include "tests/support/hanging_call.h"

using namespace testing_support;

namespace {

class WorkerLifetime : public FakeLibraries {
protected:
    void TearDown() override {
        hang.Release();
        workflow::StopPreviewWorker(std::chrono::seconds(30));
        fake().onCall = nullptr;
        FakeLibraries::TearDown();
        // Release left the libraries loaded for the hung worker; it is gone now.
        if (leftLoaded) components::UnloadComponents();
    }
    bool leftLoaded = false;
    HangingCall hang{"LIVESCAN_BeginCapture", 2};
};

TEST_F(WorkerLifetime, PressWhileTheWorkerHangsInTheDeviceLeavesTheDeviceAlone) {
    hang.Install(fake(), std::this_thread::get_id());
    workflow::DeviceInitialisation();
    ASSERT_TRUE(hang.WaitUntilHanging());

    workflow::DeviceInitialisation();
    EXPECT_EQ(dialog.Form().status, workflow::kDeviceNotAnswering);
    EXPECT_EQ(dialog.controls[workflow::IDC_STATUS], "采集器无响应!");
    // The press gave up within the limit and made no device call.
    EXPECT_EQ(fake().Count("LIVESCAN_GetDesc"), 1);
    EXPECT_EQ(fake().Count("LIVESCAN_Init"), 1);
    EXPECT_EQ(WorkersStarted(), 1);

    // Once the device answers, the worker ends its pass and leaves, and the
    // next press opens the device again and starts a new worker.
    hang.Release();
    ASSERT_TRUE(state().previewThread.Join(std::chrono::seconds(10)));
    EXPECT_EQ(fake().Count("LIVESCAN_EndCapture"), 2);
    workflow::DeviceInitialisation();
    EXPECT_EQ(dialog.Form().status.rfind("设备信息:", 0), 0u) << dialog.Form().status;
    EXPECT_EQ(fake().Count("LIVESCAN_Init"), 2);
    EXPECT_EQ(WorkersStarted(), 2);
}

TEST_F(WorkerLifetime, WorkerBackFromAHungCallAfterReleaseNeverTouchesTheDialog) {
    hang.Install(fake(), std::this_thread::get_id());
    workflow::DeviceInitialisation();
    ASSERT_TRUE(hang.WaitUntilHanging());
    const int frames = dialog.Pane(workflow::IDC_PREVIEW_PANE).Frames();
    const auto edits = dialog.Edit().Operations().size();
    ASSERT_EQ(frames, 1);

    workflow::ReleaseComponents(false);  // gives up on the worker after the limit
    ASSERT_TRUE(state().previewThread.Running());
    leftLoaded = true;
    EXPECT_EQ(fake().Count("unload:ID_FprCap"), 0);  // its code is still running

    hang.Release();
    ASSERT_TRUE(state().previewThread.Join(std::chrono::seconds(10)));
    // The worker finished its pass against the device but drew nothing.
    EXPECT_EQ(fake().Count("LIVESCAN_EndCapture"), 2);
    EXPECT_EQ(dialog.Pane(workflow::IDC_PREVIEW_PANE).Frames(), frames);
    EXPECT_EQ(dialog.Edit().Operations().size(), edits);
}

// Our real scanner behind the workflow: a preview that failed at a frame
// leaves its pass open, and the next press must still open the device.
class RealScanner : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::SetEnv("PYRANA_SCANNER_FPS", "0");
        testing_support::SetEnv("PYRANA_SCANNER_SEQUENCE", "pressed");
        testing_support::SetEnv("PYRANA_SCANNER_FAULTS", "GetFPRawData@5=-7");
        workflow::testState.Reset();
        workflow::testState.mainDialog = &dialog;
        platform::SetModuleDirectory(PYRANA_BIN_DIR);
        components::BindComponents();
        ASSERT_NE(components::captureLibrary.module, nullptr);
    }
    void TearDown() override {
        workflow::ReleaseComponents(false);
        platform::SetModuleDirectory("");
        testing_support::UnsetEnv("PYRANA_SCANNER_FAULTS");
        testing_support::UnsetEnv("PYRANA_SCANNER_SEQUENCE");
        testing_support::UnsetEnv("PYRANA_SCANNER_FPS");
    }
    HeadlessDialog dialog;
};

TEST_F(RealScanner, PressAfterAFailedPreviewRestartsIt) {
    workflow::DeviceInitialisation();
    ASSERT_EQ(dialog.Form().status.rfind("设备信息:", 0), 0u) << dialog.Form().status;
    // The fifth frame fails; the worker leaves without ending its pass.
    ASSERT_TRUE(workflow::testState.previewThread.Join(std::chrono::seconds(20)));
    EXPECT_EQ(dialog.Pane(workflow::IDC_PREVIEW_PANE).Frames(), 4);

    workflow::DeviceInitialisation();
    EXPECT_EQ(dialog.Form().status.rfind("设备信息:", 0), 0u) << dialog.Form().status;
    // The new preview runs (the fault was the fifth call only).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (dialog.Pane(workflow::IDC_PREVIEW_PANE).Frames() < 10 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GE(dialog.Pane(workflow::IDC_PREVIEW_PANE).Frames(), 10);
    EXPECT_TRUE(workflow::testState.previewThread.Running());
    // And a shot taken beside it works.
    workflow::ThreeShotTest();
    EXPECT_EQ(dialog.Form().shotText[0].rfind("图像质量:", 0), 0u) << dialog.Form().shotText[0];
}

// Our real scanner with a scripted hang: the worker's second BeginCapture
// stops answering (for far longer than the test runs). A press gives up on
// the worker, a shot is taken beside it, and release closes the device,
// which lets the hung call go, so the worker leaves.
class RealScannerHang : public RealScanner {
protected:
    void SetUp() override {
        RealScanner::SetUp();
        testing_support::SetEnv("PYRANA_SCANNER_FAULTS", "BeginCapture@2=hang:600000");
    }
};

TEST_F(RealScannerHang, PressGivesUpOnTheHungWorkerAndReleaseLetsItGo) {
    workflow::DeviceInitialisation();
    ASSERT_EQ(dialog.Form().status.rfind("设备信息:", 0), 0u) << dialog.Form().status;
    // One frame, then the worker is a few instructions from its hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (dialog.Pane(workflow::IDC_PREVIEW_PANE).Frames() < 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_EQ(dialog.Pane(workflow::IDC_PREVIEW_PANE).Frames(), 1);

    workflow::DeviceInitialisation();
    EXPECT_EQ(dialog.Form().status, workflow::kDeviceNotAnswering);
    workflow::ThreeShotTest();
    EXPECT_EQ(dialog.Form().shotText[0].rfind("图像质量:", 0), 0u) << dialog.Form().shotText[0];
    ASSERT_TRUE(workflow::testState.previewThread.Running());

    // Release gives up on the worker too, then closes the device: the hung
    // call comes back (to a closed device) and the worker leaves.
    workflow::ReleaseComponents(false);
    ASSERT_TRUE(workflow::testState.previewThread.Join(std::chrono::seconds(60)));
    EXPECT_EQ(dialog.Pane(workflow::IDC_PREVIEW_PANE).Frames(), 1);
    components::UnloadComponents();  // left loaded for the worker's sake
}

}  // namespace
