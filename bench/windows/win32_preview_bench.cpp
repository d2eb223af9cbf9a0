// The Win32 dialog's own work per preview pass, against the 40 ms of a
// 25 frames/s device: the worker's pass with libraries that do no work (the
// frame converted and handed to the dialog's slot, the quality text
// formatted and handed over, one posted message each), and the dialog
// thread's side (the frame drawn into the preview pane with StretchDIBits in
// HALFTONE mode, the text set). The panes are the real dialog template's,
// so the picture is stretched to the pane's real size.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "bench/no_work_libraries.h"
#include "components/entry_tables.h"
#include "imaging/gray_image.h"
#include "platform/gray_resample.h"
#include "platform/windows_api.h"
#include "ui/win32/dialog_builder.h"
#include "ui/win32/handoff.h"
#include "ui/win32/template_reader.h"
#include "workflow/actions.h"
#include "workflow/main_dialog.h"

namespace {

using bench_support::BindNoWorkLibraries;
using bench_support::Gradient;
using bench_support::passesLeft;

// The main dialog's template, shown, with the real preview pane and quality
// field; the dialog takes what the worker hands over as PyranaDemo's does.
class BenchDialog : public workflow::MainDialog {
public:
    BenchDialog() {
        const std::vector<DWORD> image = win32_ui::BuildDialogTemplate(win32_ui::MainDialogFacts());
        window_ = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(image.data()),
                                             nullptr, &Proc, reinterpret_cast<LPARAM>(this));
        preview_.Attach(window_, workflow::IDC_PREVIEW_PANE);
        quality_.Attach(window_, workflow::IDC_PREVIEW_QUALITY);
        ShowWindow(window_, SW_SHOW);
        UpdateWindow(window_);
    }
    ~BenchDialog() override { DestroyWindow(window_); }
    workflow::FormTexts &Form() override { return form_; }
    bool UpdateData(bool) override { return true; }
    platform::Window *GetPane(int id) override { return id == workflow::IDC_PREVIEW_PANE ? &preview_ : nullptr; }
    platform::EditControl &PreviewQualityEdit() override { return quality_; }
    int MessageBox(const std::string &) override { return 1; }
    void Pump() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
    HWND window_ = nullptr;
    win32_ui::GdiPane preview_;
    win32_ui::GdiEditControl quality_;

private:
    static INT_PTR CALLBACK Proc(HWND window, UINT message, WPARAM, LPARAM lParam) {
        if (message == WM_INITDIALOG) {
            SetWindowLongPtrW(window, DWLP_USER, lParam);
            return TRUE;
        }
        auto *self = reinterpret_cast<BenchDialog *>(GetWindowLongPtrW(window, DWLP_USER));
        if (self == nullptr) return FALSE;
        if (message == win32_ui::WM_APP_PANE_FRAME) {
            self->preview_.TakeFrame();
            return TRUE;
        }
        if (message == win32_ui::WM_APP_PREVIEW_TEXT) {
            self->quality_.TakeText();
            return TRUE;
        }
        return FALSE;
    }
    workflow::FormTexts form_;
};

