// The real PyranaDemo.exe with our two DLLs beside it, driven from this
// second process by control id, as a UI-automation script would: BM_CLICK
// to press, WM_GETTEXT to read, window rectangles to measure. One dialog
// per case; every case ends with the program gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows_api.h"
#include "components/library_contract.h"
#include "imaging/gray_image.h"
#include "ui/win32/dialog_builder.h"
#include "ui/win32/handoff.h"
#include "ui/win32/template_reader.h"
#include "ui/win32/win32_text.h"
#include "workflow/actions.h"
#include "workflow/main_dialog.h"

namespace {

using namespace std::chrono_literals;
using win32_ui::Narrow;
using win32_ui::Wide;

// PyranaDemo.exe sits beside this program (bin/), with our two DLLs; the
// installer's tests drive an installed copy instead, named by
// PYRANA_DRIVEN_PROGRAM.
std::wstring ProgramPath() {
    wchar_t chosen[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(L"PYRANA_DRIVEN_PROGRAM", chosen, MAX_PATH);
    if (length > 0 && length < MAX_PATH) return chosen;
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path = self;
    return path.substr(0, path.find_last_of(L"\\/") + 1) + L"PyranaDemo.exe";
}

struct Search {
    DWORD process;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectDialog(HWND window, LPARAM lParam) {
    auto *s = reinterpret_cast<Search *>(lParam);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t cls[32] = {};
    GetClassNameW(window, cls, 32);
    if (owner == s->process && IsWindowVisible(window) && std::wstring(cls) == L"#32770") s->found.push_back(window);
    return TRUE;
}

INT_PTR CALLBACK IgnoreAll(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

bool WaitFor(const std::function<bool()> &done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The top-level dialogs of one process, visible ones first made first.
std::vector<HWND> ProcessDialogs(DWORD process) {
    Search search{process, {}};
    EnumWindows(&CollectDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string TextOf(HWND window) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) return "<no answer>";
    std::wstring text(length + 1, L'\0');
    DWORD_PTR got = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                             5000, &got))
        return "<no answer>";
    text.resize(got);
    return Narrow(text);
}

// The program, started with `arguments`, and its main dialog once shown.
class Program {
public:
    explicit Program(const std::wstring &arguments = L"") {
        std::wstring command = L"\"" + ProgramPath() + L"\" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info_);
        if (!started_) return;
        WaitFor([&] {
            const auto dialogs = ProcessDialogs(info_.dwProcessId);
            if (!dialogs.empty()) dialog_ = dialogs.front();
            return dialog_ != nullptr;
        }, 30s);
    }
    ~Program() {
        if (!started_) return;
        if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(info_.hProcess, 99);
            WaitForSingleObject(info_.hProcess, 10000);
        }
        CloseHandle(info_.hThread);
        CloseHandle(info_.hProcess);
    }
    HWND Dialog() const { return dialog_; }
    HWND Item(int id) const { return GetDlgItem(dialog_, id); }
    std::string Text(int id) const { return TextOf(Item(id)); }
    // A press that returns once the button's handler has run; false when the
    // dialog did not answer within the limit.
    bool Click(int id, std::chrono::milliseconds limit = 30s) const {
        DWORD_PTR result = 0;
        return SendMessageTimeoutW(Item(id), BM_CLICK, 0, 0, SMTO_NORMAL, static_cast<UINT>(limit.count()), &result) != 0;
    }
    // Answers a plain message within the limit: the dialog's thread is free.
    bool Answers(std::chrono::milliseconds limit = 2s) const {
        DWORD_PTR result = 0;
        return SendMessageTimeoutW(dialog_, WM_NULL, 0, 0, SMTO_NORMAL, static_cast<UINT>(limit.count()), &result) != 0;
    }
    // Another dialog of the program (a message box, the About box).
    HWND OtherDialog(std::chrono::milliseconds limit = 10s) const {
        HWND other = nullptr;
        WaitFor([&] {
            for (HWND d : ProcessDialogs(info_.dwProcessId))
                if (d != dialog_) other = d;
            return other != nullptr;
        }, limit);
        return other;
    }
    bool Ended(std::chrono::milliseconds limit, DWORD *code = nullptr) const {
        if (WaitForSingleObject(info_.hProcess, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) return false;
        if (code != nullptr) GetExitCodeProcess(info_.hProcess, code);
        return true;
    }
    bool Started() const { return started_ && dialog_ != nullptr; }

private:
    PROCESS_INFORMATION info_{};
    BOOL started_ = FALSE;
    HWND dialog_ = nullptr;
};

class Driven : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A finger always on the platen and a quick device: every preview
        // image and every shot has a finger in it.
        SetEnvironmentVariableW(L"PYRANA_SCANNER_SEQUENCE", L"pressed");
        SetEnvironmentVariableW(L"PYRANA_SCANNER_FPS", L"25");
    }
    void Initialise(Program &p) {
        ASSERT_TRUE(p.Click(1001));
        EXPECT_EQ(p.Text(1000).rfind("设备信息:", 0), 0u) << p.Text(1000);
        EXPECT_NE(p.Text(1000).find("算法信息:开发者代码:"), std::string::npos) << p.Text(1000);
        ASSERT_TRUE(WaitFor([&] { return p.Text(1009).rfind("图像质量:", 0) == 0; }, 20s)) << p.Text(1009);
    }
};

TEST_F(Driven, FullCycleThenExitEndsTheProgram) {
    Program p;
    ASSERT_TRUE(p.Started());
    EXPECT_EQ(p.Text(1000), "欢迎使用二代证指纹测试程序!");
    EXPECT_EQ(p.Text(1013), "55");
    EXPECT_EQ(p.Text(1014), "0.97");
    EXPECT_EQ(p.Text(1015), "0.68");
    EXPECT_EQ(TextOf(p.Dialog()), "VessikMoltra功能测试程序");
    Initialise(p);

    // The preview keeps running: its quality text keeps being written.
    for (int shot = 0; shot < 3; ++shot) {
        ASSERT_TRUE(p.Click(1004));
        EXPECT_EQ(p.Text(1010 + shot).rfind("图像质量:", 0), 0u) << shot << ": " << p.Text(1010 + shot);
    }
    int compression = 0;
    for (int shot = 0; shot < 3; ++shot) {
        const std::string text = p.Text(1010 + shot);
        EXPECT_NE(text.find("\r\n比对质量:"), std::string::npos) << text;
        if (text.find("\r\n压缩质量:") != std::string::npos) ++compression;
    }
    EXPECT_EQ(compression, 1);

    // Export: D:\test.wsq -> D:\finger.bmp, its result code in a message box
    // captioned with the program's name. Pressed by a posted click: the
    // handler waits in the message box until it is answered.
    std::error_code ec;
    std::filesystem::remove(L"D:\\finger.bmp", ec);
    ASSERT_TRUE(std::filesystem::copy_file(Wide(PYRANA_SAMPLE_WSQ), L"D:\\test.wsq",
                                           std::filesystem::copy_options::overwrite_existing, ec))
        << ec.message();
    PostMessageW(p.Item(1016), BM_CLICK, 0, 0);
    HWND box = p.OtherDialog();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(TextOf(box), "PyranaDemo");
    EXPECT_EQ(TextOf(GetDlgItem(box, 0xFFFF)), "1");
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(WaitFor([&] { return p.Answers(200ms) && p.OtherDialog(0ms) == nullptr; }, 10s));
    // The picture is written once the box's modal loop has returned, which
    // can be a moment after the box is gone: wait for it, not for the box.
    WaitFor([&] { return std::filesystem::file_size(L"D:\\finger.bmp", ec) == 1078u + 256u * 360u; }, 10s);
    EXPECT_EQ(std::filesystem::file_size(L"D:\\finger.bmp", ec), 1078u + 256u * 360u) << ec.message();

    // The exit button: release, then the program ends.
    ASSERT_TRUE(p.Click(1, 20s));
    DWORD code = 1;
    EXPECT_TRUE(p.Ended(10s, &code));
    EXPECT_EQ(code, 0u);
}

// Writes the dialog as it is on the screen to a 24-bit BMP (for the README's
// picture; scripts/windows-screenshot.sh turns it into a PNG).
bool SaveWindowPicture(HWND window, const std::wstring &file) {
    RECT r{};
    GetWindowRect(window, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    GdiFlush();
    const DWORD stride = ((static_cast<DWORD>(w) * 3 + 3) / 4) * 4;
    BITMAPFILEHEADER header{0x4D42, static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) + stride * h), 0, 0,
                            sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)};
    std::ofstream out(std::filesystem::path(file), std::ios::binary);
    out.write(reinterpret_cast<const char *>(&header), sizeof header);
    out.write(reinterpret_cast<const char *>(&info.bmiHeader), sizeof info.bmiHeader);
    out.write(static_cast<const char *>(bits), static_cast<std::streamsize>(stride) * h);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return out.good();
}

