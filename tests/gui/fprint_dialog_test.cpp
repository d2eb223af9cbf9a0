// The whole tool on the libfprint capture library: chosen with --capture,
// initialised, three touches, scored by our algorithm library. libfprint's
// virtual reader (virtual_image) stands in for a USB reader, and impressions
// of real fingers from the public FVC sets are the touches.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "components/library_contract.h"
#include "image_files/image_files.h"
#include "platform/gray_pane.h"
#include "platform/module.h"
#include "tests/gui/dialog_items.h"
#include "tests/fprint/virtual_reader.h"
#include "ui/qt/command_line.h"
#include "ui/qt/pyrana_demo_dlg.h"
#include "workflow/actions.h"
#include "workflow/test_state.h"

namespace fs = std::filesystem;

namespace {

const std::string kFprintLibrary = PYRANA_FPRINT_DIR "/libID_FprCap.so";
const std::string kFingers = PYRANA_SHARED_DATA "/fingerprints/FVC2000_DB2_B";  // 256 x 364, 500 dpi
// The limit the mean match score of three touches is judged against: three
// impressions of one finger score above it, of three fingers below.
constexpr double kMatchLimit = 0.68;

struct Touches {
    const char *name;
    const char *files[3];
    bool sameFinger;
};

void PrintTo(const Touches &t, std::ostream *os) { *os << t.name; }

// The number after `label` in a result text ("图像质量:57\n比对质量:0.83").
double Number(const QString &text, const QString &label) {
    const int at = text.indexOf(label);
    if (at < 0) return -1;
    return text.mid(at + label.size()).section(QLatin1Char('\n'), 0, 0).toDouble();
}

class FprintBridge : public ::testing::TestWithParam<Touches> {
protected:
    void SetUp() override {
        if (!fs::exists(kFprintLibrary)) GTEST_SKIP() << "the libfprint capture library was not built (libfprint-2-dev missing)";
        if (!fs::is_directory(kFingers)) GTEST_SKIP() << kFingers << " is missing";
        reader = std::make_unique<fprint_testing::VirtualReaderEnvironment>();
        workflow::testState.Reset();
        // As the operator starts it: PyranaDemo --capture <folder> --algorithm <folder>.
        const program_options::Options options = program_options::Parse(
            {"PyranaDemo", "--capture", PYRANA_FPRINT_DIR, "--algorithm", PYRANA_BIN_DIR});
        ASSERT_EQ(options.action, program_options::Options::Action::Run) << options.text;
        std::string why;
        ASSERT_TRUE(program_options::ChooseLibraries(options, &why)) << why;
        ASSERT_EQ(platform::ChosenModuleFile("ID_FprCap.dll"), kFprintLibrary);
    }
    void TearDown() override {
        dlg.reset();
        platform::ChooseModuleFile("ID_FprCap.dll", "");
        platform::ChooseModuleFile("ID_Fpr.dll", "");
        reader.reset();
    }

    template <typename T>
    T *Item(int id) {
        return gui_testing::DialogItem<T>(*dlg, id);
    }
    QString Text(int id) { return gui_testing::DialogText(*dlg, id); }
    template <typename F>
    bool WaitFor(F condition, int ms) {
        return gui_testing::WaitWhileGuiRuns(condition, ms);
    }
    // The preview pane shows exactly `image` (its gray palette maps value v to v).
    bool PreviewShows(const std::vector<std::uint8_t> &image) {
        const QImage frame = Item<platform::GrayPane>(1002)->Frame();
        if (frame.width() != IMAGE_WIDTH || frame.height() != IMAGE_HEIGHT) return false;
        for (int y = 0; y < IMAGE_HEIGHT; ++y) {
            const auto *row = reinterpret_cast<const QRgb *>(frame.constScanLine(y));
            for (int x = 0; x < IMAGE_WIDTH; ++x)
                if (qRed(row[x]) != image[static_cast<std::size_t>(y) * IMAGE_WIDTH + x]) return false;
        }
        return true;
    }
    // One touch: the finger's image is put on the reader, and the operator
    // presses the shot button once the preview shows it. libfprint drops an
    // image that arrives while no capture waits for a finger (between two
    // captures), so an image the preview has not shown after a while is
    // put on again.
    bool Touch(const std::vector<std::uint8_t> &image) {
        for (int attempt = 0; attempt < 4; ++attempt) {
            if (!client.SendImage(image, IMAGE_WIDTH, IMAGE_HEIGHT)) return false;
            if (WaitFor([&] { return PreviewShows(image); }, 3000)) {
                QTest::mouseClick(Item<QPushButton>(1004), Qt::LeftButton);
                return true;
            }
        }
        return false;
    }

