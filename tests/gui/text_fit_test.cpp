// Every text of both dialogs is fully visible with the fonts the set-up
// installs: each static text, button caption and group title measured with
// its control's font and wrap flags against the rectangle it is drawn in.
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/gui/dialog_fixture.h"
#include "ui/qt/about_dlg.h"

namespace {

struct FitCase {
    int dialog;       // template 100 or 102
    std::size_t row;  // index in the template
    const char *text;  // the text to measure (the template's, or one the program sets)
    std::string name;
};

void PrintTo(const FitCase &c, std::ostream *os) { *os << c.name; }

// Texts the program puts into the statics that start empty: the longest of
// each kind it shows.
const char *TextSetAtRunTime(int id) {
    switch (id) {
    case 1000:
        return "设备信息:PyranaDemo 模拟活体指纹采集器 (simulated live-scan scanner), 256 x 360, 500 dpi, "
               "v1.00; 算法信息:开发者代码:PY,版本号:15";
    case 1010:
    case 1011:
    case 1012:
        return "图像质量:100\r\n比对质量:1.00\r\n压缩质量:1.00";
    default:
        return nullptr;
    }
}

std::vector<FitCase> Cases() {
    std::vector<FitCase> cases;
    for (const platform::DialogTemplate *t : {&res::MainDialogTemplate(), &res::AboutDialogTemplate()}) {
        for (std::size_t i = 0; i < t->controls.size(); ++i) {
            const platform::ControlTemplate &c = t->controls[i];
            if (c.kind == platform::ControlKind::Edit || (c.style & platform::SS_BLACKFRAME)) continue;
            const char *text = c.text && *c.text ? c.text : TextSetAtRunTime(c.id);
            if (text == nullptr) continue;
            std::string name = "Dialog" + std::to_string(t->id) + "_Row" + std::to_string(i);
            name += c.id == platform::IDC_STATIC ? std::string("_Static") : "_Id" + std::to_string(c.id);
            cases.push_back({t->id, i, text, name});
        }
    }
    return cases;
}

bool CjkFontInstalled() {
    for (const QString &family : QFontDatabase::families())
        if (family.startsWith(QStringLiteral("AR PL UMing"))) return true;
    return false;
}

class TextFit : public gui_testing::Dialog, public ::testing::WithParamInterface<FitCase> {};

TEST_P(TextFit, WholeTextFitsItsControl) {
    if (!CjkFontInstalled()) GTEST_SKIP() << "AR PL UMing (Debian package fonts-arphic-uming) is not installed";
    const FitCase &fc = GetParam();
    std::unique_ptr<CAboutDlg> about;
    platform::CDialog *dialog = nullptr;
    if (fc.dialog == res::IDD_ABOUTBOX) {
        about = std::make_unique<CAboutDlg>();
        about->Create();
        about->show();
        dialog = about.get();
    } else {
        dialog = &Open();
    }
    QApplication::processEvents();
    const platform::ControlTemplate &c =
        (fc.dialog == res::IDD_ABOUTBOX ? res::AboutDialogTemplate() : res::MainDialogTemplate()).controls[fc.row];
    QWidget *w = gui_testing::FindControl(*dialog, c);
    ASSERT_NE(w, nullptr);
    // Whatever face the dialog font resolved to (宋体 where present) is the one measured.
    const std::string family = QFontInfo(w->font()).family().toStdString();
    const QFontMetrics fm(w->font());
    QString text = QString::fromUtf8(fc.text);
    text.remove(QLatin1Char('\r'));

    QRect area;
    int flags = 0;
    if (auto *label = qobject_cast<QLabel *>(w)) {
        if (c.id != platform::IDC_STATIC) {
            label->setText(text);
            QApplication::processEvents();
        }
        ASSERT_EQ(label->text(), text);
        // Where QLabel lays out plain text: inside the frame and margin, and
        // past the indent it gives framed labels.
        const int m = label->margin();
        area = label->contentsRect().adjusted(m, m, -m, -m);
        int indent = label->indent();
        if (indent < 0 && label->frameWidth() > 0) indent = fm.horizontalAdvance(QLatin1Char('x')) / 2;
        if (indent > 0) area.setLeft(area.left() + indent);
        flags = static_cast<int>(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
    } else if (auto *button = qobject_cast<QPushButton *>(w)) {
        ASSERT_EQ(button->text(), text);
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        option.features = button->isDefault() ? QStyleOptionButton::DefaultButton : QStyleOptionButton::None;
        area = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        flags = Qt::AlignCenter | Qt::TextShowMnemonic;
    } else if (auto *group = qobject_cast<QGroupBox *>(w)) {
        ASSERT_EQ(group->title(), text);
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        area = group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
        // The title's own rectangle follows its text; it must stay inside the box.
        EXPECT_TRUE(group->rect().contains(area)) << fc.name;
        flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic;
    } else {
        FAIL() << "no text control at " << fc.name;
    }
    if (fc.dialog == res::IDD_ABOUTBOX) {
        // For the eye: the whole About box as it is measured here.
        std::filesystem::create_directories(PYRANA_SCREENSHOT_DIR);
        about->grab().save(QStringLiteral(PYRANA_SCREENSHOT_DIR "/about-box.png"));
    }
    const QRect needed = fm.boundingRect(area, flags, text);
    EXPECT_TRUE(area.contains(needed)) << fc.name << " in " << family << " \"" << fc.text << "\": needs " << needed.width() << "x"
                                       << needed.height() << " at (" << needed.x() << "," << needed.y()
                                       << "), has " << area.width() << "x" << area.height() << " at ("
                                       << area.x() << "," << area.y() << ")";
}

INSTANTIATE_TEST_SUITE_P(BothDialogs, TextFit, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<FitCase> &info) { return info.param.name; });

}  // namespace
