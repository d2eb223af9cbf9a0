// The window primitives the workflow and the image output draw through,
// without any toolkit header: a pane that takes device-independent bitmaps,
// and the edit control the preview quality is written into. Both may be
// used from any thread; the toolkit side hands the work to the GUI thread.
#pragma once

#include <cstdint>
#include <string>

#if defined(_WIN32)
// The system's own BI_RGB, DIB_RGB_COLORS and HALFTONE (macros there), and its
// SetWindowText/GetWindowText macros applied alike to every user of the
// classes below.
#include "platform/windows_api.h"
#else
// The values <windows.h> gives these names, as global names like there.
enum : int { BI_RGB = 0, DIB_RGB_COLORS = 0, HALFTONE = 4 };
#endif

namespace platform {

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

#pragma pack(push, 1)
struct BitmapInfoHeader {
    std::uint32_t biSize;
    std::int32_t biWidth;
    std::int32_t biHeight;  // positive: rows stored bottom-up
    std::uint16_t biPlanes;
    std::uint16_t biBitCount;
    std::uint32_t biCompression;
    std::uint32_t biSizeImage;
    std::int32_t biXPelsPerMeter;
    std::int32_t biYPelsPerMeter;
    std::uint32_t biClrUsed;
    std::uint32_t biClrImportant;
};
struct RgbQuad {
    std::uint8_t rgbBlue;
    std::uint8_t rgbGreen;
    std::uint8_t rgbRed;
    std::uint8_t rgbReserved;
};
#pragma pack(pop)
static_assert(sizeof(BitmapInfoHeader) == 40, "BITMAPINFOHEADER is 40 bytes");

// A 40-byte header followed by a 256-entry palette: an 8-bit palette DIB.
struct BitmapInfo256 {
    BitmapInfoHeader bmiHeader;
    RgbQuad bmiColors[256];
};

// A child window that pictures are drawn into (the black-framed panes).
class Window {
public:
    virtual ~Window() = default;
    virtual Rect GetClientRect() const = 0;
    // Stretch mode for the next StretchDIBits; panes always scale smoothly
    // (area averaging), which is what HALFTONE asks for.
    virtual void SetStretchBltMode(int mode) = 0;
    // Draws the source rectangle of an 8-bit palette DIB (bottom-up rows,
    // each padded to 4 bytes) into the destination rectangle. The pane copies
    // what it needs before returning.
    virtual void StretchDIBits(int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                               int srcWidth, int srcHeight, const void *bits, const BitmapInfo256 &info) = 0;
};

// A single-line edit control the preview worker writes into directly.
class EditControl {
public:
    virtual ~EditControl() = default;
    virtual void HideCaret() = 0;
    virtual void SetWindowText(const std::string &text) = 0;
    virtual int GetLineCount() const = 0;
    virtual void LineScroll(int characters, int lines) = 0;
    virtual std::string GetWindowText() const = 0;
};

}  // namespace platform
