// Help: F1 opens the operator's "How to use", the same text as the README's
// section of that name.
#include <QFile>
#include <QTextBrowser>
#include <QTextDocument>

#include <filesystem>

#include "tests/gui/dialog_fixture.h"
#include "ui/qt/pyrana_demo_app.h"

namespace {

// The README section's body: from its heading to the next heading.
QString ReadmeSection(const QString &heading) {
    QFile file(QStringLiteral(PYRANA_SOURCE_DIR "/README.md"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QString readme = QString::fromUtf8(file.readAll());
    const int at = readme.indexOf(QStringLiteral("\n") + heading + QStringLiteral("\n"));
    if (at < 0) return {};
    const int start = at + 1 + heading.size() + 1;
    const int end = readme.indexOf(QStringLiteral("\n## "), start);
    return readme.mid(start, end < 0 ? -1 : end - start).trimmed();
}

TEST(HelpText, ReadmeSectionIsTheProgramsHelpText) {
    const QString help = res::HowToUse();
    ASSERT_FALSE(help.isEmpty()) << "res/how_to_use.md is not in the program's resources";
    EXPECT_EQ(ReadmeSection(QStringLiteral("## How to use (operator)")).toStdString(), help.trimmed().toStdString())
        << "README.md's \"How to use (operator)\" section must be res/how_to_use.md word for word";
}

class Help : public gui_testing::Dialog {
protected:
    QTextBrowser *HelpWindow() { return dlg->findChild<QTextBrowser *>(QStringLiteral("helpWindow")); }
    CPyranaDemoApp app;
};

TEST_F(Help, F1OpensHowToUseInAReadOnlyWindowAndChangesNothingElse) {
    Open();
    ASSERT_EQ(HelpWindow(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    QTextBrowser *help = HelpWindow();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(help->isReadOnly());
    EXPECT_TRUE(help->isWindow());
    EXPECT_FALSE(help->accessibleName().isEmpty());
    QTextDocument expected;
    expected.setMarkdown(res::HowToUse());
    EXPECT_EQ(help->toPlainText(), expected.toPlainText());
    EXPECT_TRUE(help->toPlainText().contains(QStringLiteral("初始化采集器")));
    std::filesystem::create_directories(PYRANA_SCREENSHOT_DIR);
    help->grab().save(QStringLiteral(PYRANA_SCREENSHOT_DIR "/help-window.png"));

    // F1 from a limit field brings the same window forward, not a second one.
    Item<QLineEdit>(1013)->setFocus();
    QTest::keyClick(Item<QLineEdit>(1013), Qt::Key_F1);
    EXPECT_EQ(dlg->findChildren<QTextBrowser *>().size(), 1);

    // The dialog is still running, its texts untouched, the device never reached.
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(Text(1000), QStringLiteral("欢迎使用二代证指纹测试程序!"));
    EXPECT_EQ(Text(1013), QStringLiteral("55"));
    EXPECT_EQ(fakes::TheControl().Count("LIVESCAN_Init"), 0);
}

}  // namespace