// Not a check: the picture of the dialog after a full cycle, taken when
// PYRANA_DIALOG_PICTURE names the BMP to write.
TEST_F(Driven, PictureAfterAFullCycle) {
    wchar_t file[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"PYRANA_DIALOG_PICTURE", file, MAX_PATH) == 0) GTEST_SKIP() << "no picture asked for";
    Program p;
    ASSERT_TRUE(p.Started());
    Initialise(p);
    for (int shot = 0; shot < 3; ++shot) ASSERT_TRUE(p.Click(1004));
    std::this_thread::sleep_for(1s);  // a few more preview frames
    SetForegroundWindow(p.Dialog());
    ASSERT_TRUE(SaveWindowPicture(p.Dialog(), file));
    ASSERT_TRUE(p.Click(1, 20s));
    EXPECT_TRUE(p.Ended(10s));
}

// Pixels of a window's rectangle on the screen, counted as clearly red
// and clearly green.
struct Colours {
    int red = 0, green = 0;
};

Colours CountColours(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    Colours c;
    HDC screen = GetDC(nullptr);
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const COLORREF p = GetPixel(screen, x, y);
            const int red = GetRValue(p), green = GetGValue(p), blue = GetBValue(p);
            if (red > 150 && green < 80 && blue < 80) ++c.red;
            if (green > 90 && red < 60 && blue < 60) ++c.green;
        }
    ReleaseDC(nullptr, screen);
    return c;
}

