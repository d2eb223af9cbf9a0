// A main dialog without a window: the form's controls are strings, panes
// keep every frame drawn into them, the preview edit keeps its texts and
// message boxes are answered at once and recorded.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "workflow/main_dialog.h"

namespace testing_support {

class RecordingPane : public platform::Window {
public:
    explicit RecordingPane(int width = 308, int height = 390) : width_(width), height_(height) {}
    platform::Rect GetClientRect() const override { return platform::Rect{0, 0, width_, height_}; }
    void SetStretchBltMode(int mode) override { mode_ = mode; }
    void StretchDIBits(int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                       int srcHeight, const void *bits, const platform::BitmapInfo256 &info) override;

    // The last frame, turned back into top-down rows through its palette.
    std::vector<std::uint8_t> LastImage() const;
    int Frames() const;
    platform::Rect LastDestination() const;
    int Mode() const { return mode_; }

private:
    int width_;
    int height_;
    int mode_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::uint8_t> last_;
    platform::Rect dest_{};
    int frames_ = 0;
};

class RecordingEdit : public platform::EditControl {
public:
    void HideCaret() override;
    void SetWindowText(const std::string &text) override;
    int GetLineCount() const override;
    void LineScroll(int characters, int lines) override;
    std::string GetWindowText() const override;
    std::vector<std::string> Operations() const;

private:
    mutable std::mutex mutex_;
    std::string text_;
    std::vector<std::string> ops_;
};

class HeadlessDialog : public workflow::MainDialog {
public:
    HeadlessDialog();
    workflow::FormTexts &Form() override { return form_; }
    bool UpdateData(bool saveAndValidate) override;
    platform::Window *GetPane(int id) override;
    platform::EditControl &PreviewQualityEdit() override { return edit_; }
    int MessageBox(const std::string &text) override;

    // What the controls show (refreshes copy the form here; an operator's
    // typing goes here too).
    std::map<int, std::string> controls;
    std::vector<std::string> messages;
    std::function<void(const std::string &)> onMessageBox;
    // Each refresh of the form, as the three shot texts it showed.
    std::vector<std::vector<std::string>> refreshes;

    RecordingPane &Pane(int id) { return panes_.at(id); }
    RecordingEdit &Edit() { return edit_; }

private:
    workflow::FormTexts form_;
    std::map<int, RecordingPane> panes_;
    RecordingEdit edit_;
};

}  // namespace testing_support
