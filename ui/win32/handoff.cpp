#include "ui/win32/handoff.h"

#include <cstring>
#include <cstdlib>

#include "ui/win32/win32_text.h"

namespace win32_ui {

bool OnWindowThread(HWND window) { return GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId(); }

void GdiPane::Attach(HWND dialog, int id) {
    dialog_ = dialog;
    id_ = id;
    pane_ = GetDlgItem(dialog, id);
}

platform::Rect GdiPane::GetClientRect() const {
    // Reads the window's rectangle without a message to its thread.
    RECT r{};
    if (pane_ != nullptr) ::GetClientRect(pane_, &r);
    return {r.left, r.top, r.right, r.bottom};
}

void GdiPane::SetStretchBltMode(int mode) {
    std::lock_guard<std::mutex> guard(mutex_);
    mode_ = mode;
}

void GdiPane::StretchDIBits(int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                            int srcHeight, const void *bits, const platform::BitmapInfo256 &info) {
    if (pane_ == nullptr || bits == nullptr) return;
    const long long stride = ((static_cast<long long>(info.bmiHeader.biWidth) * info.bmiHeader.biBitCount + 31) / 32) * 4;
    const long long size = stride * std::llabs(static_cast<long long>(info.bmiHeader.biHeight));
    if (info.bmiHeader.biBitCount != 8 || stride <= 0 || size <= 0 || size > (64ll << 20)) return;
    const bool here = OnWindowThread(pane_);
    bool post = false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        Frame &f = waiting_;
        f.info = info;
        f.bits.assign(static_cast<const std::uint8_t *>(bits), static_cast<const std::uint8_t *>(bits) + size);
        f.xDest = xDest, f.yDest = yDest, f.destWidth = destWidth, f.destHeight = destHeight;
        f.xSrc = xSrc, f.ySrc = ySrc, f.srcWidth = srcWidth, f.srcHeight = srcHeight;
        f.mode = mode_;
        f.valid = true;
        if (!here && !posted_) post = posted_ = true;
    }
    if (here) {
        // The dialog's own thread (a shot) draws at once, as the pane's
        // owner may: its button handler runs on until the third shot.
        TakeFrame();
    } else if (post && !PostMessageW(dialog_, WM_APP_PANE_FRAME, static_cast<WPARAM>(id_), 0)) {
        std::lock_guard<std::mutex> guard(mutex_);  // the dialog is gone: nothing will take it
        posted_ = false;
    }
}

void GdiPane::TakeFrame() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        posted_ = false;
        if (!waiting_.valid) return;
        std::swap(shown_, waiting_);
        waiting_.valid = false;
        ++drawn_;
    }
    Fit(shown_);
    HDC dc = GetDC(pane_);
    if (dc == nullptr) return;
    Draw(dc, shown_);
    ReleaseDC(pane_, dc);
}

bool GdiPane::Repaint(HDC dc) {
    if (!shown_.valid) return false;
    Draw(dc, shown_);
    return true;
}

long GdiPane::Drawn() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return drawn_;
}