// The darkest pixel inside a control on the screen (its border left out).
int DarkestInside(HWND control) {
    RECT r{};
    GetWindowRect(control, &r);
    HDC screen = GetDC(nullptr);
    int darkest = 255;
    for (int y = r.top + 3; y < r.bottom - 3; ++y)
        for (int x = r.left + 3; x < r.right - 3; ++x) {
            const COLORREF p = GetPixel(screen, x, y);
            darkest = std::min<int>(darkest, std::max({GetRValue(p), GetGValue(p), GetBValue(p)}));
        }
    ReleaseDC(nullptr, screen);
    return darkest;
}

// The limit fields are enabled and editable, and draw their text in the
// window-text colour. (Under Wine with AR PL UMing, Latin digits at 9 pt come
// out light grey whatever the control: the font's thin strokes, smoothed.
// So the digits are compared with the same digits in the read-only quality
// field, and the colour itself is read from Chinese text, which has strokes
// a pixel wide or more.)
TEST_F(Driven, LimitFieldsAreEditableAndDrawnInTheWindowTextColour) {
    Program p;
    ASSERT_TRUE(p.Started());
    SetForegroundWindow(p.Dialog());
    const auto set = [&](int id, const wchar_t *text) {
        SendMessageTimeoutW(p.Item(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 5000, nullptr);
    };
    for (int id : {1013, 1014, 1015}) {
        const LONG style = GetWindowLongW(p.Item(id), GWL_STYLE);
        EXPECT_TRUE(IsWindowEnabled(p.Item(id))) << id;
        EXPECT_EQ(style & (ES_READONLY | WS_DISABLED), 0) << id;
        // Typed into, it takes the keys (a read-only field would not).
        set(id, L"");
        for (wchar_t key : {L'4', L'2'})
            SendMessageTimeoutW(p.Item(id), WM_CHAR, key, 1, SMTO_NORMAL, 5000, nullptr);
        EXPECT_EQ(p.Text(id), "42") << id;
    }
    // A disabled field, or one given a grey colour by the dialog, draws its
    // text in the system's gray-text colour, far from black.
    const int gray = std::max({GetRValue(GetSysColor(COLOR_GRAYTEXT)), GetGValue(GetSysColor(COLOR_GRAYTEXT)),
                               GetBValue(GetSysColor(COLOR_GRAYTEXT))});
    for (int id : {1013, 1014, 1015}) set(id, L"门限");
    set(1009, L"0.97");
    std::this_thread::sleep_for(500ms);
    for (int id : {1013, 1014, 1015}) {
        const int darkest = DarkestInside(p.Item(id));
        EXPECT_LT(darkest, gray / 2) << id << ": text drawn in gray, darkest " << darkest;
    }
    set(1014, L"0.97");
    std::this_thread::sleep_for(500ms);
    const int limit = DarkestInside(p.Item(1014)), quality = DarkestInside(p.Item(1009));
    EXPECT_NEAR(limit, quality, 30) << "the same digits in the limit field and in the quality field";
    PostMessageW(p.Dialog(), WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(p.Ended(10s));
}

// The verdict: each result text in green with a tick beside each line when
// the limits are reached, in red with a cross when they are not; it follows
// a limit as it is typed.
TEST_F(Driven, VerdictFollowsTheLimits) {
    Program p;
    ASSERT_TRUE(p.Started());
    Initialise(p);
    for (int shot = 0; shot < 3; ++shot) ASSERT_TRUE(p.Click(1004));
    SetForegroundWindow(p.Dialog());
    const struct {
        const wchar_t *quality, *match, *compression;
        bool red;
    } cases[] = {{L"0", L"0", L"0", false}, {L"101", L"2", L"2", true}, {L"0", L"0", L"0", false}};
    for (const auto &c : cases) {
        int id = 1013;
        for (const wchar_t *limit : {c.quality, c.match, c.compression})
            SendMessageTimeoutW(p.Item(id++), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(limit), SMTO_NORMAL, 5000, nullptr);
        for (int shot = 0; shot < 3; ++shot) {
            Colours seen;
            const bool shown = WaitFor([&] {
                seen = CountColours(p.Item(1010 + shot));
                return c.red ? seen.red > 20 && seen.green == 0 : seen.green > 20 && seen.red == 0;
            }, 5s);
            EXPECT_TRUE(shown) << "shot " << shot << (c.red ? " red" : " green") << ": red " << seen.red << ", green "
                               << seen.green;
        }
    }
    ASSERT_TRUE(p.Click(1, 20s));
    EXPECT_TRUE(p.Ended(10s));
}

// The press that stops and joins the preview worker (initialising again)
// while the worker is handing over frames: it returns, every time, and the
// preview comes back. A worker that waited for the dialog's thread (as a
// SendMessage would) and a dialog thread waiting for the worker would hang.
TEST_F(Driven, PressThatJoinsTheWorkerWhileItDeliversFrames) {
    Program p;
    ASSERT_TRUE(p.Started());
    Initialise(p);
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(p.Click(1001, 15s)) << "press " << i << " did not return";
        EXPECT_NE(p.Text(1000), "采集器无响应!") << "press " << i;
        // Emptied here, so only a frame after the press writes it again.
        SendMessageTimeoutW(p.Item(1009), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""), SMTO_NORMAL, 2000, nullptr);
        EXPECT_TRUE(WaitFor([&] { return p.Text(1009).rfind("图像质量:", 0) == 0; }, 10s)) << "press " << i;
    }
    ASSERT_TRUE(p.Click(1, 20s));
    EXPECT_TRUE(p.Ended(10s));
}

