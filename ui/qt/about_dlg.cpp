#include "ui/qt/about_dlg.h"

#include <QLabel>

#include <algorithm>

#include "res/resources.h"

CAboutDlg::CAboutDlg(QWidget *pParent) : CDialog(res::AboutDialogTemplate(), pParent) {
    // No window icon of its own; the parent is given only so the box centres over it.
    setWindowIcon(QIcon());
}

bool CAboutDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // Icon 128 in the room the template leaves left of its texts (where a
    // Windows About box has its icon), as large as that room allows.
    const QRect room = platform::MapDialogRect(Units(), 11, 10, 24, 24);
    const int side = std::min(room.width(), room.height());
    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("aboutIcon"));
    icon->setPixmap(res::LoadIcon(res::IDR_MAINFRAME).pixmap(QSize(side, side), devicePixelRatio()));
    icon->setGeometry(room.x(), room.y(), side, side);
    icon->setAccessibleName(QStringLiteral("PyranaDemo"));
    icon->setFocusPolicy(Qt::NoFocus);
    return true;
}