// The worker's side: 1000 passes of the real preview worker per iteration,
// on this thread, while the dialog runs on a thread of its own and takes
// the frames and texts at its pace (coalesced, as in the program).
void BM_WorkerPassHandOff(benchmark::State &state) {
    std::atomic<BenchDialog *> dialog{nullptr};
    std::atomic<bool> done{false};
    std::thread gui([&] {
        BenchDialog d;
        dialog = &d;
        while (!done.load()) {
            d.Pump();
            Sleep(1);
        }
        dialog = nullptr;
        d.Pump();
    });
    while (dialog.load() == nullptr) Sleep(1);
    workflow::testState.Reset();
    workflow::testState.mainDialog = dialog.load();
    BindNoWorkLibraries();
    for (auto _ : state) {
        passesLeft = 1000;
        workflow::PreviewWorker(nullptr);
    }
    const long drawn = dialog.load()->preview_.Drawn();
    workflow::testState.mainDialog = nullptr;
    done = true;
    gui.join();
    state.counters["per_pass_us"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1000,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["drawn"] = static_cast<double>(drawn);
}
BENCHMARK(BM_WorkerPassHandOff)->Unit(benchmark::kMillisecond)->UseRealTime();

// The dialog thread's side of one pass: a new frame taken and drawn into
// the preview pane (resized smoothly to the pane's pixels once, then
// StretchDIBits in HALFTONE mode at 1:1) and the quality text set and
// painted. Each iteration hands the pane a new frame on the dialog's own
// thread, which takes it at once as it takes a posted one, so the resize is
// paid every pass as it is at the device's frame rate.
void BM_DialogThreadPaintPerPass(benchmark::State &state) {
    const bool withText = state.range(0) == 1;
    BenchDialog d;
    auto img = Gradient();
    std::thread([&] { imaging::ShowGrayImage(&d.preview_, img.data(), IMAGE_WIDTH, IMAGE_HEIGHT, 1); }).join();
    d.Pump();  // the first frame, shown
    HWND pane = d.preview_.Handle();
    HWND edit = GetDlgItem(d.window_, workflow::IDC_PREVIEW_QUALITY);
    int q = 0;
    for (auto _ : state) {
        img[0]++;
        imaging::ShowGrayImage(&d.preview_, img.data(), IMAGE_WIDTH, IMAGE_HEIGHT, 1);
        if (withText) {
            wchar_t text[32];
            std::swprintf(text, 32, L"图像质量:%d", 50 + (q++ % 40));
            SetWindowTextW(edit, text);
            UpdateWindow(edit);
        }
        GdiFlush();
    }
    RECT r{};
    GetClientRect(pane, &r);
    state.counters["pane_w"] = r.right;
    state.counters["pane_h"] = r.bottom;
}
// Arg 0: the frame alone; arg 1: the frame and a new quality text.
BENCHMARK(BM_DialogThreadPaintPerPass)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The quality text alone: set and painted, a new value every pass; arg 1
// sets the digits alone, to tell the CJK characters' share.
void BM_DialogThreadQualityText(benchmark::State &state) {
    BenchDialog d;
    HWND edit = GetDlgItem(d.window_, workflow::IDC_PREVIEW_QUALITY);
    int q = 0;
    for (auto _ : state) {
        wchar_t text[32];
        std::swprintf(text, 32, state.range(0) == 1 ? L"%d" : L"图像质量:%d", 50 + (q++ % 40));
        SetWindowTextW(edit, text);
        UpdateWindow(edit);
        GdiFlush();
    }
}
BENCHMARK(BM_DialogThreadQualityText)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A covered and uncovered pane: the shown frame drawn again (WM_PAINT),
// with no new frame and so no resize.
void BM_DialogThreadRepaint(benchmark::State &state) {
    BenchDialog d;
    const auto img = Gradient();
    std::thread([&] { imaging::ShowGrayImage(&d.preview_, img.data(), IMAGE_WIDTH, IMAGE_HEIGHT, 1); }).join();
    d.Pump();
    HWND pane = d.preview_.Handle();
    for (auto _ : state) {
        HDC dc = GetDC(pane);
        d.preview_.Repaint(dc);
        ReleaseDC(pane, dc);
        GdiFlush();
    }
}
BENCHMARK(BM_DialogThreadRepaint)->Unit(benchmark::kMicrosecond);

// Where the system's HALFTONE stretch spends its time, into the preview
// pane, side by side: the 256 x 360 frame stretched to the pane as an 8-bit
// palette DIB (with DIB_RGB_COLORS, and without SetBrushOrgEx), the same as
// a 32-bit DIB, and a frame already at the pane's size drawn 1:1 as 8-bit
// and as 32-bit; last, the pane's own smooth resize alone (to 32-bit gray,
// as the pane keeps it).
enum Source { kPalette8Stretched, kPalette8NoBrushOrg, kRgb32Stretched, kPalette8OneToOne, kRgb32OneToOne, kResizeOnly };
void BM_HalftoneSource(benchmark::State &state, Source source) {
    BenchDialog d;
    const auto img = Gradient();
    std::thread([&] { imaging::ShowGrayImage(&d.preview_, img.data(), IMAGE_WIDTH, IMAGE_HEIGHT, 1); }).join();
    d.Pump();
    const platform::Rect r = d.preview_.GetClientRect();
    const bool oneToOne = source == kPalette8OneToOne || source == kRgb32OneToOne;
    const bool rgb32 = source == kRgb32Stretched || source == kRgb32OneToOne;
    const int w = oneToOne ? r.right : IMAGE_WIDTH;
    const int h = oneToOne ? r.bottom : IMAGE_HEIGHT;
    const int stride8 = (w + 3) / 4 * 4;
    std::vector<std::uint8_t> bits8(static_cast<std::size_t>(stride8) * h);
    platform::GrayResampler resampler;
    if (oneToOne) resampler.Resize(img.data(), IMAGE_WIDTH, IMAGE_HEIGHT, IMAGE_WIDTH, bits8.data(), w, h, stride8);
    else bits8.assign(img.begin(), img.end());
    std::vector<std::uint32_t> bits32(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) bits32[static_cast<std::size_t>(y) * w + x] = 0x010101u * bits8[static_cast<std::size_t>(y) * stride8 + x];
    platform::BitmapInfo256 info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = rgb32 ? 32 : 8;
    info.bmiHeader.biCompression = BI_RGB;
    for (int i = 0; i < 256; ++i) info.bmiColors[i] = {static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
    std::vector<std::uint32_t> out(static_cast<std::size_t>(r.right) * r.bottom);
    HWND pane = d.preview_.Handle();
    HDC dc = GetDC(pane);
    for (auto _ : state) {
        if (source == kResizeOnly) {
            resampler.ResizeToRgb32(img.data(), IMAGE_WIDTH, IMAGE_HEIGHT, IMAGE_WIDTH, out.data(), r.right,
                                    r.bottom, 4l * r.right);
            benchmark::DoNotOptimize(out.data());
            continue;
        }
        SetStretchBltMode(dc, HALFTONE);
        if (source != kPalette8NoBrushOrg) SetBrushOrgEx(dc, 0, 0, nullptr);
        StretchDIBits(dc, 0, 0, r.right, r.bottom, 0, 0, w, h,
                      rgb32 ? static_cast<const void *>(bits32.data()) : static_cast<const void *>(bits8.data()),
                      reinterpret_cast<const BITMAPINFO *>(&info), DIB_RGB_COLORS, SRCCOPY);
        GdiFlush();
    }
    ReleaseDC(pane, dc);
}
BENCHMARK_CAPTURE(BM_HalftoneSource, palette8_stretched, kPalette8Stretched)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HalftoneSource, palette8_stretched_no_brush_org, kPalette8NoBrushOrg)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HalftoneSource, rgb32_stretched, kRgb32Stretched)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HalftoneSource, palette8_1to1, kPalette8OneToOne)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HalftoneSource, rgb32_1to1, kRgb32OneToOne)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HalftoneSource, resize_only, kResizeOnly)->Unit(benchmark::kMicrosecond);