// The simulated scanner's scripted faults, for the programs started while
// one of these is alive.
class ScannerFaults {
public:
    explicit ScannerFaults(const wchar_t *script) { SetEnvironmentVariableW(L"PYRANA_SCANNER_FAULTS", script); }
    ~ScannerFaults() { SetEnvironmentVariableW(L"PYRANA_SCANNER_FAULTS", nullptr); }
    ScannerFaults(const ScannerFaults &) = delete;
    ScannerFaults &operator=(const ScannerFaults &) = delete;
};

// The preview's quality text, emptied, stays empty: the worker is stuck
// (at 25 frames a second a running one writes it again within 40 ms).
void ExpectNoNewFrame(const Program &p) {
    SendMessageTimeoutW(p.Item(1009), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""), SMTO_NORMAL, 2000, nullptr);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(p.Text(1009), "") << "the preview is still running: the scripted hang did not happen";
}

// Longer than any wait of the program's (the worker-exit limit, the release
// grace): a press that has not returned by then never will.
constexpr auto kHungPressGuard = 3 * workflow::kWorkerExitLimit + 10s;

// The preview worker's second LIVESCAN_BeginCapture hangs (far longer than
// this test runs: only LIVESCAN_Close lets it go). A press of 初始化采集器
// gives up on the worker after the worker-exit limit and says the device
// does not answer; meanwhile and after, the dialog answers: its texts are
// read, and a shot (taken on the dialog's own thread) is taken. Then the
// exit button, pressed while the worker is still inside the device: release
// gives up on the worker too, closes the device, keeps the libraries loaded,
// and the program ends cleanly.
TEST_F(Driven, PressDuringAHungBeginCaptureReturnsAndTheDialogKeepsAnswering) {
    ScannerFaults faults(L"BeginCapture@2=hang:600000");
    Program p;
    ASSERT_TRUE(p.Started());
    Initialise(p);
    // The first frame's text is out; the worker is a few instructions from
    // its second BeginCapture, which hangs. Leave it time to get there.
    std::this_thread::sleep_for(2s);
    ExpectNoNewFrame(p);

    ASSERT_TRUE(p.Click(1001, kHungPressGuard)) << "the press did not return";
    EXPECT_EQ(p.Text(1000), workflow::kDeviceNotAnswering);
    EXPECT_TRUE(p.Answers());
    ASSERT_TRUE(p.Click(1004, kHungPressGuard)) << "the second press did not return";
    EXPECT_EQ(p.Text(1010).rfind("图像质量:", 0), 0u) << p.Text(1010);
    EXPECT_EQ(p.Text(1013), "55");

    ASSERT_TRUE(p.Click(1, kHungPressGuard)) << "the exit press did not return";
    DWORD code = 1;
    EXPECT_TRUE(p.Ended(20s, &code));
    EXPECT_EQ(code, 0u);
}

