#include "ui/about_dlg.h"

#include "res/resources.h"

CAboutDlg::CAboutDlg(QWidget *pParent) : CDialog(res::AboutDialogTemplate(), pParent) {
    // No icon of its own; the parent is given only so the box centres over it.
    setWindowIcon(QIcon());
}
