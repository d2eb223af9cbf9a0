#include "ui/pyrana_demo_app.h"

#include "ui/pyrana_demo_dlg.h"

bool CPyranaDemoApp::InitInstance() {
    CPyranaDemoDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    // The dialog was the program: end without a message loop of our own.
    return false;
}
