/*
 * Runs the program's main dialog and the two small dialogs it opens, all built in memory from
 * template facts rather than loaded from resources. DoModal passes `this` through
 * DialogBoxIndirectParamW; DialogProc stores it in DWLP_USER at WM_INITDIALOG and sends every
 * later message to Handle, which dispatches to the handlers below. The worker's frames and quality
 * text arrive as posted messages that Handle turns into TakeFrame and TakeText calls on the
 * dialog's thread. m_verdicts is shared state: RefreshVerdicts writes it, and OnCtlColorStatic and
 * DrawVerdictSymbols read it to colour each result text and draw its symbols.
 */
#include "ui/win32/pyrana_demo_dlg.h"

#include <commctrl.h>
#include <initguid.h>
#include <oleacc.h>

#include <algorithm>
#include <vector>

#include "components/entry_tables.h"
#include "res/dialog_resources.h"
#include "ui/win32/dialog_builder.h"
#include "ui/win32/template_reader.h"
#include "ui/win32/win32_text.h"
#include "workflow/actions.h"

// res::LoadString is the string table's; the system's macro of that name
// (LoadStringW) is not used here.
#undef LoadString

using namespace workflow;

namespace win32_ui {

// HowToUseOnWindows copies this text and edits only the copy.
extern const char *const kHowToUse;  // res/how_to_use.md, built in

// Gets the executable's file name without folder or extension, for example "C:\\x\\PyranaDemo.exe"
// gives "PyranaDemo"; it falls back to "PyranaDemo" when the path cannot be read.
std::wstring ApplicationName() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return L"PyranaDemo";
        // A count equal to the buffer size means the path was cut short, so the buffer doubles
        // (260, 520, ...) and the read is repeated.
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.find_last_of(L"\\/");
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of(L'.');
    // With dot > 0, a name whose only dot is its first character is kept whole.
    if (dot != std::wstring::npos && dot > 0) name.resize(dot);
    return name;
}

std::string HowToUseOnWindows() {
    // The help is written for Linux; where Windows differs it says so.
    std::string text = kHowToUse;
    const struct {
        const char *linux, *windows;
    } differences[] = {
        {"`~/D/test.wsq` into `~/D/finger.bmp`", "`D:\\test.wsq` into `D:\\finger.bmp`"},
        {"The About box is in the window's context menu (right\n   click on the dialog's background).",
         "The About box is in the window's system menu (Alt+Space)."},
    };
    // Each Linux passage is replaced at its first occurrence only; a passage not found leaves the
    // text as it was.
    for (const auto &d : differences) {
        const std::size_t at = text.find(d.linux);
        if (at != std::string::npos) text.replace(at, std::string(d.linux).size(), d.windows);
    }
    // An edit control breaks lines at CR LF only.
    std::string crlf;
    // Every LF gets a CR before it, so "a\nb" becomes "a\r\nb".
    for (char c : text) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    return crlf;
}

namespace {

// Maps a pane's control id to its index in m_panes, or -1 for any other id; Handle, PaneProc and
// GetPane all depend on this mapping.
int PaneIndex(int id) {
    switch (id) {
    case IDC_PREVIEW_PANE: return 0;
    case IDC_SHOT1_PANE: return 1;
    case IDC_SHOT2_PANE: return 2;
    case IDC_SHOT3_PANE: return 3;
    default: return -1;
    }
}

// Centres `window` over its owner, as the dialog framework did for dialogs
// whose template position is (0, 0); over the screen when it has none.
void CentreOverOwner(HWND window) {
    HWND owner = GetWindow(window, GW_OWNER);
    RECT area{}, own{};
    // A hidden or minimised owner gives no useful rectangle, so the work area of the nearest
    // monitor is used instead.
    if (owner != nullptr && IsWindowVisible(owner) && !IsIconic(owner)) {
        GetWindowRect(owner, &area);
    } else {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info);
        area = info.rcWork;
    }
    GetWindowRect(window, &own);
    const int w = own.right - own.left, h = own.bottom - own.top;
    // For example, an area from 0 to 1000 and a window 400 wide give a left edge of 300; a window
    // larger than the area starts before the area's edge.
    SetWindowPos(window, nullptr, area.left + (area.right - area.left - w) / 2, area.top + (area.bottom - area.top - h) / 2,
                 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Serves both the About box (lParam 0) and the help window (lParam points to its wide text).
INT_PTR CALLBACK SimpleDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        CentreOverOwner(window);
        if (lParam != 0) {
            // The help window: its text, and the caret at the start.
            HWND text = GetDlgItem(window, 100);
            SetWindowTextW(text, reinterpret_cast<const wchar_t *>(lParam));
            // A zero-length selection at 0 leaves no text selected and puts the caret at the
            // start.
            SendMessageW(text, EM_SETSEL, 0, 0);
        }
        return TRUE;
    case WM_COMMAND:
        // OK and Cancel both close the dialog, returning their own id.
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(window, LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

}  // namespace
}  // namespace win32_ui

using namespace win32_ui;

CPyranaDemoDlg::CPyranaDemoDlg() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    // LR_SHARED icons belong to the system, so the destructor does not destroy them; the large and
    // small sizes come from the system's metrics.
    m_hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(res::IDR_MAINFRAME), IMAGE_ICON,
                                            GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), LR_SHARED));
    m_hSmallIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(res::IDR_MAINFRAME), IMAGE_ICON,
                                                 GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_SHARED));
}

