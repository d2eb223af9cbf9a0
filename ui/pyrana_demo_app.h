// The application: runs the main dialog modally, then the program ends.
#pragma once

class QWidget;

class CPyranaDemoApp {
public:
    CPyranaDemoApp() = default;
    virtual ~CPyranaDemoApp() = default;
    virtual bool InitInstance();

    QWidget *m_pMainWnd = nullptr;
};
