// The real main dialog on the scriptable fake libraries, shared by the GUI
// tests of the dialog.
#pragma once

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/module.h"
#include "platform/worker_thread.h"
#include "res/resources.h"
#include "tests/gui/dialog_items.h"
#include "tests/fakes/fake_control.h"
#include "tests/support/fake_libraries.h"
#include "ui/qt/pyrana_demo_dlg.h"
#include "workflow/actions.h"

namespace gui_testing {

// The widget of one template row: by id, or for the id-less rows by the
// accessible name the template gives them.
inline QWidget *FindControl(const platform::CDialog &dialog, const platform::ControlTemplate &c) {
    if (c.id != platform::IDC_STATIC) return dialog.GetDlgItem(c.id);
    const QString name = QString::fromUtf8(c.accessibleName);
    for (QWidget *child : dialog.findChildren<QWidget *>())
        if (child->accessibleName() == name) return child;
    return nullptr;
}

// The real dialog on the fake libraries.
class Dialog : public ::testing::Test {
protected:
    void SetUp() override {
        fakes::TheControl().Reset();
        fakes::TheControl().lockHeld = [] { return workflow::testState.deviceLock.HeldByCurrentThread(); };
        workflow::testState.Reset();
        platform::SetModuleDirectory(testing_support::FakesFolder("complete"));
        res::SetString(res::IDS_ABOUTBOX, "关于 Pyrana Demo(&A)...");
    }
    void TearDown() override {
        dlg.reset();
        platform::SetMessageBoxHook(nullptr);
        platform::SetSleepHook(nullptr);
        platform::SetModuleDirectory("");
    }
    CPyranaDemoDlg &Open() {
        dlg = std::make_unique<CPyranaDemoDlg>();
        dlg->Create();
        dlg->show();
        dlg->activateWindow();
        QApplication::processEvents();
        return *dlg;
    }
    template <typename T>
    T *Item(int id) {
        return DialogItem<T>(*dlg, id);
    }
    QString Text(int id) { return DialogText(*dlg, id); }
    // Waits for a condition while the GUI thread keeps running.
    template <typename F>
    bool WaitFor(F condition, int ms = 10000) {
        return WaitWhileGuiRuns(condition, ms);
    }
    std::vector<std::string> CloseOrder() {
        std::vector<std::string> names;
        for (const auto &c : fakes::TheControl().Log())
            if (c.name == "FP_End" || c.name == "LIVESCAN_Close" || c.name == "LIVESCAN_EndCapture" ||
                c.name == "LIVESCAN_GetErrorInfo")
                names.push_back(c.name);
        return names;
    }
    void ExpectWorkerGoneBeforeClose() {
        const auto names = CloseOrder();
        ASSERT_GE(names.size(), 2u);
        EXPECT_EQ(names[names.size() - 2], "FP_End");
        EXPECT_EQ(names.back(), "LIVESCAN_Close");
        EXPECT_EQ(fakes::TheControl().Count("FP_End"), 1);
        EXPECT_EQ(fakes::TheControl().Count("LIVESCAN_Close"), 1);
        EXPECT_FALSE(workflow::testState.previewThread.Running());
    }
    std::unique_ptr<CPyranaDemoDlg> dlg;
};

}  // namespace gui_testing
