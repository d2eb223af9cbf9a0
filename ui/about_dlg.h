// The About box: template 100, opened from the system menu.
#pragma once

#include "platform/dialog.h"

class CAboutDlg : public platform::CDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget *pParent = nullptr);
};
