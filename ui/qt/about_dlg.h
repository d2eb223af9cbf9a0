// The About box: template 100, opened from the system menu.
#pragma once

#include "platform/dialog.h"

class CAboutDlg : public platform::CDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget *pParent = nullptr);

protected:
    // Puts the program's icon left of the texts.
    bool OnInitDialog() override;
};
