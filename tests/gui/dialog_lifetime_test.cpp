// The real dialog while the preview worker hangs in a device call: a press
// gives up on the worker and the dialog goes on answering; the exit button
// and Esc end the dialog; the worker comes back after the dialog is gone and
// must not reach it.
// Built as its own program so that it also runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <thread>

#include "tests/gui/dialog_fixture.h"
#include "tests/support/hanging_call.h"

namespace {

class DialogLifetime : public gui_testing::Dialog {
protected:
    void TearDown() override {
        hang.Release();
        workflow::StopPreviewWorker(std::chrono::seconds(30));
        fakes::TheControl().onCall = nullptr;
        gui_testing::Dialog::TearDown();
        // Release left the libraries loaded for the hung worker; it is gone now.
        if (leftLoaded) components::UnloadComponents();
    }
    bool leftLoaded = false;
    // The worker's second LIVESCAN_BeginCapture hangs until released.
    testing_support::HangingCall hang{"LIVESCAN_BeginCapture", 2};
};

TEST_F(DialogLifetime, WorkerBackFromAHungDeviceAfterTheDialogIsGoneLeavesItAlone) {
    hang.Install(fakes::TheControl(), std::this_thread::get_id());
    Open();
    QTest::mouseClick(Item<QPushButton>(1001), Qt::LeftButton);
    ASSERT_TRUE(hang.WaitUntilHanging());

    // Esc: release gives up on the hung worker after its limit, the dialog
    // ends and is destroyed while the worker is still inside the device.
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    ASSERT_TRUE(workflow::testState.previewThread.Running());
    leftLoaded = true;
    dlg.reset();
    QApplication::processEvents();

    // The device answers: the worker ends its pass and leaves, touching no
    // dialog (ASan and TSan see to the rest).
    hang.Release();
    ASSERT_TRUE(workflow::testState.previewThread.Join(std::chrono::seconds(10)));
    QApplication::processEvents();
    EXPECT_EQ(fakes::TheControl().Count("LIVESCAN_EndCapture"), 2);
    EXPECT_EQ(fakes::TheControl().Count("LIVESCAN_Close"), 1);
}

// A press of 初始化采集器 while the worker hangs gives up on it after the
// worker-exit limit and says the device does not answer; the dialog then
// answers the next press (a shot, taken on its own thread) as ever. The exit
// button, pressed while the worker is still inside the device, ends the
// dialog and leaves the libraries loaded for the worker's sake.
TEST_F(DialogLifetime, PressesDuringAHungBeginCaptureAreAnsweredAndExitStillEnds) {
    hang.Install(fakes::TheControl(), std::this_thread::get_id());
    Open();
    QTest::mouseClick(Item<QPushButton>(1001), Qt::LeftButton);
    ASSERT_TRUE(hang.WaitUntilHanging());

    QTest::mouseClick(Item<QPushButton>(1001), Qt::LeftButton);
    EXPECT_EQ(Text(1000), QString::fromUtf8(workflow::kDeviceNotAnswering));
    EXPECT_EQ(fakes::TheControl().Count("LIVESCAN_Init"), 1);  // the device was left alone
    QTest::mouseClick(Item<QPushButton>(1004), Qt::LeftButton);
    EXPECT_TRUE(Text(1010).startsWith(QStringLiteral("图像质量:"))) << Text(1010).toStdString();
    EXPECT_TRUE(workflow::testState.previewThread.Running());

    QTest::mouseClick(Item<QPushButton>(1), Qt::LeftButton);
    EXPECT_FALSE(dlg->isVisible());
    leftLoaded = true;
    EXPECT_EQ(fakes::TheControl().Count("FP_End"), 1);
    EXPECT_EQ(fakes::TheControl().Count("LIVESCAN_Close"), 1);
    EXPECT_EQ(fakes::TheControl().Count("unload:ID_FprCap"), 0);  // the worker's code is still running
    dlg.reset();

    hang.Release();
    ASSERT_TRUE(workflow::testState.previewThread.Join(std::chrono::seconds(10)));
    QApplication::processEvents();
}

}  // namespace
