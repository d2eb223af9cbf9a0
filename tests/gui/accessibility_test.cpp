// What a screen reader is given: labels whose text changes are read as
// they stand, each change is announced, and fixed labels and panes keep
// their names.
#include <QAccessible>
#include <QAccessibleTextInterface>

#include <mutex>
#include <utility>
#include <vector>

#include "platform/gray_pane.h"
#include "tests/gui/dialog_fixture.h"
#include "ui/qt/about_dlg.h"

namespace {

// Events are recorded by the object they concern and their type.
std::mutex eventsMutex;
std::vector<std::pair<QObject *, QAccessible::Event>> events;

void Record(QAccessibleEvent *event) {
    std::lock_guard<std::mutex> guard(eventsMutex);
    events.emplace_back(event->object(), event->type());
}

// Announcements are seen twice: where the dialog makes them, and where Qt
// hands them to the platform (only while an accessibility bridge is active).
class Accessibility : public gui_testing::Dialog {
protected:
    void SetUp() override {
        Dialog::SetUp();
        platform::SetAccessibilityObserver([](QObject *object, QAccessible::Event type) {
            std::lock_guard<std::mutex> guard(eventsMutex);
            events.emplace_back(object, type);
        });
        previous_ = QAccessible::installUpdateHandler(&Record);
        Clear();
    }
    void TearDown() override {
        Dialog::TearDown();
        platform::SetAccessibilityObserver(nullptr);
        QAccessible::installUpdateHandler(previous_);
    }
    static void Clear() {
        std::lock_guard<std::mutex> guard(eventsMutex);
        events.clear();
    }
    // Was a change of `object`'s name or text announced?
    static bool Announced(QObject *object) {
        std::lock_guard<std::mutex> guard(eventsMutex);
        for (const auto &[o, type] : events)
            if (o == object && (type == QAccessible::NameChanged || type == QAccessible::ValueChanged ||
                                type == QAccessible::TextUpdated || type == QAccessible::TextInserted))
                return true;
        return false;
    }
    QAccessibleInterface *Interface(int id) { return QAccessible::queryAccessibleInterface(dlg->GetDlgItem(id)); }
    // What a reader gets as the control's content: the name of a label, the
    // text of an edit.
    static QString Content(QAccessibleInterface *iface) {
        if (QAccessibleTextInterface *text = iface->textInterface()) return text->text(0, text->characterCount());
        return iface->text(QAccessible::Name);
    }

private:
    QAccessible::UpdateHandler previous_ = nullptr;
};

TEST_F(Accessibility, StatusLineIsReadAsItsTextAndEachChangeIsAnnounced) {
    Open();
    QAccessibleInterface *status = Interface(1000);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(QAccessible::Name), QStringLiteral("欢迎使用二代证指纹测试程序!"));
    EXPECT_EQ(status->text(QAccessible::Description), QStringLiteral("状态"));

    Clear();
    QTest::mouseClick(Item<QPushButton>(1001), Qt::LeftButton);
    EXPECT_EQ(status->text(QAccessible::Name), QStringLiteral("设备信息:; 算法信息:开发者代码:01,版本号:02"));
    EXPECT_TRUE(Announced(dlg->GetDlgItem(1000)));
}

TEST_F(Accessibility, ShotResultsAreReadAsTheirTexts) {
    Open();
    QTest::mouseClick(Item<QPushButton>(1001), Qt::LeftButton);
    Clear();
    for (int i = 0; i < 3; ++i) QTest::mouseClick(Item<QPushButton>(1004), Qt::LeftButton);
    const struct {
        int id;
        const char *text;
        const char *role;
    } shots[] = {
        // The description: the role, then each line's verdict against the
        // limits the dialog opened with (55, 0.97, 0.68).
        {1010, "图像质量:60\n比对质量:0.90\n压缩质量:0.80", "图像1结果: 图像质量达到门限, 比对质量低于门限, 压缩质量达到门限"},
        {1011, "图像质量:60\n比对质量:0.90", "图像2结果: 图像质量达到门限, 比对质量低于门限"},
        {1012, "图像质量:60\n比对质量:0.90", "图像3结果: 图像质量达到门限, 比对质量低于门限"},
    };
    for (const auto &shot : shots) {
        QAccessibleInterface *iface = Interface(shot.id);
        ASSERT_NE(iface, nullptr) << shot.id;
        EXPECT_EQ(iface->text(QAccessible::Name), QString::fromUtf8(shot.text)) << shot.id;
        EXPECT_EQ(iface->text(QAccessible::Description), QString::fromUtf8(shot.role)) << shot.id;
        EXPECT_TRUE(Announced(dlg->GetDlgItem(shot.id))) << shot.id;
    }
}

