// The dialog's controls read by id, and waiting for a condition while the
// GUI thread keeps running: shared by the dialog fixtures.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QTest>

#include <chrono>

#include "ui/qt/pyrana_demo_dlg.h"

namespace gui_testing {

template <typename T>
T *DialogItem(CPyranaDemoDlg &dlg, int id) {
    return qobject_cast<T *>(dlg.GetDlgItem(id));
}

// The text of a label or an edit control; empty for anything else.
inline QString DialogText(CPyranaDemoDlg &dlg, int id) {
    if (auto *l = DialogItem<QLabel>(dlg, id)) return l->text();
    if (auto *e = DialogItem<QLineEdit>(dlg, id)) return e->text();
    return {};
}

template <typename F>
bool WaitWhileGuiRuns(F condition, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QTest::qWait(5);
    }
    return true;
}

}  // namespace gui_testing
