#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>

#include "tests/support/fake_libraries.h"
#include "tests/support/unprivileged_child.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> ReadFile(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// D: lives in a private HOME for each test.
class Export : public FakeLibraries {
protected:
    void SetUp() override {
        FakeLibraries::SetUp();
        const char *old = std::getenv("HOME");
        oldHome = old ? old : "";
        home = fs::temp_directory_path() / ("export_home_" + std::to_string(::getpid()));
        fs::remove_all(home);
        fs::create_directories(home / "D");
        ::setenv("HOME", home.c_str(), 1);
    }
    void TearDown() override {
        ::setenv("HOME", oldHome.c_str(), 1);
        fs::remove_all(home);
        FakeLibraries::TearDown();
    }
    fs::path Input() const { return home / "D" / "test.wsq"; }
    fs::path Output() const { return home / "D" / "finger.bmp"; }
    void WriteInput(const std::string &bytes) { std::ofstream(Input(), std::ios::binary) << bytes; }

    std::string oldHome;
    fs::path home;
};

TEST_F(Export, MissingInputShowsAndCreatesNothing) {
    workflow::SavedDataExport();
    EXPECT_TRUE(dialog.messages.empty());
    EXPECT_EQ(fake().Count("FP_Decompress"), 0);
    EXPECT_FALSE(fs::exists(Output()));
}

TEST_F(Export, LockedInputIsNotReadAndTheOldBmpStays) {
    WriteInput("WSQ");
    { std::ofstream(Output(), std::ios::binary) << "old picture"; }
    // Another open file description holding the lock stands for another program.
    const int fd = ::open(Input().c_str(), O_RDONLY);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    workflow::SavedDataExport();
    ::close(fd);
    EXPECT_TRUE(dialog.messages.empty());
    EXPECT_EQ(fake().Count("FP_Decompress"), 0);
    const auto old = ReadFile(Output());
    EXPECT_EQ(std::string(old.begin(), old.end()), "old picture");
}

TEST_F(Export, InputIsFollowedByTheGuard) {
    const std::string file("\xFF\xA0xyz", 5);
    WriteInput(file);
    const std::size_t guarded = file.size() + workflow::kExportGuardZeros + 2;
    fake().captureInputBytes = guarded;  // exactly what the buffer holds; ASan checks the rest
    workflow::SavedDataExport();
    std::vector<std::uint8_t> expected(file.begin(), file.end());
    expected.resize(guarded - 2, 0);
    expected.push_back(0xFF);
    expected.push_back(0xA1);
    EXPECT_EQ(fake().capturedInput, expected);
    EXPECT_EQ(dialog.messages, (std::vector<std::string>{"1"}));
}

TEST_F(Export, SuccessfulFileBecomesTheBmpOnlyAfterTheMessageBoxCloses) {
    WriteInput("a valid file as far as the fake is concerned");
    {
        std::lock_guard<std::mutex> g(fake().mutex);
        for (int i = 0; i < IMAGE_BYTES; ++i) fake().decompressed[i] = static_cast<std::uint8_t>(i / IMAGE_WIDTH);
    }
    bool bmpExistedDuringBox = true;
    dialog.onMessageBox = [&](const std::string &) { bmpExistedDuringBox = fs::exists(Output()); };
    workflow::SavedDataExport();
    EXPECT_FALSE(bmpExistedDuringBox);
    EXPECT_EQ(dialog.messages, (std::vector<std::string>{"1"}));
    const auto bmp = ReadFile(Output());
    ASSERT_EQ(bmp.size(), 93238u);
    // The file's first pixel row is the image's last row (359 & 0xFF).
    EXPECT_EQ(bmp[1078], 359 & 0xFF);
    // Works the same before initialisation: no device call was made.
    EXPECT_EQ(fake().Count("LIVESCAN_Init"), 0);
}

// What stands at D:\\test.wsq. Only a regular file (also through a link) is
// read; anything else ends silently, and nothing may wait on it: a FIFO with no
// writer would hold the dialog's thread for ever.
enum class InputKind { Fifo, Folder, DanglingLink, Unreadable, LinkToFile };

struct InputCase {
    const char *name;
    InputKind input;
    bool messageShown;
    bool bmpWritten;
};

void PrintTo(const InputCase &c, std::ostream *os) { *os << c.name; }

class ExportInputs : public Export, public ::testing::WithParamInterface<InputCase> {};

