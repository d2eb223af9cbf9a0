#include "platform/edit_control.h"

#include <QMetaObject>
#include <algorithm>

namespace platform {

void LineEditControl::Attach(QLineEdit *edit) {
    edit_ = edit;
    std::lock_guard<std::mutex> guard(mutex_);
    text_ = edit ? edit->text().toStdString() : std::string();
}

// A read-only line edit draws no caret in the first place.
void LineEditControl::HideCaret() {}

void LineEditControl::SetWindowText(const std::string &text) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        text_ = text;
    }
    Post();
}

int LineEditControl::GetLineCount() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return 1 + static_cast<int>(std::count(text_.begin(), text_.end(), '\n'));
}

void LineEditControl::LineScroll(int, int lines) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (lines > 0) scrollToEnd_ = true;
    }
    Post();
}

std::string LineEditControl::GetWindowText() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return text_;
}

void LineEditControl::Post() {
    QLineEdit *edit = edit_;
    if (edit == nullptr) return;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (pending_) return;
        pending_ = true;
    }
    QMetaObject::invokeMethod(
        edit,
        [this, edit] {
            std::string text;
            bool toEnd = false;
            {
                std::lock_guard<std::mutex> guard(mutex_);
                pending_ = false;
                text = text_;
                toEnd = scrollToEnd_;
                scrollToEnd_ = false;
            }
            edit->setText(QString::fromStdString(text));
            // A single-line control: "the last line in view" is its end.
            if (toEnd) edit->end(false);
        },
        Qt::QueuedConnection);
}

}  // namespace platform
