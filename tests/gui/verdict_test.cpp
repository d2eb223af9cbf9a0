// What an operator meets beyond the specified texts: each result line's
// verdict against its limit (colour, symbol, screen-reader words) and the
// capture library's own words for a failed initialisation.
#include <QAccessible>

#include <filesystem>

#include "tests/gui/dialog_fixture.h"

namespace {

// Pixels drawn in the verdict colours in one line of a result label, and
// how many of them lie right of that line's text (the symbol).
struct Ink {
    int red = 0;
    int green = 0;
    int besideText = 0;
};

Ink InkOfLine(QLabel *label, int line) {
    const QImage image = label->grab().toImage();
    const QFontMetrics fm(label->font());
    const QString text = label->text().split(QLatin1Char('\n')).value(line);
    const int top = label->contentsRect().top() + line * fm.lineSpacing();
    const int textEnd = label->contentsRect().left() + fm.horizontalAdvance(QLatin1Char('x')) + fm.horizontalAdvance(text);
    Ink ink;
    // The band of this line, a little inside it: the smoothed edge of a
    // neighbour's symbol may reach a pixel or two into it.
    for (int y = std::max(0, top + 2); y < top + fm.lineSpacing() - 2 && y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // By hue, so the smoothed edges of the strokes count too; the
            // dialog's gray, black text and frames are neither.
            const bool red = c.red() > c.green() + 60 && c.red() > c.blue() + 60;
            const bool green = c.green() > c.red() + 40 && c.green() > c.blue() + 30;
            ink.red += red;
            ink.green += green;
            if ((red || green) && x > textEnd) ++ink.besideText;
        }
    }
    return ink;
}

enum class Seen { Plain, Red, Green };

Seen SeenOnLine(QLabel *label, int line) {
    const Ink ink = InkOfLine(label, line);
    if (ink.red > 30 && ink.green <= 2 && ink.besideText > 5) return Seen::Red;
    if (ink.green > 30 && ink.red <= 2 && ink.besideText > 5) return Seen::Green;
    if (ink.red <= 2 && ink.green <= 2) return Seen::Plain;
    ADD_FAILURE() << "line " << line << " of " << label->objectName().toStdString() << ": " << ink.red << " red, "
                  << ink.green << " green, " << ink.besideText << " beside the text";
    return Seen::Plain;
}

class Verdicts : public gui_testing::Dialog {
protected:
    void Queue(std::deque<int> qualities, std::deque<float> matches, std::deque<float> compression) {
        std::lock_guard<std::mutex> g(fakes::TheControl().mutex);
        fakes::TheControl().qualities = std::move(qualities);
        fakes::TheControl().featureScores = std::move(matches);
        fakes::TheControl().imageScores = std::move(compression);
    }
    // The preview would take the queued qualities: its first capture call
    // fails, so it ends at once (the capture test ignores that call's result).
    void InitialiseWithoutPreview() {
        fakes::TheControl().ScriptResultFrom("LIVESCAN_BeginCapture", 1, 0);
        QTest::mouseClick(Item<QPushButton>(1001), Qt::LeftButton);
        ASSERT_TRUE(Text(1000).startsWith(QStringLiteral("设备信息:")));
        ASSERT_TRUE(WaitFor([] { return !workflow::testState.previewThread.Running(); }));
        ASSERT_EQ(fakes::TheControl().Count("FP_GetQualityScore"), 0);
    }
    void TypeLimit(int id, const QString &text) {
        QLineEdit *edit = Item<QLineEdit>(id);
        edit->selectAll();
        QTest::keyClicks(edit, text);
        ASSERT_EQ(edit->text(), text);
    }
    void Capture(int presses) {
        for (int i = 0; i < presses; ++i) QTest::mouseClick(Item<QPushButton>(1004), Qt::LeftButton);
        QApplication::processEvents();
    }
    QString Description(int id) {
        return QAccessible::queryAccessibleInterface(dlg->GetDlgItem(id))->text(QAccessible::Description);
    }
    void ExpectLines(int id, std::initializer_list<Seen> lines) {
        int line = 0;
        for (Seen expected : lines) {
            EXPECT_EQ(static_cast<int>(SeenOnLine(Item<QLabel>(id), line)), static_cast<int>(expected))
                << "control " << id << " line " << line + 1 << " (0 plain, 1 red, 2 green)";
            ++line;
        }
    }
};

