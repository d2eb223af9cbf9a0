// The application: runs the main dialog modally, then the program ends.
// Commands the dialogs do not handle come here; Help (F1) opens the
// operator's "How to use" in a help window.
#pragma once

class QWidget;

class CPyranaDemoApp {
public:
    CPyranaDemoApp();
    virtual ~CPyranaDemoApp();
    CPyranaDemoApp(const CPyranaDemoApp &) = delete;
    CPyranaDemoApp &operator=(const CPyranaDemoApp &) = delete;

    virtual bool InitInstance();
    // Shows the help window over `owner` (the dialog F1 was pressed in):
    // a child window of the modal dialog, so the dialog's modality does
    // not block it. One window at a time; F1 again brings it forward.
    void OnHelp(QWidget *owner);

    QWidget *m_pMainWnd = nullptr;

private:
    void OnCommand(int id, QWidget *owner);
};
