#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <vector>

#include "imaging/gray_image.h"
#if !defined(_WIN32)
#include "tests/support/unprivileged_child.h"
#endif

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

// The names in a folder, sorted: a temporary file left behind shows here.
std::vector<std::string> Listing(const fs::path &folder) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class BmpWriter : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("bmp_writer_" + std::to_string(std::random_device{}()) + "_" +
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

void PrintTo(const SizeCase &c, std::ostream *os) { *os << c.w << "x" << c.h; }

class BmpWriterSizes : public BmpWriter, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(BmpWriterSizes, FileMatchesLayoutByteForByte) {
    const auto [w, h] = GetParam();
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 37 + 11);
    const fs::path out = dir / "out.bmp";
    ASSERT_EQ(imaging::WriteGrayBmp(out.string(), pixels.data(), w, h), 0);
    EXPECT_EQ(ReadFile(out), ExpectedBmp(pixels, w, h));
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"out.bmp"});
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

// The cases below meet the POSIX side of the file: size limits, modes and
// users, forked writers. Windows' sharing and read-only refusals are in the
// Windows platform suite.
#if !defined(_WIN32)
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
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"finger.bmp"});
}

// What the folder holds before the write, and who may do what there. Each row
// runs as a user without root's rights, as an operator would.
enum class Before { Empty, File, LinkToFile, DanglingLink };

struct AccessCase {
    const char *name;
    Before before;
    mode_t oldMode;        // of the existing file
    bool lockedFolder;     // the folder allows no new names
    const char *path;      // written, relative to the folder
    int result;
    const char *holder;    // the file holding the contents afterwards, or null: none
    bool newContents;      // holder has the new BMP (else the old bytes)
    mode_t modeAfter;      // of holder
    bool sameFile;         // holder is the very file that was there (written in place or unchanged)
    std::vector<std::string> listing;  // the folder afterwards: no temporary file left
};

void PrintTo(const AccessCase &c, std::ostream *os) { *os << c.name; }

const std::string kOld = "old picture";

class BmpWriterAccess : public BmpWriter, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(BmpWriterAccess, DoesWhatThePlainOpenWouldAndNeverLosesTheOldFile) {
    const AccessCase &c = GetParam();
    const auto user = testing_support::FindUnprivilegedUser();
    if (!user) {
        GTEST_SKIP() << "running as root and there is no user \"nobody\" to check permissions as";
    }

    const fs::path box = dir / "box";
    fs::create_directories(box);
    fs::permissions(dir, fs::perms(0755));
    const fs::path file = box / (c.before == Before::File ? "finger.bmp" : "real.bmp");
    if (c.before == Before::File || c.before == Before::LinkToFile) {
        std::ofstream(file, std::ios::binary) << kOld;
        ASSERT_EQ(::chown(file.c_str(), user->uid, user->gid), 0);
        ASSERT_EQ(::chmod(file.c_str(), c.oldMode), 0);
    }
    if (c.before == Before::LinkToFile) fs::create_symlink("real.bmp", box / "finger.bmp");
    if (c.before == Before::DanglingLink) fs::create_symlink("made.bmp", box / "finger.bmp");
    if (fs::is_symlink(box / "finger.bmp")) {
        ASSERT_EQ(::lchown((box / "finger.bmp").c_str(), user->uid, user->gid), 0);
    }
    ASSERT_EQ(::chown(box.c_str(), user->uid, user->gid), 0);
    ASSERT_EQ(::chmod(box.c_str(), c.lockedFolder ? 0555 : 0755), 0);
    struct stat old {};
    const bool hadFile = ::stat(file.c_str(), &old) == 0;