TEST_F(Verdicts, EachLineShowsItsVerdictAndFollowsTheLimitsEditedBeforeAPress) {
    // Qualities 50, 70, 40 and again; mean match 0.75; compression 0.6 (shot 2 is best).
    Queue({50, 70, 40, 50, 70, 40}, {0.5f, 0.75f, 1.0f, 0.5f, 0.75f, 1.0f}, {0.6f, 0.6f});
    Open();
    InitialiseWithoutPreview();

    Capture(1);
    EXPECT_EQ(Text(1010), QStringLiteral("图像质量:50"));
    ExpectLines(1010, {Seen::Red});
    EXPECT_EQ(Description(1010), QStringLiteral("图像1结果: 图像质量低于门限"));
    EXPECT_EQ(Description(1011), QStringLiteral("图像2结果"));

    Capture(2);  // limits 55, 0.97, 0.68 as the dialog opened
    EXPECT_EQ(Text(1011), QStringLiteral("图像质量:70\n比对质量:0.75\n压缩质量:0.60"));
    ExpectLines(1010, {Seen::Red, Seen::Red, Seen::Plain});
    ExpectLines(1011, {Seen::Green, Seen::Red, Seen::Red});
    ExpectLines(1012, {Seen::Red, Seen::Red, Seen::Plain});
    EXPECT_EQ(Description(1011), QStringLiteral("图像2结果: 图像质量达到门限, 比对质量低于门限, 压缩质量低于门限"));
    EXPECT_EQ(Description(1012), QStringLiteral("图像3结果: 图像质量低于门限, 比对质量低于门限"));
    // The texts are the specified ones: the verdict is not in them.
    EXPECT_EQ(Text(1012), QStringLiteral("图像质量:40\n比对质量:0.75"));
    std::filesystem::create_directories(PYRANA_SCREENSHOT_DIR);
    dlg->grab().save(QStringLiteral(PYRANA_SCREENSHOT_DIR "/dialog-verdicts.png"));

    // New limits typed in; the next press reads them with the form.
    TypeLimit(1013, QStringLiteral("45"));
    TypeLimit(1014, QStringLiteral("0.7"));
    TypeLimit(1015, QStringLiteral("abc"));
    Capture(1);  // shot 1 of the next cycle, quality 50: reaches 45
    ExpectLines(1010, {Seen::Green});
    EXPECT_EQ(Description(1010), QStringLiteral("图像1结果: 图像质量达到门限"));
    Capture(2);
    ExpectLines(1010, {Seen::Green, Seen::Green, Seen::Plain});
    // A compression limit that is no number judges nothing.
    ExpectLines(1011, {Seen::Green, Seen::Green, Seen::Plain});
    ExpectLines(1012, {Seen::Red, Seen::Green, Seen::Plain});
    EXPECT_EQ(Description(1011), QStringLiteral("图像2结果: 图像质量达到门限, 比对质量达到门限"));

    // No limit that is a number: no verdict anywhere, the plain role again.
    for (int id : {1013, 1014, 1015}) TypeLimit(id, QStringLiteral("-"));
    Capture(1);
    ExpectLines(1010, {Seen::Plain});
    EXPECT_EQ(Description(1010), QStringLiteral("图像1结果"));
}

// A refresh that does not read the form (initialisation) shows the stored
// limits again, and the verdicts follow them, not the text that was typed.
TEST_F(Verdicts, InitialisationRefreshJudgesByTheLimitsItShows) {
    Queue({50}, {}, {});
    Open();
    InitialiseWithoutPreview();
    Capture(1);
    ExpectLines(1010, {Seen::Red});
    TypeLimit(1013, QStringLiteral("10"));
    QTest::mouseClick(Item<QPushButton>(1001), Qt::LeftButton);
    EXPECT_EQ(Text(1013), QStringLiteral("55"));
    ExpectLines(1010, {Seen::Red});
}

TEST_F(Verdicts, FailedInitialisationCarriesTheLibrarysWordsToTooltipAndReader) {
    fakes::TheControl().ScriptResult("LIVESCAN_Init", 1, -2);
    {
        std::lock_guard<std::mutex> g(fakes::TheControl().mutex);
        fakes::TheControl().errorText = "-2: 设备未连接";
    }
    Open();
    QWidget *status = dlg->GetDlgItem(1000);
    EXPECT_TRUE(status->toolTip().isEmpty());
    QTest::mouseClick(Item<QPushButton>(1001), Qt::LeftButton);
    EXPECT_EQ(Text(1000), QStringLiteral("初始化采集器失败!--:-2"));
    EXPECT_EQ(status->toolTip(), QStringLiteral("-2: 设备未连接"));
    EXPECT_EQ(Description(1000), QStringLiteral("状态: -2: 设备未连接"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(status)->text(QAccessible::Name),
              QStringLiteral("初始化采集器失败!--:-2"));

    // Once it succeeds, the words go with the failure.
    QTest::mouseClick(Item<QPushButton>(1001), Qt::LeftButton);
    EXPECT_TRUE(Text(1000).startsWith(QStringLiteral("设备信息:")));
    EXPECT_TRUE(status->toolTip().isEmpty());
    EXPECT_EQ(Description(1000), QStringLiteral("状态"));
}

}  // namespace
