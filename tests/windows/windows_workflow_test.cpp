// The operator's actions on Windows with our two real DLLs, loaded by file
// name from beside the program, and the export's fixed files on drive D:
// as they are ("D:\test.wsq", "D:\finger.bmp"). Under Wine the test prefix
// maps D: to a folder of the build (see wine_prefix.sh); on Windows D: must
// be a writable drive, else the export cases say skipped.
//
// Release runs once in a process's life: each case sets up what it needs
// (ctest runs every case in a process of its own), and the suite releases
// at its end unless a case already did.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "components/entry_tables.h"
#include "platform/module.h"
#include "tests/support/headless_dialog.h"
#include "workflow/actions.h"
#include "tests/windows/win32_probe.h"
#include "workflow/test_state.h"

namespace fs = std::filesystem;

namespace {

const fs::path kInput = L"D:\\test.wsq";
const fs::path kOutput = L"D:\\finger.bmp";

std::vector<std::uint8_t> ReadFile(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool DriveDWritable() {
    const fs::path probe = L"D:\\pyrana_probe.tmp";
    {
        std::ofstream out(probe, std::ios::binary);
        if (!(out << "x")) return false;
    }
    std::error_code ec;
    fs::remove(probe, ec);
    return true;
}

testing_support::HeadlessDialog dialog;
bool librariesUsed = false;  // set by every case that calls into the libraries

class Workflow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        workflow::testState.Reset();
        workflow::testState.mainDialog = &dialog;
        platform::SetModuleDirectory("");
        components::BindComponents();
    }
    static void TearDownTestSuite() { workflow::ReleaseComponents(false); }
    void SetUp() override {
        ASSERT_NE(components::algorithmLibrary.module, nullptr) << "ID_Fpr.dll not found beside the program";
        ASSERT_NE(components::captureLibrary.module, nullptr) << "ID_FprCap.dll not found beside the program";
    }
    void TearDown() override { librariesUsed = true; }
    void NeedDriveD() {
        if (!DriveDWritable()) GTEST_SKIP() << "no writable drive D: here";
        std::error_code ec;
        fs::remove(kInput, ec);
        fs::remove(kOutput, ec);
    }
};

TEST_F(Workflow, ExportWithoutInputShowsAndCreatesNothing) {
    NeedDriveD();
    dialog.messages.clear();
    workflow::SavedDataExport();
    EXPECT_TRUE(dialog.messages.empty());
    EXPECT_FALSE(fs::exists(kOutput));
}

TEST_F(Workflow, InitialisationOpensBothLibrariesAndStartsThePreview) {
    workflow::DeviceInitialisation();
    EXPECT_EQ(dialog.Form().status.rfind("设备信息:", 0), 0u) << dialog.Form().status;
    // The preview worker draws frames from the simulated scanner.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int frames = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        frames = static_cast<int>(dialog.Edit().Operations().size());
        if (frames >= 2) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_GE(frames, 2) << "the preview worker reported no quality";
}

TEST_F(Workflow, ThreeShotsFillTheShotTexts) {
    workflow::DeviceInitialisation();
    for (int shot = 0; shot < 3; ++shot) workflow::ThreeShotTest();
    for (int shot = 0; shot < 3; ++shot) EXPECT_FALSE(dialog.Form().shotText[shot].empty()) << shot;
}

TEST_F(Workflow, ExportDecompressesDriveDInputAndWritesTheBmp) {
    NeedDriveD();
    workflow::DeviceInitialisation();
    // The input comes from outside the tool: our library's own compressed form
    // of one scanner image.
    std::vector<unsigned char> image(IMAGE_BYTES), compressed(COMPRESSED_BYTES);
    std::vector<char> text(256);
    auto &cap = components::captureLibrary;
    auto &fpr = components::algorithmLibrary;
    workflow::testState.deviceLock.Lock();
    cap.LIVESCAN_BeginCapture(0);
    const int got = cap.LIVESCAN_GetFPRawData(0, image.data());
    cap.LIVESCAN_EndCapture(0);
    workflow::testState.deviceLock.Unlock();
    ASSERT_EQ(got, 1);
    ASSERT_EQ(fpr.FP_Compress(7, 1, 99, image.data(), 5, compressed.data(), text.data()), 1);
    {
        std::ofstream out(kInput, std::ios::binary);
        out.write(reinterpret_cast<const char *>(compressed.data()), static_cast<std::streamsize>(compressed.size()));
    }
    dialog.messages.clear();
    workflow::SavedDataExport();
    ASSERT_EQ(dialog.messages.size(), 1u);
    EXPECT_EQ(dialog.messages[0], "1");
    const std::vector<std::uint8_t> bmp = ReadFile(kOutput);
    ASSERT_EQ(bmp.size(), 1078u + IMAGE_BYTES);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
}

TEST_F(Workflow, ExportOfAnInputHeldOpenElsewhereEndsSilently) {
    NeedDriveD();
    { std::ofstream(kInput, std::ios::binary) << "WSQ"; }
    void *other = win32_probe::HoldForWriting(kInput.wstring());
    ASSERT_NE(other, nullptr);
    dialog.messages.clear();
    workflow::SavedDataExport();
    win32_probe::Release(other);
    EXPECT_TRUE(dialog.messages.empty());
    EXPECT_FALSE(fs::exists(kOutput));
}

TEST_F(Workflow, ReleaseEndsAndUnloadsBothLibraries) {
    workflow::ReleaseComponents(true);
    EXPECT_FALSE(workflow::testState.previewThread.Running());
    // Unloaded: the handles no longer name loaded modules. Once ID_Fpr.dll
    // has built its per-thread work buffers (thread_local objects with
    // destructors), the MinGW runtime pins it for the rest of the process,
    // since their destructors must stay callable; FreeLibrary then leaves it
    // mapped. That is only seen when other cases ran before in this process.
    if (!librariesUsed) {
        EXPECT_FALSE(win32_probe::ModuleLoaded("ID_Fpr.dll"));
    }
    EXPECT_FALSE(win32_probe::ModuleLoaded("ID_FprCap.dll"));
}

}  // namespace
