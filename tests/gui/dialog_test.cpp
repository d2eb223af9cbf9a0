#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/gray_pane.h"
#include "res/resources.h"
#include "tests/fakes/fake_control.h"
#include "tests/gui/dialog_fixture.h"
#include "tests/support/fake_libraries.h"
#include "ui/qt/about_dlg.h"
#include "ui/qt/pyrana_demo_dlg.h"
#include "workflow/actions.h"
#include "fingerprint_algorithm/wsq/wsq.h"
#include "components/algorithm_library.h"
#include "components/library_contract.h"
#include "tests/support/loaded_library.h"
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <ostream>
#include <thread>

namespace fs = std::filesystem;
using testing_support::FakesFolder;

namespace {

using gui_testing::Dialog;

TEST_F(Dialog, OpensWithWelcomeTextLimitsAndFocusOnExit) {
    Open();
    EXPECT_EQ(Text(1000), QStringLiteral("欢迎使用二代证指纹测试程序!"));
    EXPECT_EQ(Text(1013), QStringLiteral("55"));
    EXPECT_EQ(Text(1014), QStringLiteral("0.97"));
    EXPECT_EQ(Text(1015), QStringLiteral("0.68"));
    EXPECT_EQ(Text(1009), QString());
    for (int id : {1010, 1011, 1012}) EXPECT_EQ(Text(id), QString()) << id;
    for (int id : {1002, 1003, 1005, 1006}) EXPECT_TRUE(Item<platform::GrayPane>(id)->Frame().isNull()) << id;
    EXPECT_EQ(QApplication::focusWidget(), dlg->GetDlgItem(1));
    EXPECT_TRUE(Item<QPushButton>(1)->isDefault());
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("VessikMoltra功能测试程序"));
    EXPECT_FALSE(dlg->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(dlg->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(dlg->minimumSize(), dlg->maximumSize());
    // Nothing touched the device yet.
    EXPECT_EQ(fakes::TheControl().Count("LIVESCAN_Init"), 0);
    EXPECT_EQ(workflow::testState.mainDialog, static_cast<workflow::MainDialog *>(dlg.get()));
}

TEST_F(Dialog, EveryControlStandsAtItsDialogUnitRect) {
    Open();
    // Base units measured here from the dialog's font, as the system does.
    const QFontMetrics fm(dlg->font());
    const int bx = (fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) / 2;
    const int by = fm.height();
    const auto px = [](int du, int base, int div) { return static_cast<int>(std::lround(du * base / double(div))); };
    EXPECT_NEAR(dlg->width(), px(597, bx, 4), 1);
    EXPECT_NEAR(dlg->height(), px(330, by, 8), 1);
    int checked = 0;
    for (const auto &c : res::MainDialogTemplate().controls) {
        QWidget *w = nullptr;
        if (c.id != platform::IDC_STATIC) {
            w = dlg->GetDlgItem(c.id);
        } else {
            for (QWidget *child : dlg->findChildren<QWidget *>())
                if (child->accessibleName() == QString::fromUtf8(c.accessibleName)) w = child;
        }
        ASSERT_NE(w, nullptr) << c.text;
        EXPECT_NEAR(w->x(), px(c.x, bx, 4), 1) << c.id << " " << c.text;
        EXPECT_NEAR(w->y(), px(c.y, by, 8), 1) << c.id << " " << c.text;
        EXPECT_NEAR(w->width(), px(c.cx, bx, 4), 1) << c.id << " " << c.text;
        EXPECT_NEAR(w->height(), px(c.cy, by, 8), 1) << c.id << " " << c.text;
        // Named, or (a text that changes) read as its text and described.
        EXPECT_FALSE(w->accessibleName().isEmpty() && w->accessibleDescription().isEmpty()) << c.id;
        ++checked;
    }
    EXPECT_EQ(checked, 23);
    // Tab order: exit, 1001, 1004, 1009, 1013, 1014, 1015, 1016.
    std::vector<int> order;
    QWidget *w = dlg->GetDlgItem(1);
    for (int i = 0; i < 8; ++i) {
        order.push_back(w->objectName().mid(7).toInt());
        w = w->nextInFocusChain();
        while (w->focusPolicy() == Qt::NoFocus) w = w->nextInFocusChain();
    }
    EXPECT_EQ(order, (std::vector<int>{1, 1001, 1004, 1009, 1013, 1014, 1015, 1016}));
}

// What each control of template 102 is and how it looks: the template's
// styles and the widget they become.
TEST_F(Dialog, EveryControlHasItsStyles) {
    Open();
    using namespace platform;
    enum class Look { Button, DefaultButton, Pane, StatusLine, ShotResult, Label, Group, PreviewQuality, Limit };
    const std::map<int, Look> byId = {
        {1, Look::DefaultButton}, {1000, Look::StatusLine}, {1001, Look::Button}, {1002, Look::Pane},
        {1003, Look::Pane}, {1004, Look::Button}, {1005, Look::Pane}, {1006, Look::Pane},
        {1009, Look::PreviewQuality}, {1010, Look::ShotResult}, {1011, Look::ShotResult}, {1012, Look::ShotResult},
        {1013, Look::Limit}, {1014, Look::Limit}, {1015, Look::Limit}, {1016, Look::Button}};
    int checked = 0;
    for (const auto &c : res::MainDialogTemplate().controls) {
        QWidget *w = gui_testing::FindControl(*dlg, c);
        ASSERT_NE(w, nullptr) << c.text;
        const Look look = c.id != IDC_STATIC ? byId.at(c.id)
                          : c.kind == ControlKind::GroupBox ? Look::Group
                                                            : Look::Label;
        const bool tabStop = (c.style & WS_TABSTOP) != 0;
        EXPECT_EQ(w->focusPolicy() == Qt::StrongFocus, tabStop) << c.id;
        auto *label = qobject_cast<QLabel *>(w);
        auto *edit = qobject_cast<QLineEdit *>(w);
        auto *button = qobject_cast<QPushButton *>(w);
        switch (look) {
        case Look::Button:
        case Look::DefaultButton:
            ASSERT_NE(button, nullptr) << c.id;
            EXPECT_EQ(button->isDefault(), look == Look::DefaultButton) << c.id;
            EXPECT_TRUE(tabStop) << c.id;
            break;
        case Look::Pane: {
            auto *pane = qobject_cast<GrayPane *>(w);
            ASSERT_NE(pane, nullptr) << c.id;
            EXPECT_TRUE(c.style & SS_BLACKFRAME) << c.id;
            EXPECT_EQ(pane->frameShape(), QFrame::Box) << c.id;
            EXPECT_EQ(pane->frameShadow(), QFrame::Plain) << c.id;
            EXPECT_EQ(pane->lineWidth(), 1) << c.id;
            EXPECT_EQ(pane->palette().color(QPalette::WindowText), QColor(Qt::black)) << c.id;
            break;
        }
        case Look::StatusLine:
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(c.style & (SS_SUNKEN | SS_CENTERIMAGE | SS_LEFT), SS_SUNKEN | SS_CENTERIMAGE | SS_LEFT);
            EXPECT_EQ(label->frameShape(), QFrame::Panel);
            EXPECT_EQ(label->frameShadow(), QFrame::Sunken);
            EXPECT_EQ(label->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
            break;
        case Look::ShotResult:
            ASSERT_NE(label, nullptr) << c.id;
            EXPECT_EQ(c.style & (WS_EX_STATICEDGE | SS_CENTERIMAGE | SS_SUNKEN), WS_EX_STATICEDGE) << c.id;
            EXPECT_EQ(label->frameShape(), QFrame::StyledPanel) << c.id;
            EXPECT_EQ(label->frameShadow(), QFrame::Sunken) << c.id;
            EXPECT_EQ(label->alignment(), Qt::AlignLeft | Qt::AlignTop) << c.id;
            EXPECT_TRUE(label->wordWrap()) << c.id;
            break;
        case Look::Label:
            ASSERT_NE(label, nullptr) << c.text;
            EXPECT_EQ(c.style & (SS_CENTERIMAGE | SS_SUNKEN | WS_EX_STATICEDGE), SS_CENTERIMAGE) << c.text;
            EXPECT_EQ(label->frameShape(), QFrame::NoFrame) << c.text;
            EXPECT_EQ(label->alignment(), Qt::AlignLeft | Qt::AlignVCenter) << c.text;
            break;
        case Look::Group:
            EXPECT_NE(qobject_cast<QGroupBox *>(w), nullptr) << c.text;
            break;
        case Look::PreviewQuality:
            ASSERT_NE(edit, nullptr);
            EXPECT_EQ(c.style & (ES_READONLY | WS_EX_STATICEDGE | WS_BORDER), ES_READONLY | WS_EX_STATICEDGE);
            EXPECT_TRUE(edit->isReadOnly());
            EXPECT_FALSE(edit->hasFrame());  // no border of its own ...
            EXPECT_TRUE(edit->styleSheet().contains(QStringLiteral("border: 1px solid")));  // ... but the static edge
            EXPECT_TRUE(tabStop);
            break;
        case Look::Limit:
            ASSERT_NE(edit, nullptr) << c.id;
            EXPECT_EQ(c.style & (ES_READONLY | WS_BORDER | ES_AUTOHSCROLL), WS_BORDER | ES_AUTOHSCROLL) << c.id;
            EXPECT_FALSE(edit->isReadOnly()) << c.id;
            EXPECT_TRUE(edit->hasFrame()) << c.id;
            EXPECT_TRUE(edit->styleSheet().isEmpty()) << c.id;
            EXPECT_TRUE(tabStop) << c.id;
            break;
        }
        ++checked;
    }
    EXPECT_EQ(checked, 23);
}

// The exit button gives the worker its grace before release goes on; Esc,
// the close box and the system menu's Close do not wait. The waits are
// seen through the platform's sleep.
struct LeaveCase {
    const char *name;
    void (*leave)(CPyranaDemoDlg &dlg);
    bool waits;
};

void PrintTo(const LeaveCase &c, std::ostream *os) { *os << c.name; }

class Leaving : public gui_testing::Dialog, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(Leaving, GraceWaitOnlyThroughTheExitButton) {
    struct Wait {
        std::chrono::milliseconds duration;
        int fpEndsBefore;
    };
    std::mutex mutex;
    std::vector<Wait> waits;
    const std::thread::id gui = std::this_thread::get_id();
    platform::SetSleepHook([&](std::chrono::milliseconds d) {
        if (std::this_thread::get_id() != gui) {
            std::this_thread::sleep_for(d);
            return;
        }
        {
            std::lock_guard<std::mutex> guard(mutex);
            waits.push_back({d, fakes::TheControl().Count("FP_End")});
        }
        std::this_thread::sleep_for(d);
    });
    Open();
    QTest::mouseClick(Item<QPushButton>(1001), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([] { return fakes::TheControl().Count("LIVESCAN_EndCapture") >= 2; }));
    GetParam().leave(*dlg);
    ExpectWorkerGoneBeforeClose();
    std::lock_guard<std::mutex> guard(mutex);
    if (GetParam().waits) {
        std::chrono::milliseconds total{0};
        for (const Wait &w : waits) {
            EXPECT_EQ(w.fpEndsBefore, 0) << "waited after release had begun";
            total += w.duration;
        }
        EXPECT_GE(total.count(), 200);
    } else {
        EXPECT_TRUE(waits.empty()) << waits.size() << " waits, the first " << waits.front().duration.count() << " ms";
    }
}

INSTANTIATE_TEST_SUITE_P(
    ByEveryWayOut, Leaving,
    ::testing::Values(
        LeaveCase{"ExitButton", [](CPyranaDemoDlg &d) { QTest::mouseClick(qobject_cast<QPushButton *>(d.GetDlgItem(1)), Qt::LeftButton); }, true},
        LeaveCase{"Escape", [](CPyranaDemoDlg &d) { QTest::keyClick(&d, Qt::Key_Escape); }, false},
        LeaveCase{"CloseBox", [](CPyranaDemoDlg &d) { d.close(); }, false},
        LeaveCase{"SystemMenuClose", [](CPyranaDemoDlg &d) { d.SendSysCommand(platform::SC_CLOSE); }, false}),
    [](const ::testing::TestParamInfo<LeaveCase> &info) { return std::string(info.param.name); });

TEST_F(Dialog, EnterInALimitFieldRunsTheExitAction) {
    Open();
    QTest::mouseClick(Item<QPushButton>(1001), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([] { return fakes::TheControl().Count("LIVESCAN_EndCapture") >= 2; }));
    Item<QLineEdit>(1013)->setFocus();
    QTest::keyClick(Item<QLineEdit>(1013), Qt::Key_Return);
    EXPECT_EQ(dlg->result(), platform::IDOK);
    EXPECT_FALSE(dlg->isVisible());
    ExpectWorkerGoneBeforeClose();
}

TEST_F(Dialog, EscapeEndsTheDialogAndStillClosesTheDevice) {
    Open();
    QTest::mouseClick(Item<QPushButton>(1001), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([] { return fakes::TheControl().Count("LIVESCAN_EndCapture") >= 2; }));
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    EXPECT_EQ(dlg->result(), platform::IDCANCEL);
    ExpectWorkerGoneBeforeClose();
    // Destroying the dialog later does not release a second time.
    dlg.reset();
    EXPECT_EQ(fakes::TheControl().Count("FP_End"), 1);
}

TEST_F(Dialog, SystemMenuOpensTheAboutBox) {
    Open();
    const auto actions = dlg->GetSystemMenu()->actions();
    ASSERT_GE(actions.size(), 2);
    EXPECT_TRUE(actions[actions.size() - 2]->isSeparator());
    EXPECT_EQ(actions.back()->text(), QStringLiteral("关于 Pyrana Demo(&A)..."));

    QStringList seen;
    bool wasModal = false;
    QTimer::singleShot(50, [&] {
        if (auto *about = qobject_cast<CAboutDlg *>(QApplication::activeModalWidget())) {
            wasModal = true;
            for (auto *l : about->findChildren<QLabel *>()) seen << l->text();
            QTest::keyClick(about, Qt::Key_Escape);
        }
    });
    actions.back()->trigger();
    EXPECT_TRUE(wasModal);
    EXPECT_TRUE(seen.contains(QStringLiteral("二代证指纹采集测试程序")));
    EXPECT_TRUE(dlg->isVisible());
}

// The low four bits of a system command are the system's own: every command
// from 0x0010 to 0x001F is the About item, 0x0020 is not.
TEST_F(Dialog, SystemCommands0x0010To0x001FOpenTheAboutBox) {
    Open();
    for (unsigned id = 0x0000; id <= 0x0020; ++id) {
        bool opened = false;
        QTimer::singleShot(0, [&] {
            if (auto *about = qobject_cast<CAboutDlg *>(QApplication::activeModalWidget())) {
                opened = true;
                QTest::keyClick(about, Qt::Key_Escape);
            }
        });
        dlg->SendSysCommand(id);
        QApplication::processEvents();  // the timer fires here when no box was opened
        EXPECT_EQ(opened, id >= 0x0010 && id <= 0x001F) << std::hex << "0x" << id;
    }
    EXPECT_TRUE(dlg->isVisible());
}

TEST_F(Dialog, EmptyAboutStringAddsNothing) {
    res::SetString(res::IDS_ABOUTBOX, "");
    Open();
    for (QAction *a : dlg->GetSystemMenu()->actions()) {
        EXPECT_FALSE(a->isSeparator());
        EXPECT_FALSE(a->text().contains(QStringLiteral("关于")));
    }
}

TEST_F(Dialog, FullCycleFromInitialisationToExport) {
    const fs::path home = fs::temp_directory_path() / ("dialog_home_" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home / "D");
    const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", home.c_str(), 1);
    std::ofstream(home / "D" / "test.wsq", std::ios::binary) << "compressed";

    {
        std::lock_guard<std::mutex> g(fakes::TheControl().mutex);
        // A ramp the eye can check in the screenshot: dark at the top.
        for (int i = 0; i < IMAGE_BYTES; ++i) fakes::TheControl().decompressed[i] = static_cast<std::uint8_t>(i / IMAGE_WIDTH * 255 / 359);
    }
    Open();
    QTest::mouseClick(Item<QPushButton>(1001), Qt::LeftButton);
    EXPECT_EQ(Text(1000), QStringLiteral("设备信息:; 算法信息:开发者代码:01,版本号:02"));
    ASSERT_TRUE(WaitFor([&] { return !Item<platform::GrayPane>(1002)->Frame().isNull() && Text(1009) == QStringLiteral("图像质量:60"); }));

    for (int i = 0; i < 3; ++i) QTest::mouseClick(Item<QPushButton>(1004), Qt::LeftButton);
    EXPECT_EQ(Text(1010), QStringLiteral("图像质量:60\n比对质量:0.90\n压缩质量:0.80"));
    EXPECT_EQ(Text(1011), QStringLiteral("图像质量:60\n比对质量:0.90"));
    EXPECT_EQ(Text(1012), QStringLiteral("图像质量:60\n比对质量:0.90"));
    for (int id : {1003, 1005, 1006}) EXPECT_FALSE(Item<platform::GrayPane>(id)->Frame().isNull());
    // Reading the form gives back the exact text, line breaks and all.
    dlg->UpdateData(true);
    EXPECT_EQ(dlg->Form().shotText[1], "图像质量:60\r\n比对质量:0.90");

    bool bmpDuringBox = true;
    std::string caption, shown;
    platform::SetMessageBoxHook([&](const std::string &text, const std::string &cap) {
        bmpDuringBox = fs::exists(home / "D" / "finger.bmp");
        shown = text;
        caption = cap;
        return 1;
    });
    QTest::mouseClick(Item<QPushButton>(1016), Qt::LeftButton);
    EXPECT_EQ(shown, "1");
    EXPECT_EQ(caption, "gui_tests");  // the executable's name
    EXPECT_FALSE(bmpDuringBox);
    EXPECT_TRUE(fs::exists(home / "D" / "finger.bmp"));

    QApplication::processEvents();
    QTest::qWait(50);
    fs::create_directories(PYRANA_SCREENSHOT_DIR);
    EXPECT_TRUE(dlg->grab().save(QStringLiteral(PYRANA_SCREENSHOT_DIR "/dialog-after-cycle.png")));

    QTest::mouseClick(Item<QPushButton>(1), Qt::LeftButton);
    ExpectWorkerGoneBeforeClose();
    ::setenv("HOME", oldHome.c_str(), 1);
    fs::remove_all(home);
}

}  // namespace

namespace {

// The whole tool on our own scanner and algorithm library.
class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        workflow::testState.Reset();
        platform::SetModuleDirectory(PYRANA_BIN_DIR);
        ::setenv("PYRANA_SCANNER_SEQUENCE", "pressed", 1);
        ::setenv("PYRANA_SCANNER_FPS", "50", 1);
        ::setenv("PYRANA_SCANNER_SEED", "3", 1);
        // A good finger: this test checks the cycle, not how the tool meets a dry or half-placed one.
        ::setenv("PYRANA_SCANNER_CONDITION", "normal", 1);
        home = fs::temp_directory_path() / ("e2e_home_" + std::to_string(::getpid()));
        fs::remove_all(home);
        fs::create_directories(home / "D");
        oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
        ::setenv("HOME", home.c_str(), 1);
    }
    void TearDown() override {
        dlg.reset();
        platform::SetMessageBoxHook(nullptr);
        platform::SetModuleDirectory("");
        ::setenv("HOME", oldHome.c_str(), 1);
        fs::remove_all(home);
    }
    QString Text(int id) {
        if (auto *l = qobject_cast<QLabel *>(dlg->GetDlgItem(id))) return l->text();
        if (auto *e = qobject_cast<QLineEdit *>(dlg->GetDlgItem(id))) return e->text();
        return {};
    }
    std::unique_ptr<CPyranaDemoDlg> dlg;
    fs::path home;
    std::string oldHome;
};

PYRANA_LOADED_LIBRARY(LoadedAlgorithm, PYRANA_ALGORITHM_ENTRIES);

double Number(const QString &text, const QString &label) {
    const int at = text.indexOf(label);
    if (at < 0) return -1;
    return text.mid(at + label.size()).section(QLatin1Char('\n'), 0, 0).toDouble();
}

TEST_F(EndToEnd, FullCycleWithOurLibraries) {
    dlg = std::make_unique<CPyranaDemoDlg>();
    dlg->Create();
    dlg->show();
    QApplication::processEvents();
    QTest::mouseClick(qobject_cast<QPushButton *>(dlg->GetDlgItem(1001)), Qt::LeftButton);
    EXPECT_TRUE(Text(1000).startsWith(QStringLiteral("设备信息:PyranaDemo 模拟活体指纹采集器"))) << Text(1000).toStdString();
    // The developer code and version as our algorithm library reports them.
    std::string version;
    {
        LoadedAlgorithm algorithm(PYRANA_BIN_DIR "/libID_Fpr.so");
        ASSERT_NE(algorithm.FP_GetVersion, nullptr) << "FP_GetVersion not resolved";
        unsigned char v[4] = {};
        algorithm.FP_GetVersion(v);
        version = "算法信息:开发者代码:" + std::string(v, v + 2) + ",版本号:" + std::string(v + 2, v + 4);
    }
    EXPECT_TRUE(Text(1000).endsWith(QString::fromStdString(version))) << Text(1000).toStdString() << " / " << version;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (qobject_cast<platform::GrayPane *>(dlg->GetDlgItem(1002))->FramesPainted() < 3 && std::chrono::steady_clock::now() < deadline)
        QTest::qWait(10);
    EXPECT_GT(Number(Text(1009), QStringLiteral("图像质量:")), 20);

    for (int i = 0; i < 3; ++i) {
        QTest::mouseClick(qobject_cast<QPushButton *>(dlg->GetDlgItem(1004)), Qt::LeftButton);
        QTest::qWait(150);  // the finger rests a moment between shots
    }
    int best = -1;
    for (int id : {1010, 1011, 1012}) {
        const QString t = Text(id);
        EXPECT_GT(Number(t, QStringLiteral("图像质量:")), 20) << t.toStdString();
        EXPECT_GT(Number(t, QStringLiteral("比对质量:")), 0.3) << t.toStdString();
        if (t.contains(QStringLiteral("压缩质量:"))) {
            best = id;
            EXPECT_GT(Number(t, QStringLiteral("压缩质量:")), 0.5) << t.toStdString();
        }
    }
    EXPECT_NE(best, -1);

    // Export a real WSQ file made from one of the shots.
    std::vector<std::uint8_t> wsqData;
    ASSERT_TRUE(wsq::Encode(workflow::testState.shotImage[0], IMAGE_WIDTH, IMAGE_HEIGHT, 1.6, 500, wsqData));
    std::ofstream(home / "D" / "test.wsq", std::ios::binary).write(reinterpret_cast<const char *>(wsqData.data()), static_cast<long>(wsqData.size()));
    std::string shown;
    platform::SetMessageBoxHook([&](const std::string &text, const std::string &) {
        shown = text;
        return 1;
    });
    QTest::mouseClick(qobject_cast<QPushButton *>(dlg->GetDlgItem(1016)), Qt::LeftButton);
    EXPECT_EQ(shown, "1");
    wsq::Image expected;
    ASSERT_EQ(wsq::Decode(wsqData.data(), wsqData.size(), expected), wsq::Status::Ok);
    std::ifstream bmp(home / "D" / "finger.bmp", std::ios::binary);
    std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(bmp)), {});
    ASSERT_EQ(file.size(), 93238u);
    for (int r = 0; r < IMAGE_HEIGHT; ++r)
        ASSERT_EQ(0, std::memcmp(&file[1078 + (IMAGE_HEIGHT - 1 - r) * IMAGE_WIDTH], &expected.pixels[r * IMAGE_WIDTH], IMAGE_WIDTH)) << r;

    QTest::qWait(100);
    fs::create_directories(PYRANA_SCREENSHOT_DIR);
    EXPECT_TRUE(dlg->grab().save(QStringLiteral(PYRANA_SCREENSHOT_DIR "/dialog-our-libraries.png")));
    QTest::mouseClick(qobject_cast<QPushButton *>(dlg->GetDlgItem(1)), Qt::LeftButton);
    EXPECT_FALSE(workflow::testState.previewThread.Running());
}

}  // namespace
