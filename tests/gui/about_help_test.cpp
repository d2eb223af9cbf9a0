// The About box (the program's version as --version prints it, the icon,
// no word wrapped alone) and the help window (Chinese with an English
// section, centred on the dialog, closed by Esc).
#include <QTextBrowser>
#include <QTimer>

#include <filesystem>

#include "tests/gui/dialog_fixture.h"
#include "ui/qt/about_dlg.h"
#include "ui/qt/command_line.h"
#include "ui/shared/program_options.h"
#include "ui/qt/pyrana_demo_app.h"

namespace {

using gui_testing::Dialog;

TEST_F(Dialog, AboutBoxShowsTheVersionAsPrintedAndTheIconAndWrapsNoText) {
    Open();
    QString version;
    bool iconShown = false;
    QStringList wrapped;
    QTimer::singleShot(50, [&] {
        auto *about = qobject_cast<CAboutDlg *>(QApplication::activeModalWidget());
        if (about == nullptr) return;
        for (QLabel *l : about->findChildren<QLabel *>()) {
            if (l->objectName() == QStringLiteral("aboutIcon")) {
                iconShown = l->isVisible() && !l->pixmap().isNull() && l->pixmap().width() >= 24;
                continue;
            }
            if (l->text().startsWith(QStringLiteral("PyranaDemo "))) version = l->text();
            // Every text stands on one line: no word is left alone on a second one.
            const QFontMetrics fm(l->font());
            if (fm.horizontalAdvance(l->text()) > l->contentsRect().width() - 2 * l->margin())
                wrapped << l->text();
        }
        std::filesystem::create_directories(PYRANA_SCREENSHOT_DIR);
        about->grab().save(QStringLiteral(PYRANA_SCREENSHOT_DIR "/about-box.png"));
        QTest::keyClick(about, Qt::Key_Escape);
    });
    dlg->SendSysCommand(res::IDM_ABOUTBOX);
    const program_options::Options printed = program_options::Parse({"PyranaDemo", "--version"});
    EXPECT_EQ((version + QLatin1Char('\n')).toStdString(), printed.text);
    EXPECT_TRUE(iconShown);
    EXPECT_TRUE(wrapped.isEmpty()) << wrapped.join(QStringLiteral(" | ")).toStdString();
}

class HelpWindow : public gui_testing::Dialog {
protected:
    QTextBrowser *Help() { return dlg->findChild<QTextBrowser *>(QStringLiteral("helpWindow")); }
    CPyranaDemoApp app;
};

TEST_F(HelpWindow, OpensCentredOnTheDialogInChineseWithEnglishAndEscClosesIt) {
    Open();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    QTextBrowser *help = Help();
    ASSERT_NE(help, nullptr);
    QApplication::processEvents();
    const QPoint offset = help->geometry().center() - dlg->geometry().center();
    EXPECT_LE(offset.manhattanLength(), 4) << offset.x() << "," << offset.y();
    const QString text = help->toPlainText();
    // Chinese first, the language of the dialog; then the English section.
    const int chinese = text.indexOf(QStringLiteral("使用说明"));
    const int english = text.indexOf(QStringLiteral("In English"));
    EXPECT_EQ(chinese, 0) << text.left(40).toStdString();
    EXPECT_GT(english, chinese);
    EXPECT_TRUE(text.left(english).contains(QStringLiteral("按三次 采集一幅图像")));
    EXPECT_TRUE(text.mid(english).contains(QStringLiteral("Press 初始化采集器")));

    help->activateWindow();
    help->setFocus();
    QTest::keyClick(help, Qt::Key_Escape);
    EXPECT_TRUE(WaitFor([&] { return Help() == nullptr; }, 2000));
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(fakes::TheControl().Count("LIVESCAN_Close"), 0);
}

}  // namespace
