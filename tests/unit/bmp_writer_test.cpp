#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "imaging/gray_image.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> ReadFile(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The expected file, built field by field from the BMP layout, independent
// of the writer's code.
std::vector<std::uint8_t> ExpectedBmp(const std::vector<std::uint8_t> &pixels, int w, int h) {
    const int stride = (w + 3) / 4 * 4;
    std::vector<std::uint8_t> f;
    auto u16 = [&](unsigned v) { f.push_back(v & 0xFF); f.push_back((v >> 8) & 0xFF); };
    auto u32 = [&](unsigned v) { u16(v & 0xFFFF); u16(v >> 16); };
    f.push_back('B'); f.push_back('M');
    u32(stride * h + 1078); u16(0); u16(0); u32(1078);
    u32(40); u32(stride); u32(h); u16(1); u16(8); u32(0); u32(stride * h); u32(0); u32(0); u32(256); u32(0);
    for (int i = 0; i < 256; ++i) { f.push_back(i); f.push_back(i); f.push_back(i); f.push_back(0); }
    for (int r = h - 1; r >= 0; --r) {
        for (int c = 0; c < stride; ++c) f.push_back(c < w ? pixels[r * w + c] : 0xFF);
    }
    return f;
}

class BmpWriter : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("bmp_writer_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

struct SizeCase {
    int w, h;
};

class BmpWriterSizes : public BmpWriter, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(BmpWriterSizes, FileMatchesLayoutByteForByte) {
    const auto [w, h] = GetParam();
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 37 + 11);
    const fs::path out = dir / "out.bmp";
    ASSERT_EQ(imaging::WriteGrayBmp(out.string(), pixels.data(), w, h), 0);
    EXPECT_EQ(ReadFile(out), ExpectedBmp(pixels, w, h));
    EXPECT_FALSE(fs::exists(dir / "out.bmp.partial"));
}

INSTANTIATE_TEST_SUITE_P(Sizes, BmpWriterSizes,
                         ::testing::Values(SizeCase{256, 360}, SizeCase{254, 360}, SizeCase{1, 1}, SizeCase{3, 2}),
                         [](const auto &info) { return std::to_string(info.param.w) + "x" + std::to_string(info.param.h); });

TEST_F(BmpWriter, KnownFactsOfThe256x360File) {
    std::vector<std::uint8_t> pixels(256 * 360);
    for (int r = 0; r < 360; ++r) std::fill_n(pixels.begin() + r * 256, 256, static_cast<std::uint8_t>(r));
    const fs::path out = dir / "finger.bmp";
    ASSERT_EQ(imaging::WriteGrayBmp(out.string(), pixels.data(), 256, 360), 0);
    const auto f = ReadFile(out);
    ASSERT_EQ(f.size(), 93238u);
    EXPECT_EQ(f[18] | f[19] << 8, 256);
    // The first pixel row in the file is the image's last row.
    EXPECT_EQ(f[1078], 359 & 0xFF);
    EXPECT_EQ(f[1078 + 256], 358 & 0xFF);
}

TEST_F(BmpWriter, ExistingFileIsReplacedNotAppended) {
    const fs::path out = dir / "finger.bmp";
    { std::ofstream(out, std::ios::binary) << std::string(200000, 'x'); }
    std::vector<std::uint8_t> pixels(3 * 2, 7);
    ASSERT_EQ(imaging::WriteGrayBmp(out.string(), pixels.data(), 3, 2), 0);
    EXPECT_EQ(ReadFile(out), ExpectedBmp(pixels, 3, 2));
}

TEST_F(BmpWriter, MissingDirectoryReturnsOneAndCreatesNothing) {
    std::vector<std::uint8_t> pixels(16, 1);
    const fs::path out = dir / "no" / "such" / "finger.bmp";
    EXPECT_EQ(imaging::WriteGrayBmp(out.string(), pixels.data(), 4, 4), 1);
    EXPECT_FALSE(fs::exists(dir / "no"));
}

TEST_F(BmpWriter, ImageBeyondScratchBufferIsRefused) {
    // stride 800 x 801 rows = 640800 bytes > 640000.
    std::vector<std::uint8_t> pixels(800 * 801, 1);
    const fs::path out = dir / "big.bmp";
    EXPECT_EQ(imaging::WriteGrayBmp(out.string(), pixels.data(), 800, 801), 1);
    EXPECT_FALSE(fs::exists(out));
    // 800 x 800 fits exactly.
    EXPECT_EQ(imaging::WriteGrayBmp(out.string(), pixels.data(), 800, 800), 0);
}

TEST_F(BmpWriter, WriteFailingAfterOpenReturnsOneAndKeepsTheOldFile) {
    const fs::path out = dir / "finger.bmp";
    const std::string old(5000, 'o');
    { std::ofstream(out, std::ios::binary) << old; }
    std::vector<std::uint8_t> pixels(256 * 360, 9);
    // In a child whose file-size limit is 2000 bytes: the open succeeds, the
    // pixel write fails (EFBIG).
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{2000, 2000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(imaging::WriteGrayBmp(out.string(), pixels.data(), 256, 360));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const auto now = ReadFile(out);
    EXPECT_EQ(std::string(now.begin(), now.end()), old);
    EXPECT_FALSE(fs::exists(dir / "finger.bmp.partial"));
}

}  // namespace
