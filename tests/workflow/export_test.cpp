#include <gtest/gtest.h>

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/fake_libraries.h"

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

TEST_F(Export, EmptyInputIsStillDecompressedShownAndWritten) {
    WriteInput("");
    fake().ScriptResult("FP_Decompress", 1, -3);
    workflow::SavedDataExport();
    EXPECT_EQ(dialog.messages, (std::vector<std::string>{"-3"}));
    ASSERT_TRUE(fs::exists(Output()));
    // A failed decompression writes the cleared buffer: black.
    const auto bmp = ReadFile(Output());
    ASSERT_EQ(bmp.size(), 93238u);
    EXPECT_EQ(std::vector<std::uint8_t>(bmp.begin() + 1078, bmp.end()), std::vector<std::uint8_t>(IMAGE_BYTES, 0));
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

TEST_F(Export, DamagedFileShowsTheLibraryCodeAndStillWrites) {
    WriteInput(std::string("\x00\x01\x02garbage", 10));
    fake().ScriptResult("FP_Decompress", 1, -6);
    workflow::SavedDataExport();
    EXPECT_EQ(dialog.messages, (std::vector<std::string>{"-6"}));
    EXPECT_TRUE(fs::exists(Output()));
}

}  // namespace