TEST_P(ExportInputs, OnlyARegularFileIsReadAndNothingWaits) {
    const InputCase &c = GetParam();
    // Run as a user without root's rights, so that "unreadable" means it.
    const auto user = FindUnprivilegedUser();
    if (!user) {
        GTEST_SKIP() << "running as root and there is no user \"nobody\" to run the export as";
    }
    switch (c.input) {
    case InputKind::Fifo:
        ASSERT_EQ(::mkfifo(Input().c_str(), 0666), 0);
        break;
    case InputKind::Folder:
        fs::create_directory(Input());
        break;
    case InputKind::DanglingLink:
        fs::create_symlink("nowhere.wsq", Input());
        break;
    case InputKind::Unreadable:
        WriteInput("WSQ");
        fs::permissions(Input(), fs::perms::none);
        break;
    case InputKind::LinkToFile:
        std::ofstream(home / "D" / "real.wsq", std::ios::binary) << "WSQ";
        fs::create_symlink("real.wsq", Input());
        break;
    }
    fs::permissions(home, fs::perms(0755));
    ASSERT_EQ(::chown((home / "D").c_str(), user->uid, user->gid), 0);
    if (fs::exists(Input()) && !fs::is_symlink(Input())) {
        ASSERT_EQ(::chown(Input().c_str(), user->uid, user->gid), 0);
    }

    // The export runs in the child; it reports what it showed in its exit code.
    // The watchdog turns a hang into a failure of this row.
    const int code = RunAsUser(
        *user,
        [&] {
            workflow::SavedDataExport();
            return (dialog.messages.empty() ? 0 : 1) | (fake().Count("FP_Decompress") > 0 ? 2 : 0);
        },
        30);
    if (code == kCouldNotDropRights) {
        GTEST_SKIP() << "could not become user \"nobody\"";
    }
    ASSERT_NE(code, kChildKilled) << "the export hung (or crashed) on its input";
    EXPECT_EQ((code & 1) != 0, c.messageShown);
    EXPECT_EQ((code & 2) != 0, c.messageShown) << "decompressed without showing the result";
    EXPECT_EQ(fs::exists(Output()), c.bmpWritten);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, ExportInputs, ::testing::Values(
    //        name              input                 message  bmp
    InputCase{"Fifo",           InputKind::Fifo,          false,   false},
    InputCase{"Folder",         InputKind::Folder,        false,   false},
    InputCase{"DanglingLink",   InputKind::DanglingLink,  false,   false},
    InputCase{"UnreadableFile", InputKind::Unreadable,    false,   false},
    InputCase{"LinkToAFile",    InputKind::LinkToFile,    true,    true}),
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

// A failed decompression: the box still shows the library's code, but no
// BMP is written from an image that was never decoded: an operator's good
// finger.bmp stays as it was, and none appears where there was none.
struct FailedCase {
    const char *name;
    std::string input;
    int code;
    bool oldBmp;
};

void PrintTo(const FailedCase &c, std::ostream *os) { *os << c.name; }

class ExportFailed : public Export, public ::testing::WithParamInterface<FailedCase> {};

TEST_P(ExportFailed, ShowsTheCodeAndWritesNoBmp) {
    const FailedCase &c = GetParam();
    WriteInput(c.input);
    const std::string old = "the operator's good picture";
    if (c.oldBmp) std::ofstream(Output(), std::ios::binary) << old;
    fake().ScriptResult("FP_Decompress", 1, c.code);
    workflow::SavedDataExport();
    EXPECT_EQ(dialog.messages, (std::vector<std::string>{std::to_string(c.code)}));
    EXPECT_EQ(fake().Count("FP_Decompress"), 1);
    if (c.oldBmp) {
        const auto bmp = ReadFile(Output());
        EXPECT_EQ(std::string(bmp.begin(), bmp.end()), old);
    } else {
        EXPECT_FALSE(fs::exists(Output()));
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, ExportFailed, ::testing::Values(
    //         name                    input                                   code  old bmp
    FailedCase{"EmptyFile",            "",                                       -3, false},
    FailedCase{"EmptyFileOldBmp",      "",                                       -3, true},
    FailedCase{"DamagedFile",          std::string("\x00\x01\x02garbage", 10),   -6, false},
    FailedCase{"DamagedFileOldBmp",    std::string("\x00\x01\x02garbage", 10),   -6, true},
    FailedCase{"WrongSizeOldBmp",      "a WSQ file of another size",             -5, true},
    FailedCase{"ZeroResultOldBmp",     "WSQ",                                     0, true},
    FailedCase{"OtherPositiveOldBmp",  "WSQ",                                     2, true}),
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
