// The preview worker's way into the dialog: a pane that takes frames and an
// edit control that takes texts from any thread without ever waiting for
// the dialog's thread. Each keeps the latest item in a slot under a lock and
// posts one message to the dialog while an item waits; the dialog's thread
// takes the newest item when it gets to the message. A worker that sent the
// item (SendMessage) would wait for a dialog thread that may be waiting, in a
// button's handler, for the worker to end: a deadlock. Posting means a fast
// device never queues up work either: later frames replace earlier ones.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gray_resample.h"
#include "platform/window.h"
#include "platform/windows_api.h"

namespace win32_ui {

// Posted to the dialog: wParam is the pane's control id.
constexpr UINT WM_APP_PANE_FRAME = WM_APP + 1;
// Posted to the dialog: the preview-quality text waits in its slot.
constexpr UINT WM_APP_PREVIEW_TEXT = WM_APP + 2;

// A black-framed static pane that pictures are drawn into with StretchDIBits.
class GdiPane : public platform::Window {
public:
    void Attach(HWND dialog, int id);
    HWND Handle() const { return pane_; }

    platform::Rect GetClientRect() const override;
    void SetStretchBltMode(int mode) override;
    void StretchDIBits(int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                       int srcHeight, const void *bits, const platform::BitmapInfo256 &info) override;

    // On the dialog's thread: draws the newest frame waiting, if any.
    void TakeFrame();
    // On the dialog's thread: whether a frame was shown, and drawing it
    // again (WM_PAINT).
    bool HasFrame() const { return shown_.valid; }
    bool Repaint(HDC dc);
    // How many frames reached the screen and how many were replaced before
    // they did (for the benchmark and the tests).
    long Drawn() const;

private:
    struct Frame {
        platform::BitmapInfo256 info{};
        std::vector<std::uint8_t> bits;
        int xDest = 0, yDest = 0, destWidth = 0, destHeight = 0, xSrc = 0, ySrc = 0, srcWidth = 0, srcHeight = 0;
        int mode = HALFTONE;
        bool valid = false;
        // The picture smoothly resized to the destination once, when it is
        // taken, so that every draw is a 1:1 HALFTONE copy: the system's
        // halftone stretch of the whole frame costs milliseconds per pass
        // under Wine. Kept as 32-bit gray pixels, which the system copies
        // 1:1 about six times faster than palette indices it must look up.
        // Empty when the frame is drawn as given.
        platform::BitmapInfoHeader fittedHeader{};
        std::vector<std::uint32_t> fitted;
    };
    void Fit(Frame &frame);
    void Draw(HDC dc, const Frame &frame) const;
    HWND dialog_ = nullptr;
    HWND pane_ = nullptr;
    int id_ = 0;
    mutable std::mutex mutex_;
    Frame waiting_;       // under mutex_
    bool posted_ = false;  // under mutex_: a WM_APP_PANE_FRAME is on its way
    int mode_ = HALFTONE;  // under mutex_
    Frame shown_;         // dialog's thread only
    platform::GrayResampler resampler_;  // dialog's thread only
    std::vector<std::uint8_t> gray_;     // dialog's thread only: palette applied
    long drawn_ = 0;      // under mutex_
};

// Control 1009: a single-line read-only edit control.
class GdiEditControl : public platform::EditControl {
public:
    void Attach(HWND dialog, int id);
    void HideCaret() override;
    void SetWindowText(const std::string &text) override;
    int GetLineCount() const override;
    void LineScroll(int characters, int lines) override;
    std::string GetWindowText() const override;
    // On the dialog's thread: shows the newest text waiting.
    void TakeText();

private:
    HWND dialog_ = nullptr;
    HWND edit_ = nullptr;
    mutable std::mutex mutex_;
    std::string text_;     // under mutex_: the latest text given
    bool posted_ = false;  // under mutex_
    std::string shown_;        // dialog's thread only: what TakeText last set
    bool shownValid_ = false;  // dialog's thread only
};

// True on the thread that owns `window`.
bool OnWindowThread(HWND window);

}  // namespace win32_ui
