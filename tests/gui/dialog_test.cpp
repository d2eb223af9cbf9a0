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
#include "tests/support/fake_libraries.h"
#include "ui/about_dlg.h"
#include "ui/pyrana_demo_dlg.h"
#include "workflow/actions.h"
#include "fingerprint_algorithm/wsq/wsq.h"
#include "components/library_contract.h"
#include <cstring>
#include <iterator>

namespace fs = std::filesystem;
using testing_support::FakesFolder;

namespace {

// The real dialog on the fake libraries.
class Dialog : public ::testing::Test {
protected:
    void SetUp() override {
        fakes::TheControl().Reset();
        fakes::TheControl().lockHeld = [] { return workflow::testState.deviceLock.HeldByCurrentThread(); };
        workflow::testState.Reset();
        platform::SetModuleDirectory(FakesFolder("complete"));
        res::SetString(res::IDS_ABOUTBOX, "关于 Pyrana Demo(&A)...");
    }
    void TearDown() override {
        dlg.reset();
        platform::SetMessageBoxHook(nullptr);
        platform::SetModuleDirectory("");
    }
    CPyranaDemoDlg &Open() {
        dlg = std::make_unique<CPyranaDemoDlg>();
        dlg->Create();
        dlg->show();
        dlg->activateWindow();
        QApplication::processEvents();
        return *dlg;
    }
    template <typename T>
    T *Item(int id) {
        return qobject_cast<T *>(dlg->GetDlgItem(id));
    }
    QString Text(int id) {
        if (auto *l = Item<QLabel>(id)) return l->text();
        if (auto *e = Item<QLineEdit>(id)) return e->text();
        return {};
    }
    // Waits for a condition while the GUI thread keeps running.
    template <typename F>
    bool WaitFor(F condition, int ms = 10000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            QTest::qWait(5);
        }
        return true;
    }
    std::vector<std::string> CloseOrder() {
        std::vector<std::string> names;
        for (const auto &c : fakes::TheControl().Log())
            if (c.name == "FP_End" || c.name == "LIVESCAN_Close" || c.name == "LIVESCAN_EndCapture" ||
                c.name == "LIVESCAN_GetErrorInfo")
                names.push_back(c.name);
        return names;
    }
    void ExpectWorkerGoneBeforeClose() {
        const auto names = CloseOrder();
        ASSERT_GE(names.size(), 2u);
        EXPECT_EQ(names[names.size() - 2], "FP_End");
        EXPECT_EQ(names.back(), "LIVESCAN_Close");
        EXPECT_EQ(fakes::TheControl().Count("FP_End"), 1);
        EXPECT_EQ(fakes::TheControl().Count("LIVESCAN_Close"), 1);
        EXPECT_FALSE(workflow::testState.previewThread.Running());
    }
    std::unique_ptr<CPyranaDemoDlg> dlg;
};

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
        EXPECT_FALSE(w->accessibleName().isEmpty());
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
    EXPECT_TRUE(Text(1000).endsWith(QStringLiteral("算法信息:开发者代码:PY,版本号:15"))) << Text(1000).toStdString();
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
