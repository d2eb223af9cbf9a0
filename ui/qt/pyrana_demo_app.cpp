#include "ui/qt/pyrana_demo_app.h"

#include <QKeySequence>
#include <QShortcut>
#include <QTextBrowser>

#include "platform/dialog.h"
#include "res/resources.h"
#include "ui/qt/pyrana_demo_dlg.h"

CPyranaDemoApp::CPyranaDemoApp() {
    platform::SetApplicationCommandTarget([this](int id, QWidget *owner) { OnCommand(id, owner); });
}

CPyranaDemoApp::~CPyranaDemoApp() { platform::SetApplicationCommandTarget(nullptr); }

bool CPyranaDemoApp::InitInstance() {
    CPyranaDemoDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    // The dialog was the program: end without a message loop of our own.
    return false;
}

void CPyranaDemoApp::OnCommand(int id, QWidget *owner) {
    if (id == platform::ID_HELP) OnHelp(owner);
}

void CPyranaDemoApp::OnHelp(QWidget *owner) {
    const QString name = QStringLiteral("helpWindow");
    if (owner != nullptr) {
        if (auto *open = owner->findChild<QTextBrowser *>(name, Qt::FindDirectChildrenOnly)) {
            open->show();
            open->raise();
            open->activateWindow();
            return;
        }
    }
    auto *help = new QTextBrowser(owner);
    help->setWindowFlags(Qt::Window);
    help->setAttribute(Qt::WA_DeleteOnClose);
    help->setObjectName(name);
    help->setWindowTitle(QStringLiteral("PyranaDemo 帮助 - 使用说明"));
    help->setAccessibleName(QStringLiteral("使用说明"));
    help->setReadOnly(true);
    help->setOpenLinks(false);
    help->setMarkdown(res::HowToUse());
    help->resize(640, 480);
    // Esc closes the help as it would a dialog; the main dialog stays.
    auto *close = new QShortcut(QKeySequence(Qt::Key_Escape), help);
    close->setContext(Qt::WindowShortcut);
    QObject::connect(close, &QShortcut::activated, help, &QWidget::close);
    // Opens over the middle of the dialog it was asked from.
    if (owner != nullptr) help->move(owner->geometry().center() - help->rect().center());
    help->show();
    help->activateWindow();
}