CPyranaDemoDlg::~CPyranaDemoDlg() {
    // However the dialog went away, no worker may reach it or outlive the
    // libraries (release cuts the worker's link to the dialog first).
    ReleaseComponents(false);
    testState.mainDialog.Cut(this);
}

INT_PTR CPyranaDemoDlg::DoModal() {
    // The template lives in `image` until the modal call returns, which happens only once the
    // dialog has ended.
    const std::vector<DWORD> image = BuildDialogTemplate(MainDialogFacts());
    return DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(image.data()), nullptr,
                                   &CPyranaDemoDlg::DialogProc, reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CPyranaDemoDlg::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages that arrive before WM_INITDIALOG find no pointer yet and get default handling
    // through the FALSE below.
    auto *self = reinterpret_cast<CPyranaDemoDlg *>(GetWindowLongPtrW(window, DWLP_USER));
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<CPyranaDemoDlg *>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        self->m_hWnd = window;
    }
    if (self == nullptr) return FALSE;
    const INT_PTR result = self->Handle(message, wParam, lParam);
    // Clearing m_hWnd after the final message makes RefreshVerdicts do nothing once the window is
    // gone.
    if (message == WM_NCDESTROY) self->m_hWnd = nullptr;
    return result;
}

INT_PTR CPyranaDemoDlg::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: return OnInitDialog();
    case WM_COMMAND:
        // Typing in any of the three limit fields re-judges the results on every change.
        if (HIWORD(wParam) == EN_CHANGE) {
            const int id = LOWORD(wParam);
            if (id == IDC_IMAGE_QUALITY_LIMIT || id == IDC_MATCH_QUALITY_LIMIT || id == IDC_COMPRESSION_QUALITY_LIMIT)
                RefreshVerdicts();
        } else if (HIWORD(wParam) == BN_CLICKED || lParam == 0) {
            OnCommand(LOWORD(wParam));
        }
        return TRUE;
    case WM_SYSCOMMAND:
        // Only the About item is handled here; every other system command returns FALSE so the
        // default dialog procedure carries out moving, closing and the rest.
        if (OnSysCommand(wParam)) {
            SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, 0);
            return TRUE;
        }
        return FALSE;
    case WM_HELP: OnHelp(); return TRUE;
    // Returns FALSE while the dialog is not minimised, which leaves normal painting to the system.
    case WM_PAINT: return OnPaintIconic();
    case WM_QUERYDRAGICON: return reinterpret_cast<INT_PTR>(m_hIcon);
    case WM_APP_PANE_FRAME: {
        const int index = PaneIndex(static_cast<int>(wParam));
        // The pane's id comes in wParam; an unknown id is dropped, but the message still counts as
        // handled.
        if (index >= 0) m_panes[index].TakeFrame();
        return TRUE;
    }
    case WM_APP_PREVIEW_TEXT: m_previewQuality.TakeText(); return TRUE;
    case WM_CTLCOLORSTATIC: return OnCtlColorStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    default: return FALSE;
    }
}

LRESULT CALLBACK CPyranaDemoDlg::PaneProc(HWND pane, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                          DWORD_PTR self) {
    // A covered and uncovered pane shows its last picture again.
    if (message == WM_PAINT) {
        // `self` is the dialog pointer given to SetWindowSubclass in OnInitDialog.
        auto *dialog = reinterpret_cast<CPyranaDemoDlg *>(self);
        const int index = PaneIndex(GetDlgCtrlID(pane));
        // Before the first picture the pane is the black frame the system draws.
        if (index >= 0 && dialog->m_panes[index].HasFrame()) {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(pane, &ps);
            // BeginPaint validates the region; Repaint then redraws the frame this pane last
            // showed.
            dialog->m_panes[index].Repaint(dc);
            EndPaint(pane, &ps);
            return 0;
        }
    }
    // Every other message, and WM_PAINT before a frame exists, goes to the static control's own
    // procedure.
    return DefSubclassProc(pane, message, wParam, lParam);
}

