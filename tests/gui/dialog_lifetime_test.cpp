// The real dialog closed while the preview worker hangs in a device call:
// the worker comes back after the dialog is gone and must not reach it.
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

}  // namespace