    std::vector<std::uint8_t> pixels(5 * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(40 * i);
    const std::string path = (box / c.path).string();
    const int result = testing_support::RunAsUser(*user, [&] { return imaging::WriteGrayBmp(path, pixels.data(), 5, 3); });
    if (result == testing_support::kCouldNotDropRights) {
        GTEST_SKIP() << "could not become user \"nobody\"";
    }
    ::chmod(box.c_str(), 0755);

    EXPECT_EQ(result, c.result);
    EXPECT_EQ(Listing(box), c.listing);
    if (c.before == Before::LinkToFile || c.before == Before::DanglingLink) {
        ASSERT_TRUE(fs::is_symlink(box / "finger.bmp")) << "the link was replaced by a file";
        EXPECT_EQ(fs::read_symlink(box / "finger.bmp"), c.before == Before::LinkToFile ? "real.bmp" : "made.bmp");
    }
    if (c.holder == nullptr) return;
    const fs::path holder = box / c.holder;
    const auto bytes = ReadFile(holder);
    if (c.newContents) {
        EXPECT_EQ(bytes, ExpectedBmp(pixels, 5, 3));
    } else {
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), kOld);
    }
    struct stat now {};
    ASSERT_EQ(::stat(holder.c_str(), &now), 0);
    EXPECT_EQ(now.st_mode & 07777, c.modeAfter) << std::oct << (now.st_mode & 07777);
    EXPECT_EQ(now.st_uid, user->uid);
    if (c.sameFile) {
        ASSERT_TRUE(hadFile);
        EXPECT_EQ(now.st_ino, old.st_ino);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, BmpWriterAccess, ::testing::Values(
    //          name                          before                 old    locked path                  result holder       new    mode   same   listing
    AccessCase{"NewFile",                     Before::Empty,         0,     false, "finger.bmp",         0, "finger.bmp", true,  0644,  false, {"finger.bmp"}},
    AccessCase{"ReplacedKeepingItsMode",      Before::File,          0640,  false, "finger.bmp",         0, "finger.bmp", true,  0640,  false, {"finger.bmp"}},
    AccessCase{"ReadOnlyFileIsRefused",       Before::File,          0444,  false, "finger.bmp",         1, "finger.bmp", false, 0444,  true,  {"finger.bmp"}},
    AccessCase{"LinkIsWrittenThrough",        Before::LinkToFile,    0640,  false, "finger.bmp",         0, "real.bmp",   true,  0640,  false, {"finger.bmp", "real.bmp"}},
    AccessCase{"LinkToReadOnlyFileIsRefused", Before::LinkToFile,    0444,  false, "finger.bmp",         1, "real.bmp",   false, 0444,  true,  {"finger.bmp", "real.bmp"}},
    AccessCase{"DanglingLinkMakesItsTarget",  Before::DanglingLink,  0,     false, "finger.bmp",         0, "made.bmp",   true,  0644,  false, {"finger.bmp", "made.bmp"}},
    AccessCase{"LockedFolderWrittenInPlace",  Before::File,          0640,  true,  "finger.bmp",         0, "finger.bmp", true,  0640,  true,  {"finger.bmp"}},
    AccessCase{"LockedFolderNoFileIsRefused", Before::Empty,         0,     true,  "finger.bmp",         1, nullptr,      false, 0,     false, {}},
    AccessCase{"MissingFolderIsRefused",      Before::Empty,         0,     false, "missing/finger.bmp", 1, nullptr,      false, 0,     false, {}}),
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

// Two writers of one path at once: each gets its own temporary file, so both
// complete and the file is always one whole picture.
TEST_F(BmpWriter, TwoConcurrentWritersBothCompleteAndLeaveOneWholeFile) {
    const fs::path out = dir / "finger.bmp";
    const std::vector<std::uint8_t> first(256 * 360, 0x11), second(256 * 360, 0x22);
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        writers[w] = ::fork();
        ASSERT_GE(writers[w], 0);
        if (writers[w] == 0) {
            char go;
            if (::read(start[0], &go, 1) != 1) ::_exit(3);
            int failures = 0;
            for (int i = 0; i < 60; ++i)
                failures += imaging::WriteGrayBmp(out.string(), (w == 0 ? first : second).data(), 256, 360);
            ::_exit(failures == 0 ? 0 : 1);
        }
    }
    const char go[2] = {1, 1};
    ASSERT_EQ(::write(start[1], go, 2), 2);
    for (pid_t writer : writers) {
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "a writer saw a write fail";
    }
    ::close(start[0]);
    ::close(start[1]);
    const auto bytes = ReadFile(out);
    EXPECT_TRUE(bytes == ExpectedBmp(first, 256, 360) || bytes == ExpectedBmp(second, 256, 360))
        << "the file is not one whole picture (" << bytes.size() << " bytes)";
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"finger.bmp"});
}

#endif  // !_WIN32

}  // namespace