    std::unique_ptr<fprint_testing::VirtualReaderEnvironment> reader;
    fprint_testing::VirtualReaderClient client;
    std::unique_ptr<CPyranaDemoDlg> dlg;
};

TEST_P(FprintBridge, ThreeTouchesScoredAgainstTheLimit) {
    const Touches &t = GetParam();
    std::vector<std::vector<std::uint8_t>> images;
    for (const char *file : t.files) {
        image_files::GrayImage finger;
        ASSERT_TRUE(image_files::ReadGrayImage(kFingers + "/" + file, finger)) << file;
        images.emplace_back(IMAGE_BYTES);
        image_files::CentreInto(finger, images.back().data());  // 256 x 364 -> 256 x 360
    }

    dlg = std::make_unique<CPyranaDemoDlg>();
    dlg->Create();
    dlg->show();
    QApplication::processEvents();
    QTest::mouseClick(Item<QPushButton>(1001), Qt::LeftButton);
    ASSERT_TRUE(Text(1000).startsWith(QStringLiteral("设备信息:libfprint virtual_image"))) << Text(1000).toStdString();
    ASSERT_TRUE(Text(1000).contains(QStringLiteral("算法信息:开发者代码:"))) << Text(1000).toStdString();
    ASSERT_TRUE(client.Connect(reader->Socket())) << "the virtual reader does not listen at " << reader->Socket();
    // The preview runs (white frames: no finger yet), so a capture waits.
    ASSERT_TRUE(WaitFor([&] { return Item<platform::GrayPane>(1002)->FramesPainted() >= 3; }, 10000));
    QTest::qWait(200);

    for (int shot = 0; shot < 3; ++shot) {
        ASSERT_TRUE(Touch(images[shot])) << "touch " << shot + 1 << ": the preview never showed the image";
        // The reader's image is already 256 x 360 at 500 dpi: the shot is it, byte for byte.
        EXPECT_EQ(0, std::memcmp(workflow::testState.shotImage[shot], images[shot].data(), IMAGE_BYTES)) << shot + 1;
    }

    double mean = -1;
    for (int id : {1010, 1011, 1012}) {
        const QString text = Text(id);
        EXPECT_GT(Number(text, QStringLiteral("图像质量:")), 0) << text.toStdString();
        if (id == 1010) mean = Number(text, QStringLiteral("比对质量:"));
        EXPECT_EQ(Number(text, QStringLiteral("比对质量:")), mean) << text.toStdString();
    }
    QStringList shown;
    for (int id : {1010, 1011, 1012}) shown << Text(id).replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::cout << "  " << t.name << ": " << shown.join(QStringLiteral(" | ")).toStdString() << "\n";
    if (t.sameFinger)
        EXPECT_GT(mean, kMatchLimit);
    else
        EXPECT_LT(mean, kMatchLimit);
    EXPECT_NEAR(mean, workflow::testState.averageMatch, 0.005);

    if (t.sameFinger) {
        QTest::qWait(100);
        fs::create_directories(PYRANA_SCREENSHOT_DIR);
        EXPECT_TRUE(dlg->grab().save(QStringLiteral(PYRANA_SCREENSHOT_DIR "/dialog-fprint-reader.png")));
    }
    QTest::mouseClick(Item<QPushButton>(1), Qt::LeftButton);
    EXPECT_FALSE(workflow::testState.previewThread.Running());
}

INSTANTIATE_TEST_SUITE_P(
    VirtualReader, FprintBridge,
    ::testing::Values(Touches{"OneFinger", {"101_1.pgm", "101_2.pgm", "101_3.pgm"}, true},
                      Touches{"ThreeFingers", {"101_1.pgm", "102_1.pgm", "103_1.pgm"}, false}),
    [](const ::testing::TestParamInfo<Touches> &info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // As PyranaDemo starts Qt: the libfprint library runs GLib's default
    // context on its own thread.
    command_line::PrepareQtEnvironment();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
