// The main test dialog, a real Win32 dialog made at run time from dialog
// template 102 (res/dialog_templates.cpp), the same template the Qt front
// end lays out on Linux.
#pragma once

#include <array>
#include <string>

#include "platform/windows_api.h"
#include "ui/win32/handoff.h"
#include "workflow/main_dialog.h"
#include "workflow/verdict.h"

class CPyranaDemoDlg : public workflow::MainDialog {
public:
    CPyranaDemoDlg();
    ~CPyranaDemoDlg() override;
    CPyranaDemoDlg(const CPyranaDemoDlg &) = delete;
    CPyranaDemoDlg &operator=(const CPyranaDemoDlg &) = delete;

    // Runs the dialog modally; returns IDOK or IDCANCEL.
    INT_PTR DoModal();

    // What the workflow reaches the dialog through.
    workflow::FormTexts &Form() override { return m_form; }
    bool UpdateData(bool saveAndValidate) override;
    platform::Window *GetPane(int id) override;
    platform::EditControl &PreviewQualityEdit() override { return m_previewQuality; }
    int MessageBox(const std::string &text) override;

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK PaneProc(HWND pane, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                     DWORD_PTR self);
    static LRESULT CALLBACK ResultProc(HWND text, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                       DWORD_PTR self);
    // The verdict of each result line against the limits now in their
    // fields: colour, a symbol beside each judged line, and the words a
    // screen reader says.
    void RefreshVerdicts();
    INT_PTR OnCtlColorStatic(HDC dc, HWND control);
    void DrawVerdictSymbols(HWND text, int shot);
    INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);
    BOOL OnInitDialog();
    void OnCommand(int id);
    void OnOK();
    void OnCancel();
    bool OnSysCommand(WPARAM nID);
    void OnHelp();
    bool OnPaintIconic();

    HWND m_hWnd = nullptr;
    HICON m_hIcon = nullptr;       // title bar and Alt-Tab (large)
    HICON m_hSmallIcon = nullptr;  // title bar and taskbar (small)
    workflow::FormTexts m_form;
    win32_ui::GdiPane m_panes[4];  // 1002, 1003, 1005, 1006
    win32_ui::GdiEditControl m_previewQuality;
    std::array<workflow::LineVerdicts, 3> m_verdicts{};
};

namespace win32_ui {

// The application's name: the executable's file name without its extension,
// the caption of every message box.
std::wstring ApplicationName();

// The operator's help with the Windows paths and menus (F1).
std::string HowToUseOnWindows();

}  // namespace win32_ui