BOOL CPyranaDemoDlg::OnInitDialog() {
    // Every pane and the quality field are attached before any posted message can reach Handle,
    // since TakeFrame and TakeText use the handles stored here.
    m_previewQuality.Attach(m_hWnd, IDC_PREVIEW_QUALITY);
    const int paneIds[] = {IDC_PREVIEW_PANE, IDC_SHOT1_PANE, IDC_SHOT2_PANE, IDC_SHOT3_PANE};
    for (int i = 0; i < 4; ++i) {
        m_panes[i].Attach(m_hWnd, paneIds[i]);
        // Subclass id 1 marks the pane procedure and id 2 the result-text procedure, each given
        // this dialog as its data.
        SetWindowSubclass(m_panes[i].Handle(), &CPyranaDemoDlg::PaneProc, 1, reinterpret_cast<DWORD_PTR>(this));
    }
    for (int id : {IDC_SHOT1_TEXT, IDC_SHOT2_TEXT, IDC_SHOT3_TEXT})
        SetWindowSubclass(GetDlgItem(m_hWnd, id), &CPyranaDemoDlg::ResultProc, 2, reinterpret_cast<DWORD_PTR>(this));
    // Puts the form's texts into the controls before the components are bound; after
    // SetOpeningTexts, the second UpdateData shows the opening texts.
    UpdateData(false);
    components::BindComponents();
    const std::string about = res::LoadString(res::IDS_ABOUTBOX);
    HMENU menu = GetSystemMenu(m_hWnd, FALSE);
    // The About item is added only when its string exists; OnSysCommand recognises it by this id.
    if (menu != nullptr && !about.empty()) {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING, res::IDM_ABOUTBOX, Wide(about).c_str());
    }
    SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hSmallIcon));
    testState.mainDialog = this;
    workflow::SetOpeningTexts(m_form);
    UpdateData(false);
    return TRUE;  // the focus goes to the first tab stop, the exit button
}

// Copies texts in one direction: true reads the seven controls into m_form, false writes m_form
// into them. It always returns true.
bool CPyranaDemoDlg::UpdateData(bool saveAndValidate) {
    struct Exchange {
        int id;
        std::string &field;
    } exchanges[] = {{IDC_STATUS, m_form.status},
                     {IDC_SHOT1_TEXT, m_form.shotText[0]},
                     {IDC_SHOT2_TEXT, m_form.shotText[1]},
                     {IDC_SHOT3_TEXT, m_form.shotText[2]},
                     {IDC_IMAGE_QUALITY_LIMIT, m_form.imageQualityLimit},
                     {IDC_MATCH_QUALITY_LIMIT, m_form.matchQualityLimit},
                     {IDC_COMPRESSION_QUALITY_LIMIT, m_form.compressionQualityLimit}};
    for (Exchange &e : exchanges) {
        HWND control = GetDlgItem(m_hWnd, e.id);
        if (saveAndValidate) {
            e.field = Narrow(WindowTextW(control));
        } else {
            // Our texts break lines with LF; the controls want CR LF.
            std::string crlf;
            for (char c : e.field) {
                // An LF that already follows a CR gets no second one: "a\r\nb" stays as it is,
                // while "a\nb" becomes "a\r\nb".
                if (c == '\n' && (crlf.empty() || crlf.back() != '\r')) crlf += '\r';
                crlf += c;
            }
            SetWindowTextW(control, Wide(crlf).c_str());
        }
    }
    // After the fields are written, the colours and symbols are brought into line with the new
    // texts.
    if (!saveAndValidate) RefreshVerdicts();
    return true;
}