void GdiPane::Fit(Frame &f) {
    const auto drawAsGiven = [&f] { f.fitted.clear(); };
    const platform::BitmapInfoHeader &h = f.info.bmiHeader;
    const int width = h.biWidth;
    const int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    // Only a whole frame stretched smoothly over a rectangle of another size;
    // anything else is drawn as it was given.
    if (f.mode != HALFTONE || h.biBitCount != 8 || h.biCompression != BI_RGB || width <= 0 || height <= 0 ||
        f.xSrc != 0 || f.ySrc != 0 || f.srcWidth != width || f.srcHeight != height || f.destWidth <= 0 ||
        f.destHeight <= 0 || (f.destWidth == width && f.destHeight == height) ||
        static_cast<long long>(f.destWidth) * f.destHeight > (16ll << 20)) {
        drawAsGiven();
        return;
    }
    // Resizing the palette indices is right only for a gray palette; the
    // indices are then mapped to their gray first unless they are already.
    const platform::PaletteGrays palette = platform::ReadPaletteGrays(f.info);
    if (!palette.gray) {
        drawAsGiven();
        return;
    }
    const bool identity = palette.identity;
    const long stride = ((width + 3) / 4) * 4;
    const std::uint8_t *source = f.bits.data();
    if (!identity) {
        gray_.resize(f.bits.size());
        for (std::size_t i = 0; i < f.bits.size(); ++i) gray_[i] = f.info.bmiColors[f.bits[i]].rgbRed;
        source = gray_.data();
    }
    // Rows stay in the DIB's own order: the resize treats top and bottom alike.
    // Every pixel is written below; a buffer of the right size is reused
    // as it stands rather than cleared first.
    f.fitted.resize(static_cast<std::size_t>(f.destWidth) * f.destHeight);
    resampler_.ResizeToRgb32(source, width, height, stride, f.fitted.data(), f.destWidth, f.destHeight,
                             4l * f.destWidth);
    f.fittedHeader = f.info.bmiHeader;
    f.fittedHeader.biWidth = f.destWidth;
    f.fittedHeader.biHeight = h.biHeight < 0 ? -f.destHeight : f.destHeight;
    f.fittedHeader.biBitCount = 32;
    f.fittedHeader.biSizeImage = static_cast<std::uint32_t>(f.fitted.size() * 4);
    f.fittedHeader.biClrUsed = 0;
    f.fittedHeader.biClrImportant = 0;
}

void GdiPane::Draw(HDC dc, const Frame &f) const {
    ::SetStretchBltMode(dc, f.mode);
    // HALFTONE wants the brush origin set after the mode.
    SetBrushOrgEx(dc, 0, 0, nullptr);
    if (!f.fitted.empty()) {
        ::StretchDIBits(dc, f.xDest, f.yDest, f.destWidth, f.destHeight, 0, 0, f.destWidth, f.destHeight,
                        f.fitted.data(), reinterpret_cast<const BITMAPINFO *>(&f.fittedHeader), DIB_RGB_COLORS,
                        SRCCOPY);
        return;
    }
    ::StretchDIBits(dc, f.xDest, f.yDest, f.destWidth, f.destHeight, f.xSrc, f.ySrc, f.srcWidth, f.srcHeight,
                    f.bits.data(), reinterpret_cast<const BITMAPINFO *>(&f.info), DIB_RGB_COLORS, SRCCOPY);
}

void GdiEditControl::Attach(HWND dialog, int id) {
    dialog_ = dialog;
    edit_ = GetDlgItem(dialog, id);
}

void GdiEditControl::HideCaret() {
    // A read-only field that never has the caret while the worker writes;
    // on its own thread the caret is hidden as asked.
    if (edit_ != nullptr && OnWindowThread(edit_)) ::HideCaret(edit_);
}

void GdiEditControl::SetWindowText(const std::string &text) {
    if (edit_ == nullptr) return;
    bool post = false;
    const bool here = OnWindowThread(edit_);
    {
        std::lock_guard<std::mutex> guard(mutex_);
        text_ = text;
        if (!here && !posted_) post = posted_ = true;
    }
    if (here) {
        ::SetWindowTextW(edit_, Wide(text).c_str());
        shown_ = text;
        shownValid_ = true;
    } else if (post && !PostMessageW(dialog_, WM_APP_PREVIEW_TEXT, 0, 0)) {
        std::lock_guard<std::mutex> guard(mutex_);
        posted_ = false;
    }
}

// One line: the field is a single-line edit control.
int GdiEditControl::GetLineCount() const { return 1; }

// A single-line edit control has no lines to scroll to; its text starts
// where it always does.
void GdiEditControl::LineScroll(int, int) {}

std::string GdiEditControl::GetWindowText() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return text_;
}

void GdiEditControl::TakeText() {
    std::string text;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        posted_ = false;
        text = text_;
    }
    // The edit control redraws its text on every WM_SETTEXT, a millisecond
    // under Wine for these few CJK characters; a quality that did not change
    // leaves the field as it stands.
    if (shownValid_ && text == shown_) return;
    ::SetWindowTextW(edit_, Wide(text).c_str());
    shown_ = std::move(text);
    shownValid_ = true;
}

}  // namespace win32_ui
