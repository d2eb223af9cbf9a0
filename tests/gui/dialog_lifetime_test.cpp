// The real dialog closed while the preview worker hangs in a device call:
// the worker comes back after the dialog is gone and must not reach it.
// Built as its own program so that it also runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/gui/dialog_fixture.h"

namespace {

class DialogLifetime : public gui_testing::Dialog {
protected:
    void TearDown() override {
        Let();
        workflow::StopPreviewWorker(std::chrono::seconds(30));
        fakes::TheControl().onCall = nullptr;
        gui_testing::Dialog::TearDown();
        // Release left the libraries loaded for the hung worker; it is gone now.
        if (leftLoaded) components::UnloadComponents();
    }
    bool leftLoaded = false;
    // The worker's second LIVESCAN_BeginCapture hangs until Let().
    void HangSecondBeginCapture() {
        const auto gui = std::this_thread::get_id();
        fakes::TheControl().onCall = [this, gui](const std::string &name) {
            if (name != "LIVESCAN_BeginCapture" || std::this_thread::get_id() == gui) return;
            std::unique_lock<std::mutex> lock(mutex_);
            if (++calls_ < 2) return;
            hanging_ = true;
            changed_.notify_all();
            changed_.wait_for(lock, std::chrono::seconds(30), [this] { return let_; });
        };
    }
    bool Hanging() {
        std::lock_guard<std::mutex> lock(mutex_);
        return hanging_;
    }
    void Let() {
        std::lock_guard<std::mutex> lock(mutex_);
        let_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int calls_ = 0;
    bool hanging_ = false;
    bool let_ = false;
};

TEST_F(DialogLifetime, WorkerBackFromAHungDeviceAfterTheDialogIsGoneLeavesItAlone) {
    HangSecondBeginCapture();
    Open();
    QTest::mouseClick(Item<QPushButton>(1001), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([this] { return Hanging(); }));

    // Esc: release gives up on the hung worker after its limit, the dialog
    // ends and is destroyed while the worker is still inside the device.
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    ASSERT_TRUE(workflow::testState.previewThread.Running());
    leftLoaded = true;
    dlg.reset();
    QApplication::processEvents();

    // The device answers: the worker ends its pass and leaves, touching no
    // dialog (ASan and TSan see to the rest).
    Let();
    ASSERT_TRUE(workflow::testState.previewThread.Join(std::chrono::seconds(10)));
    QApplication::processEvents();
    EXPECT_EQ(fakes::TheControl().Count("LIVESCAN_EndCapture"), 2);
    EXPECT_EQ(fakes::TheControl().Count("LIVESCAN_Close"), 1);
}

}  // namespace