namespace {

// Red for a line below its limit, green for one that has reached it: dark
// enough to read on the dialog's face; the symbol beside the line says the
// same without colour.
constexpr COLORREF kBelowColour = RGB(200, 0, 0);
constexpr COLORREF kReachedColour = RGB(0, 130, 0);

bool AnyVerdict(const LineVerdicts &v, Verdict which) {
    for (Verdict line : v)
        if (line == which) return true;
    return false;
}

// The accessible description (what Narrator and NVDA read after the text);
// the system's annotation service keeps it for the control's window.
void SetAccessibleDescription(HWND control, const std::string &text) {
    // A new annotation service is created for each call and released at the end; if creation
    // fails, for example without COM on this thread, the description is left unchanged.
    IAccPropServices *props = nullptr;
    if (FAILED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                                reinterpret_cast<void **>(&props))))
        return;
    // An empty description clears the property instead of setting an empty string.
    if (text.empty()) {
        MSAAPROPID id = PROPID_ACC_DESCRIPTION;
        props->ClearHwndProps(control, OBJID_CLIENT, CHILDID_SELF, &id, 1);
    } else {
        props->SetHwndPropStr(control, OBJID_CLIENT, CHILDID_SELF, PROPID_ACC_DESCRIPTION, Wide(text).c_str());
    }
    props->Release();
}

}  // namespace

void CPyranaDemoDlg::RefreshVerdicts() {
    if (m_hWnd == nullptr) return;
    // The limits as they stand in their fields now, typed or not yet read.
    FormTexts now = m_form;
    now.imageQualityLimit = Narrow(WindowTextW(GetDlgItem(m_hWnd, IDC_IMAGE_QUALITY_LIMIT)));
    now.matchQualityLimit = Narrow(WindowTextW(GetDlgItem(m_hWnd, IDC_MATCH_QUALITY_LIMIT)));
    now.compressionQualityLimit = Narrow(WindowTextW(GetDlgItem(m_hWnd, IDC_COMPRESSION_QUALITY_LIMIT)));
    const std::array<LineVerdicts, 3> verdicts = JudgeForm(now);
    // Only shots whose verdicts changed get a new description and a repaint; the result text ids
    // are taken as IDC_SHOT1_TEXT plus 0, 1 and 2.
    for (int shot = 0; shot < 3; ++shot) {
        if (verdicts[shot] == m_verdicts[shot]) continue;
        m_verdicts[shot] = verdicts[shot];
        HWND text = GetDlgItem(m_hWnd, IDC_SHOT1_TEXT + shot);
        SetAccessibleDescription(text, DescribeVerdicts(verdicts[shot]));
        InvalidateRect(text, nullptr, TRUE);
    }
}

INT_PTR CPyranaDemoDlg::OnCtlColorStatic(HDC dc, HWND control) {
    // Every static control other than the three result texts keeps the system's colours.
    const int shot = GetDlgCtrlID(control) - IDC_SHOT1_TEXT;
    if (shot < 0 || shot > 2) return FALSE;
    const LineVerdicts &v = m_verdicts[shot];
    // One colour per text: red when any line is below its limit, green when
    // every judged line has reached it; the symbols tell the lines apart.
    if (AnyVerdict(v, Verdict::Below)) {
        SetTextColor(dc, kBelowColour);
    } else if (AnyVerdict(v, Verdict::Reached)) {
        SetTextColor(dc, kReachedColour);
    } else {
        return FALSE;
    }
    SetBkColor(dc, GetSysColor(COLOR_3DFACE));
    // The brush is one of the system's colour brushes, so the dialog never deletes it.
    return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_3DFACE));
}

