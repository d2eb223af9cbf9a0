// EditControl on a QLineEdit. Calls may come from any thread; the text is
// kept here under a lock and the widget is updated on its own thread, one
// pending update at a time (later texts replace earlier ones).
#pragma once

#include <QLineEdit>
#include <QPointer>

#include <mutex>

#include "platform/window.h"

namespace platform {

class LineEditControl : public EditControl {
public:
    void Attach(QLineEdit *edit);
    QLineEdit *Widget() const { return edit_; }

    void HideCaret() override;
    void SetWindowText(const std::string &text) override;
    int GetLineCount() const override;
    void LineScroll(int characters, int lines) override;
    std::string GetWindowText() const override;

private:
    void Post();
    QPointer<QLineEdit> edit_;
    mutable std::mutex mutex_;
    std::string text_;
    bool scrollToEnd_ = false;
    bool pending_ = false;
};

}  // namespace platform