// A verdict or the library's words reach a reader as a description change.
TEST_F(Accessibility, VerdictsAndTheLibrarysWordsAreAnnouncedAsDescriptionChanges) {
    const auto described = [](QObject *object) {
        std::lock_guard<std::mutex> guard(eventsMutex);
        for (const auto &[o, type] : events)
            if (o == object && type == QAccessible::DescriptionChanged) return true;
        return false;
    };
    fakes::TheControl().ScriptResult("LIVESCAN_Init", 1, -2);
    Open();
    Clear();
    QTest::mouseClick(Item<QPushButton>(1001), Qt::LeftButton);
    EXPECT_EQ(Interface(1000)->text(QAccessible::Description), QStringLiteral("状态: fake error"));
    EXPECT_TRUE(described(dlg->GetDlgItem(1000)));

    QTest::mouseClick(Item<QPushButton>(1001), Qt::LeftButton);
    Clear();
    QTest::mouseClick(Item<QPushButton>(1004), Qt::LeftButton);
    EXPECT_EQ(Interface(1010)->text(QAccessible::Description), QStringLiteral("图像1结果: 图像质量达到门限"));
    EXPECT_TRUE(described(dlg->GetDlgItem(1010)));
    EXPECT_FALSE(described(dlg->GetDlgItem(1011)));
}

TEST_F(Accessibility, PreviewQualityIsReadAsItsText) {
    Open();
    QTest::mouseClick(Item<QPushButton>(1001), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return Text(1009) == QStringLiteral("图像质量:60"); }));
    QAccessibleInterface *quality = Interface(1009);
    ASSERT_NE(quality, nullptr);
    EXPECT_EQ(Content(quality), QStringLiteral("图像质量:60"));
    EXPECT_EQ(quality->text(QAccessible::Value), QStringLiteral("图像质量:60"));
    EXPECT_EQ(quality->text(QAccessible::Name), QStringLiteral("预览图像质量"));
}

// The preview quality's edit announces its own text changes through Qt.
// Qt passes them on only where a platform bridge is active (AT-SPI on xcb
// or Wayland with a screen reader, or QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1).
TEST_F(Accessibility, PreviewQualityChangeReachesTheAccessibilityBridge) {
    if (!QAccessible::isActive())
        GTEST_SKIP() << "no accessibility bridge on the " << QGuiApplication::platformName().toStdString()
                     << " platform; run under X with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 to check this";
    Open();
    Clear();
    QTest::mouseClick(Item<QPushButton>(1001), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return Text(1009) == QStringLiteral("图像质量:60"); }));
    EXPECT_TRUE(Announced(dlg->GetDlgItem(1009)));
    EXPECT_TRUE(Announced(dlg->GetDlgItem(1000)));
}

// Every control of both dialogs: a changing text has no fixed name (a
// reader reads its text) and says what it is in its description; every
// other control, panes included, has its meaningful name.
TEST_F(Accessibility, FixedLabelsAndPanesKeepTheirNames) {
    Open();
    CAboutDlg about(dlg.get());
    about.Create();
    const std::pair<platform::CDialog *, const platform::DialogTemplate *> dialogs[] = {
        {dlg.get(), &res::MainDialogTemplate()}, {&about, &res::AboutDialogTemplate()}};
    int changing = 0, fixed = 0;
    for (const auto &[dialog, tmpl] : dialogs) {
        for (const auto &c : tmpl->controls) {
            const QString expected = QString::fromUtf8(c.accessibleName);
            ASSERT_FALSE(expected.isEmpty()) << c.id;
            QWidget *w = nullptr;
            if (c.id != platform::IDC_STATIC) {
                w = dialog->GetDlgItem(c.id);
            } else {
                for (QWidget *child : dialog->findChildren<QWidget *>())
                    if (child->accessibleName() == expected) w = child;
            }
            ASSERT_NE(w, nullptr) << tmpl->id << " " << c.id << " " << c.accessibleName;
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
            ASSERT_NE(iface, nullptr);
            const bool changes = tmpl == &res::MainDialogTemplate() &&
                                 (c.id == 1000 || c.id == 1010 || c.id == 1011 || c.id == 1012);
            if (changes) {
                EXPECT_TRUE(w->accessibleName().isEmpty()) << c.id;
                EXPECT_EQ(iface->text(QAccessible::Name), qobject_cast<QLabel *>(w)->text()) << c.id;
                EXPECT_EQ(iface->text(QAccessible::Description), expected) << c.id;
                ++changing;
            } else {
                EXPECT_EQ(iface->text(QAccessible::Name), expected) << c.id;
                ++fixed;
            }
        }
    }
    EXPECT_EQ(changing, 4);  // the status line and the three shot results
    EXPECT_EQ(fixed, 23);  // with the About box's version line
}

}  // namespace