void CPyranaDemoDlg::DrawVerdictSymbols(HWND text, int shot) {
    HDC dc = GetDC(text);
    if (dc == nullptr) return;
    HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(text, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    RECT client{};
    GetClientRect(text, &client);
    const int size = std::max(6, static_cast<int>(metrics.tmHeight) - 4);
    for (int line = 0; line < 3; ++line) {
        const Verdict v = m_verdicts[shot][line];
        if (v == Verdict::None) continue;
        const int top = line * metrics.tmHeight + (metrics.tmHeight - size) / 2;
        const int left = client.right - size - 3;
        // A symbol that would overflow the bottom ends the loop, since each later line lies lower
        // still.
        if (top + size > client.bottom) break;
        // A pen is created for each symbol and deleted only after it has been deselected.
        HPEN pen = CreatePen(PS_SOLID, std::max(2, size / 6), v == Verdict::Below ? kBelowColour : kReachedColour);
        HGDIOBJ oldPen = SelectObject(dc, pen);
        if (v == Verdict::Below) {  // a cross
            MoveToEx(dc, left, top, nullptr);
            LineTo(dc, left + size, top + size);
            MoveToEx(dc, left + size, top, nullptr);
            LineTo(dc, left, top + size);
        } else {  // a tick
            const POINT tick[] = {{left, top + size / 2}, {left + size / 3, top + size}, {left + size, top}};
            Polyline(dc, tick, 3);
        }
        SelectObject(dc, oldPen);
        DeleteObject(pen);
    }
    SelectObject(dc, oldFont);
    ReleaseDC(text, dc);
}

LRESULT CALLBACK CPyranaDemoDlg::ResultProc(HWND text, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                            DWORD_PTR self) {
    // The default painting runs first, so the symbols are drawn over the finished text.
    const LRESULT result = DefSubclassProc(text, message, wParam, lParam);
    if (message == WM_PAINT) {
        const int shot = GetDlgCtrlID(text) - IDC_SHOT1_TEXT;
        if (shot >= 0 && shot < 3) reinterpret_cast<CPyranaDemoDlg *>(self)->DrawVerdictSymbols(text, shot);
    }
    return result;
}

platform::Window *CPyranaDemoDlg::GetPane(int id) {
    const int index = PaneIndex(id);
    // Returns nullptr for an id that is not one of the four panes.
    return index >= 0 ? &m_panes[index] : nullptr;
}

int CPyranaDemoDlg::MessageBox(const std::string &text) {
    // The box is owned by the dialog and uses the program's name as its title.
    return ::MessageBoxW(m_hWnd, Wide(text).c_str(), ApplicationName().c_str(), MB_OK);
}

void CPyranaDemoDlg::OnCommand(int id) {
    switch (id) {
    case IDC_INITIALISE: DeviceInitialisation(); break;
    case IDC_CAPTURE: ThreeShotTest(); break;
    case IDC_SAVE_DATA: SavedDataExport(); break;
    case IDOK: OnOK(); break;
    case IDCANCEL: OnCancel(); break;
    default: break;
    }
}

void CPyranaDemoDlg::OnOK() {
    // The components are released before the fields are read, and the fields are read into m_form
    // while the controls still exist.
    ReleaseComponents(true);
    UpdateData(true);
    EndDialog(m_hWnd, IDOK);
}

void CPyranaDemoDlg::OnCancel() {
    // Leaving by Esc or the close box still stops the preview and closes the
    // device; only the grace wait is skipped, since the worker is joined anyway.
    ReleaseComponents(false);
    EndDialog(m_hWnd, IDCANCEL);
}

bool CPyranaDemoDlg::OnSysCommand(WPARAM nID) {
    // The system uses the low four bits of a system command for itself, so they are masked off
    // before the comparison.
    if ((nID & 0xFFF0u) != res::IDM_ABOUTBOX) return false;
    const std::vector<DWORD> image = BuildDialogTemplate(AboutDialogFacts());
    // lParam 0 tells SimpleDialogProc that this box has no text to fill in.
    DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(image.data()), m_hWnd,
                            &SimpleDialogProc, 0);
    return true;
}

void CPyranaDemoDlg::OnHelp() {
    // One help window at a time: F1 again while it is open changes nothing.
    static bool open = false;
    if (open) return;
    open = true;
    // Position and size are given in dialog units of the named font: 340 by 250, with the text
    // area and the OK button inside it.
    DialogFacts help{0, "PyranaDemo 帮助 - 使用说明", "宋体", 9, 0, 0, 340, 250, true, false, false, true, true, false, {}};
    ControlFacts text{100, Kind::Edit, "", 7, 7, 326, 216, true, false, false, false, false, true, false, true, "使用说明"};
    text.multiline = true;
    help.controls.push_back(text);
    help.controls.push_back({IDOK, Kind::DefPushButton, "确定", 283, 229, 50, 14, true, false, false, false, false,
                             false, false, false, "确定"});
    const std::vector<DWORD> image = BuildDialogTemplate(help);
    // The text stays alive for the whole modal call, which returns only after the help window has
    // closed.
    const std::wstring content = Wide(HowToUseOnWindows());
    DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(image.data()), m_hWnd,
                            &SimpleDialogProc, reinterpret_cast<LPARAM>(content.c_str()));
    // The flag is cleared only after the window has closed, so F1 opens a new one after that.
    open = false;
}

bool CPyranaDemoDlg::OnPaintIconic() {
    if (!IsIconic(m_hWnd)) return false;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    SendMessageW(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    const int cxIcon = GetSystemMetrics(SM_CXICON), cyIcon = GetSystemMetrics(SM_CYICON);
    RECT rect{};
    GetClientRect(m_hWnd, &rect);
    // Centres the icon in the minimised client area; the +1 rounds odd differences up.
    DrawIcon(dc, (rect.right - rect.left - cxIcon + 1) / 2, (rect.bottom - rect.top - cyIcon + 1) / 2, m_hIcon);
    EndPaint(m_hWnd, &ps);
    return true;
}