// The exit button while the worker is blocked in LIVESCAN_EndCapture: the
// press returns, and the program ends with 0, neither waiting for the
// device forever nor unloading code the worker is still inside (it crashes
// when the device lets it go).
TEST_F(Driven, ExitWhileTheWorkerIsBlockedInTheDeviceEndsTheProgram) {
    ScannerFaults faults(L"EndCapture@1=hang:600000");
    Program p;
    ASSERT_TRUE(p.Started());
    Initialise(p);
    std::this_thread::sleep_for(2s);  // the worker is now inside EndCapture
    ExpectNoNewFrame(p);
    EXPECT_TRUE(p.Answers());
    ASSERT_TRUE(p.Click(1, kHungPressGuard)) << "the exit press did not return";
    DWORD code = 1;
    EXPECT_TRUE(p.Ended(20s, &code));
    EXPECT_EQ(code, 0u);
}

TEST_F(Driven, ClosingDuringThePreviewEndsTheProgram) {
    for (UINT how : {static_cast<UINT>(WM_CLOSE), static_cast<UINT>(IDCANCEL)}) {
        Program p;
        ASSERT_TRUE(p.Started());
        Initialise(p);
        if (how == WM_CLOSE)
            PostMessageW(p.Dialog(), WM_CLOSE, 0, 0);
        else
            PostMessageW(p.Dialog(), WM_COMMAND, IDCANCEL, 0);  // Esc
        EXPECT_TRUE(p.Ended(10s)) << how;
    }
}

