#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/file.h"
#include "platform/module.h"
#include "platform/text.h"
#include "platform/worker_thread.h"

namespace fs = std::filesystem;

TEST(Text, WideToNarrowConvertsAndReplacesUnpairedSurrogates) {
    struct Case {
        std::vector<std::uint16_t> units;
        std::string expected;
    } cases[] = {
        {{'A', 'B'}, "AB"},
        {{}, ""},
        {{0x6307, 0x7EB9}, "指纹"},
        {{0xD83D, 0xDC46}, "\xF0\x9F\x91\x86"},  // a pair
        {{0xD83D, 'x'}, "?x"},                   // lone high surrogate
        {{0xDC46}, "?"},                         // lone low surrogate
        {{'a', 0xD800}, "a?"},                   // high surrogate at the end
    };
    for (const auto &c : cases) EXPECT_EQ(platform::WideToNarrow(c.units.data(), c.units.size()), c.expected);
}

TEST(Paths, DriveDIsAFolderInHome) {
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : ".";
    EXPECT_EQ(platform::DrivePath("D:\\test.wsq"), home + "/D/test.wsq");
    EXPECT_EQ(platform::DrivePath("d:\\sub\\finger.bmp"), home + "/D/sub/finger.bmp");
    EXPECT_EQ(platform::DrivePath("relative\\x"), "relative/x");
}

TEST(Module, WindowsNamesMapToSharedObjects) {
    EXPECT_EQ(platform::ModuleFileName("ID_Fpr.dll"), "libID_Fpr.so");
    EXPECT_EQ(platform::ModuleFileName("ID_FprCap.DLL"), "libID_FprCap.so");
    EXPECT_EQ(platform::LoadLibraryA("no_such_library_anywhere.dll"), nullptr);
    EXPECT_EQ(platform::GetProcAddress(nullptr, "x"), nullptr);
}

class ReadWholeFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = fs::temp_directory_path() / ("read_whole_" + std::to_string(::getpid()));
        std::ofstream(path, std::ios::binary) << std::string("\x01\x02\x03", 3);
    }
    void TearDown() override { fs::remove(path); }
    fs::path path;
};

TEST_F(ReadWholeFileTest, ReadsExactlyTheFileThenZeroedReserve) {
    std::vector<std::uint8_t> data;
    std::size_t n = 99;
    std::string error;
    ASSERT_EQ(platform::ReadWholeFile(path.string(), data, n, 4, error), platform::ReadResult::Ok);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(data, (std::vector<std::uint8_t>{1, 2, 3, 0, 0, 0, 0}));
}

TEST_F(ReadWholeFileTest, MissingFileCannotBeOpened) {
    std::vector<std::uint8_t> data;
    std::size_t n = 0;
    std::string error;
    EXPECT_EQ(platform::ReadWholeFile((path.string() + ".missing"), data, n, 0, error),
              platform::ReadResult::CannotOpen);
}

TEST_F(ReadWholeFileTest, FileLockedByAnotherProcessIsNotRead) {
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        ::flock(fd, LOCK_EX);
        char c = 1;
        (void)!::write(ready[1], &c, 1);
        (void)!::read(release[0], &c, 1);
        ::_exit(0);
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    std::vector<std::uint8_t> data;
    std::size_t n = 0;
    std::string error;
    EXPECT_EQ(platform::ReadWholeFile(path.string(), data, n, 0, error), platform::ReadResult::CannotOpen);
    (void)!::write(release[1], &c, 1);
    ::waitpid(child, nullptr, 0);
    // Once the other program let go, the file reads.
    EXPECT_EQ(platform::ReadWholeFile(path.string(), data, n, 0, error), platform::ReadResult::Ok);
    for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

TEST(WorkerThreadTest, JoinTimesOutOnAStuckThreadAndSucceedsOnceItLeaves) {
    platform::WorkerThread worker;
    std::atomic<bool> go{false};
    ASSERT_TRUE(worker.Start([&] {
        while (!go.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }));
    EXPECT_TRUE(worker.Running());
    EXPECT_FALSE(worker.Start([] {}));  // one at a time
    EXPECT_FALSE(worker.Join(std::chrono::milliseconds(20)));
    go = true;
    EXPECT_TRUE(worker.Join(std::chrono::milliseconds(5000)));
    EXPECT_FALSE(worker.Running());
    EXPECT_TRUE(worker.Start([] {}));
    EXPECT_TRUE(worker.Join(std::chrono::milliseconds(5000)));
    EXPECT_EQ(worker.StartCount(), 2);
}

class FileReplacementTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("file_replacement_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        return names;
    }
    fs::path dir;
};

TEST_F(FileReplacementTest, AnAbandonedReplacementLeavesTheOldFileAndNoTemporary) {
    const fs::path target = dir / "finger.bmp";
    std::ofstream(target, std::ios::binary) << "old";
    {
        platform::FileReplacement file;
        ASSERT_TRUE(file.Open(target.string()));
        EXPECT_FALSE(file.InPlace());
        ASSERT_TRUE(file.Write("new contents", 12));
        EXPECT_EQ(Names().size(), 2u);  // the target and the temporary beside it
    }
    std::ifstream in(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
    EXPECT_EQ(Names(), std::vector<std::string>{"finger.bmp"});
}

TEST_F(FileReplacementTest, AFifoWithNoReaderIsRefusedNotWaitedOn) {
    const fs::path target = dir / "finger.bmp";
    ASSERT_EQ(::mkfifo(target.c_str(), 0666), 0);
    platform::FileReplacement file;
    EXPECT_FALSE(file.Open(target.string()));
    EXPECT_EQ(Names(), std::vector<std::string>{"finger.bmp"});
}

TEST_F(FileReplacementTest, RenameReplacingMovesOverAnExistingFile) {
    std::ofstream(dir / "a", std::ios::binary) << "A";
    std::ofstream(dir / "b", std::ios::binary) << "B";
    EXPECT_TRUE(platform::RenameReplacing((dir / "a").string(), (dir / "b").string()));
    std::ifstream in(dir / "b", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "A");
    EXPECT_EQ(Names(), std::vector<std::string>{"b"});
    EXPECT_FALSE(platform::RenameReplacing((dir / "missing").string(), (dir / "b").string()));
}