// The same draw alone, into the pane (arg 0) or into a 32-bit memory
// bitmap of the pane's size (arg 1: the stretch without the window system's
// share), in HALFTONE mode as the program draws, and for comparison in
// COLORONCOLOR (rows and columns dropped, no averaging).
void BM_StretchDIBits(benchmark::State &state, int mode) {
    BenchDialog d;
    const auto img = Gradient();
    std::thread([&] { imaging::ShowGrayImage(&d.preview_, img.data(), IMAGE_WIDTH, IMAGE_HEIGHT, 1); }).join();
    d.Pump();
    const platform::Rect r = d.preview_.GetClientRect();
    // The frame as ShowGrayImage gave it: bottom-up rows, 256 gray entries.
    platform::BitmapInfo256 info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = IMAGE_WIDTH;
    info.bmiHeader.biHeight = IMAGE_HEIGHT;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 8;
    info.bmiHeader.biCompression = BI_RGB;
    for (int i = 0; i < 256; ++i) info.bmiColors[i] = {static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
    HWND pane = d.preview_.Handle();
    HDC window = GetDC(pane);
    HDC dc = window;
    HDC memory = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    if (state.range(0) == 1) {
        memory = CreateCompatibleDC(window);
        BITMAPINFO bi{};
        bi.bmiHeader = {sizeof(BITMAPINFOHEADER), r.right, r.bottom, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void *bits = nullptr;
        bitmap = CreateDIBSection(memory, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        old = SelectObject(memory, bitmap);
        dc = memory;
    }
    for (auto _ : state) {
        SetStretchBltMode(dc, mode);
        SetBrushOrgEx(dc, 0, 0, nullptr);
        StretchDIBits(dc, 0, 0, r.right, r.bottom, 0, 0, IMAGE_WIDTH, IMAGE_HEIGHT, img.data(),
                      reinterpret_cast<const BITMAPINFO *>(&info), DIB_RGB_COLORS, SRCCOPY);
        GdiFlush();
    }
    if (memory != nullptr) {
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
    }
    ReleaseDC(pane, window);
}
BENCHMARK_CAPTURE(BM_StretchDIBits, halftone, HALFTONE)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_StretchDIBits, coloroncolor, COLORONCOLOR)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