// Every control where the template puts it, within one dialog unit, on the
// real window; the tab stops in the template's order.
TEST_F(Driven, ControlsSitAtTheirTemplateRectangles) {
    Program p;
    ASSERT_TRUE(p.Started());
    const win32_ui::DialogFacts facts = win32_ui::MainDialogFacts();
    // Dialog units as the system converts them for this template's font:
    // from a hidden dialog of the same template in this process.
    const std::vector<DWORD> image = win32_ui::BuildDialogTemplate(facts);
    HWND reference = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(image.data()),
                                                nullptr, &IgnoreAll, 0);
    ASSERT_NE(reference, nullptr);
    RECT unit{0, 0, 4, 8};
    MapDialogRect(reference, &unit);
    std::vector<HWND> children;
    for (HWND c = GetWindow(p.Dialog(), GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) children.push_back(c);
    ASSERT_EQ(children.size(), facts.controls.size());
    std::vector<int> tabStops;
    for (std::size_t i = 0; i < children.size(); ++i) {
        const win32_ui::ControlFacts &c = facts.controls[i];
        RECT want{c.x, c.y, c.x + c.cx, c.y + c.cy};
        MapDialogRect(reference, &want);
        RECT got{};
        GetWindowRect(children[i], &got);
        MapWindowPoints(nullptr, p.Dialog(), reinterpret_cast<POINT *>(&got), 2);
        const int dx = unit.right / 4 + 1, dy = unit.bottom / 8 + 1;
        EXPECT_NEAR(got.left, want.left, dx) << c.id << " " << c.accessibleName;
        EXPECT_NEAR(got.top, want.top, dy) << c.id << " " << c.accessibleName;
        EXPECT_NEAR(got.right, want.right, dx) << c.id << " " << c.accessibleName;
        EXPECT_NEAR(got.bottom, want.bottom, dy) << c.id << " " << c.accessibleName;
        EXPECT_EQ(GetDlgCtrlID(children[i]), c.id);
        EXPECT_TRUE(IsWindowEnabled(children[i]) && IsWindowVisible(children[i])) << c.id << " " << c.accessibleName;
        if (c.kind == win32_ui::Kind::Edit) {
            EXPECT_EQ(GetWindowLongW(children[i], GWL_STYLE) & ES_READONLY, c.readOnly ? ES_READONLY : 0) << c.id;
        }
        if (GetWindowLongW(children[i], GWL_STYLE) & WS_TABSTOP) tabStops.push_back(GetDlgCtrlID(children[i]));
        // Every pane has a name a screen reader reads.
        if (c.blackFrame) {
            EXPECT_EQ(TextOf(children[i]), c.accessibleName);
        }
    }
    DestroyWindow(reference);
    EXPECT_EQ(tabStops, (std::vector<int>{1, 1001, 1004, 1009, 1013, 1014, 1015, 1016}));
    // The keyboard focus starts on the exit button.
    GUITHREADINFO gui{};
    gui.cbSize = sizeof gui;
    ASSERT_TRUE(GetGUIThreadInfo(GetWindowThreadProcessId(p.Dialog(), nullptr), &gui));
    EXPECT_EQ(gui.hwndFocus, p.Item(1));
    PostMessageW(p.Dialog(), WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(p.Ended(10s));
}

TEST_F(Driven, AboutBoxFromTheSystemMenu) {
    Program p;
    ASSERT_TRUE(p.Started());
    PostMessageW(p.Dialog(), WM_SYSCOMMAND, 0x0010, 0);
    HWND about = p.OtherDialog();
    ASSERT_NE(about, nullptr);
    bool named = false;
    for (HWND c = GetWindow(about, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT))
        named = named || TextOf(c) == "二代证指纹采集测试程序";
    EXPECT_TRUE(named);
    EXPECT_FALSE(IsWindowEnabled(p.Dialog()));  // modal: the main dialog waits
    PostMessageW(about, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(p.Dialog()) != FALSE; }, 10s));
    PostMessageW(p.Dialog(), WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(p.Ended(10s));
}

// The command line, answered on the streams the program was given.
struct ProgramRun {
    DWORD code = 1000;
    std::string out, err;
};

ProgramRun RunWithPipes(const std::wstring &arguments) {
    ProgramRun run;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE outRead, outWrite, errRead, errWrite;
    CreatePipe(&outRead, &outWrite, &inherit, 0);
    CreatePipe(&errRead, &errWrite, &inherit, 0);
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    std::wstring command = L"\"" + ProgramPath() + L"\" " + arguments;
    PROCESS_INFORMATION info{};
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) {
        CloseHandle(outWrite);
        CloseHandle(errWrite);
        for (auto [pipe, text] : {std::pair{outRead, &run.out}, std::pair{errRead, &run.err}}) {
            char buffer[4096];
            DWORD got = 0;
            while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) text->append(buffer, got);
        }
        WaitForSingleObject(info.hProcess, 30000);
        GetExitCodeProcess(info.hProcess, &run.code);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    } else {
        CloseHandle(outWrite);
        CloseHandle(errWrite);
    }
    CloseHandle(outRead);
    CloseHandle(errRead);
    return run;
}

// The pane as the dialog draws into it, in a window of this process at the
// preview pane's and a shot pane's pixel size (and one that is larger and
// smaller at once). Alternate black and white columns must come out as
// grays (a nearest-neighbour stretch shows only black and white, in bands),
// and a picture dark at the top left and light at the bottom right upright.
TEST(GdiPaneDrawing, FinestDetailIsAveragedAndThePictureUpright) {
    const struct {
        int w, h;
    } sizes[] = {{359, 553}, {205, 323}, {300, 200}};
    std::vector<std::uint8_t> stripes(IMAGE_BYTES), corners(IMAGE_BYTES);
    for (int i = 0; i < IMAGE_BYTES; ++i) {
        stripes[i] = i % 2 ? 255 : 0;
        const int x = i % IMAGE_WIDTH, y = i / IMAGE_WIDTH;
        corners[i] = y < IMAGE_HEIGHT / 2 ? (x < IMAGE_WIDTH / 2 ? 0 : 128) : (x < IMAGE_WIDTH / 2 ? 128 : 255);
    }
    // One window for all sizes: under Wine each window's destruction waits
    // two seconds for the window system.
    HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 600, nullptr, nullptr, nullptr,
                                  nullptr);
    ASSERT_NE(parent, nullptr);
    HWND child = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 1, 1, parent,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(workflow::IDC_PREVIEW_PANE)), nullptr,
                                 nullptr);
    for (const auto &size : sizes) {
        SetWindowPos(child, nullptr, 0, 0, size.w, size.h, SWP_NOZORDER | SWP_NOACTIVATE);
        UpdateWindow(parent);
        win32_ui::GdiPane pane;
        pane.Attach(parent, workflow::IDC_PREVIEW_PANE);
        // Drawn on the window's own thread: taken and drawn at once.
        imaging::ShowGrayImage(&pane, stripes.data(), IMAGE_WIDTH, IMAGE_HEIGHT, 1);
        // Read back once per picture: GetPixel per pixel is slow under Wine.
        HDC dc = GetDC(child);
        HDC memory = CreateCompatibleDC(dc);
        BITMAPINFO bi{};
        bi.bmiHeader = {sizeof(BITMAPINFOHEADER), size.w, -size.h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void *bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(memory, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = SelectObject(memory, bitmap);
        const auto capture = [&] {
            GdiFlush();
            BitBlt(memory, 0, 0, size.w, size.h, dc, 0, 0, SRCCOPY);
            GdiFlush();
        };
        const auto gray = [&](int x, int y) {
            return static_cast<int>(static_cast<const std::uint8_t *>(bits)[(static_cast<std::size_t>(y) * size.w + x) * 4 + 1]);
        };
        capture();
        int between = 0;
        for (int x = 0; x < size.w; ++x) {
            const int g = gray(x, size.h / 2);
            if (g > 20 && g < 235) ++between;
        }
        // Shrunk across, every pixel covers a column and a bit; grown, most
        // fall between a black and a white column.
        EXPECT_GT(between, size.w < IMAGE_WIDTH ? size.w * 95 / 100 : size.w * 6 / 10) << size.w << "x" << size.h;
        imaging::ShowGrayImage(&pane, corners.data(), IMAGE_WIDTH, IMAGE_HEIGHT, 1);
        capture();
        EXPECT_LT(gray(1, 1), 10) << size.w << "x" << size.h;
        EXPECT_GT(gray(size.w - 2, size.h - 2), 245) << size.w << "x" << size.h;
        EXPECT_NEAR(gray(size.w - 2, 1), 128, 3) << size.w << "x" << size.h;
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(child, dc);
    }
    DestroyWindow(parent);
}

TEST(CommandLine, AnsweredOnTheGivenStreams) {
    const struct {
        const wchar_t *arguments;
        DWORD code;
        const char *out, *err;
    } cases[] = {
        {L"--version", 0, "PyranaDemo " PYRANA_VERSION "\n", ""},
        {L"--help", 0, "Usage: PyranaDemo.exe [options]\n", ""},
        {L"--captur x", 2, "", "PyranaDemo: Unknown option 'captur'.\nTry 'PyranaDemo --help'.\n"},
        {L"--capture C:\\no\\such", 2, "", "PyranaDemo: --capture C:\\no\\such: neither a library file nor a folder that holds ID_FprCap.dll"},
        {L"-platform offscreen", 2, "", "PyranaDemo: Unknown option 'platform'."},
    };
    for (const auto &c : cases) {
        const ProgramRun run = RunWithPipes(c.arguments);
        EXPECT_EQ(run.code, c.code) << Narrow(c.arguments);
        EXPECT_EQ(run.out.rfind(c.out, 0), 0u) << Narrow(c.arguments) << ": " << run.out;
        if (*c.err) {
            EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << Narrow(c.arguments) << ": " << run.err;
        } else {
            EXPECT_EQ(run.err, "") << Narrow(c.arguments);
        }
    }
    EXPECT_NE(RunWithPipes(L"--help").out.find("  --capture <path>"), std::string::npos);
}

}  // namespace
