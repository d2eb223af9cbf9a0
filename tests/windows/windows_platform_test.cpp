// The platform layer's Windows side, run on Windows (or Wine): the two
// libraries loaded by file name from beside the program and called through
// the entry tables, the export's deny-sharing read, replacing a file, the
// program's name, and the worker thread.
#include <gtest/gtest.h>

#include "platform/windows_api.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "components/entry_tables.h"
#include "platform/file.h"
#include "platform/module.h"
#include "platform/mutex.h"
#include "platform/text.h"
#include "platform/worker_thread.h"
#include "tests/support/environment.h"

namespace fs = std::filesystem;

namespace {

// A private folder for each test, removed afterwards.
class TempFolder : public ::testing::Test {
protected:
    // Each test gets a folder named for its suite, its test and this process's id, e.g.
    // pyrana_win_ReadWholeFile_EmptyFileIsReadAsZeroBytes_1234, so cases and concurrent test
    // processes never share files.
    void SetUp() override {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = fs::temp_directory_path() / (std::string("pyrana_win_") + info->test_suite_name() + "_" +
                                              info->name() + "_" + std::to_string(::GetCurrentProcessId()));
        // Leftovers from an earlier run with the same name are cleared first, because several
        // cases count the folder's entries and expect exactly one.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        // The error_code overload keeps teardown from throwing when something still holds a file
        // in the folder.
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    // Our paths are UTF-8 text, as the tool holds them.
    std::string Utf8(const fs::path &p) const {
        // In C++20 u8string yields char8_t; copying the units into std::string keeps the same
        // UTF-8 bytes under the char type the platform functions take.
        const std::u8string s = p.u8string();
        return std::string(s.begin(), s.end());
    }
    void Write(const fs::path &p, const std::string &bytes) {
        std::ofstream out(p, std::ios::binary);
        out << bytes;
    }
    std::string Read(const fs::path &p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Another program's handle on the file, with the given sharing.
    HANDLE Hold(const fs::path &p, DWORD access, DWORD share) {
        // OPEN_EXISTING never creates the file; a failed open returns INVALID_HANDLE_VALUE, not
        // null, which is what callers compare against.
        return ::CreateFileW(p.wstring().c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    }
    fs::path folder;
};

// ---- the export's input: read whole, shared with no other opener ----------

using ReadWholeFile = TempFolder;

TEST_F(ReadWholeFile, ReadsTheFileExactlyWithTheGuardZeroed) {
    const fs::path p = folder / "test.wsq";
    // The length is given explicitly so the embedded NUL and the bytes after it stay in the
    // string.
    Write(p, std::string("WSQ\0data", 8));
    std::vector<std::uint8_t> data;
    // The length starts at 99 so the check below proves the call overwrote it.
    std::size_t length = 99;
    std::string error;
    ASSERT_EQ(platform::ReadWholeFile(Utf8(p), data, length, 4, error), platform::ReadResult::Ok) << error;
    EXPECT_EQ(length, 8u);
    // The buffer is the file's 8 bytes plus the 4 guard bytes asked for, while length reports only
    // the file's 8.
    ASSERT_EQ(data.size(), 12u);
    EXPECT_EQ(std::memcmp(data.data(), "WSQ\0data", 8), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(data.begin() + 8, data.end()), std::vector<std::uint8_t>(4, 0));
}

TEST_F(ReadWholeFile, EmptyFileIsReadAsZeroBytes) {
    const fs::path p = folder / "empty.wsq";
    Write(p, "");
    std::vector<std::uint8_t> data;
    std::size_t length = 99;
    std::string error;
    // With a zero guard and an empty file, the call still succeeds and reports 0 bytes.
    EXPECT_EQ(platform::ReadWholeFile(Utf8(p), data, length, 0, error), platform::ReadResult::Ok);
    EXPECT_EQ(length, 0u);
}

TEST_F(ReadWholeFile, ChineseFileNameGoesThroughUtf16) {
    // The path is built from UTF-8 text and handed over as UTF-8, so reading the 3 bytes back
    // shows the non-ASCII name reached the file system intact.
    const fs::path p = folder / fs::path(u8"指纹 测试.wsq");
    Write(p, "abc");
    std::vector<std::uint8_t> data;
    std::size_t length = 0;
    std::string error;
    ASSERT_EQ(platform::ReadWholeFile(Utf8(p), data, length, 0, error), platform::ReadResult::Ok) << error;
    EXPECT_EQ(length, 3u);
}

// Whatever another program does with the file while it holds it open, the
// read does not happen: the export then ends silently.
TEST_F(ReadWholeFile, FileHeldOpenElsewhereIsNotRead) {
    struct Case {
        const char *what;
        DWORD access;
        DWORD share;
    };
    // Read sharing by the other opener is not enough: the export's read shares nothing, so any
    // existing handle, reading or writing, makes its open fail.
    const Case cases[] = {
        {"open for writing, sharing everything", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
        {"open for writing, sharing reads", GENERIC_WRITE, FILE_SHARE_READ},
        {"open for reading, sharing reads", GENERIC_READ, FILE_SHARE_READ},
        {"open for reading, sharing nothing", GENERIC_READ, 0},
    };
    const fs::path p = folder / "test.wsq";
    Write(p, "WSQ");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const HANDLE other = Hold(p, c.access, c.share);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        std::vector<std::uint8_t> data;
        std::size_t length = 0;
        std::string error;
        // The handle is closed after each case, so each case sees exactly one other opener.
        EXPECT_EQ(platform::ReadWholeFile(Utf8(p), data, length, 0, error), platform::ReadResult::CannotOpen);
        ::CloseHandle(other);
    }
    // Once the other program has let go, the file is read.
    std::vector<std::uint8_t> data;
    std::size_t length = 0;
    std::string error;
    // This read succeeding shows the failures above came from the held handles, not from the file
    // itself.
    EXPECT_EQ(platform::ReadWholeFile(Utf8(p), data, length, 0, error), platform::ReadResult::Ok);
}

TEST_F(ReadWholeFile, MissingFolderOrBadNameCannotOpen) {
    // Each name fails differently: a missing file, a folder, bytes that are not valid UTF-8, and a
    // device name; all must report CannotOpen.
    const std::string cases[] = {
        Utf8(folder / "missing.wsq"),
        Utf8(folder),                       // a folder is not a file to read
        std::string("\xff\xfe not utf-8"),  // no file can have this name
        "NUL",                              // a device
    };
    for (const std::string &path : cases) {
        SCOPED_TRACE(path);
        std::vector<std::uint8_t> data;
        std::size_t length = 0;
        std::string error;
        EXPECT_EQ(platform::ReadWholeFile(path, data, length, 0, error), platform::ReadResult::CannotOpen);
    }
}

// ---- replacing the BMP -----------------------------------------------------

using Replacement = TempFolder;

TEST_F(Replacement, NewFileIsCreatedOnCommitOnly) {
    const fs::path p = folder / "finger.bmp";
    platform::FileReplacement out;
    // The target does not exist yet, so the replacement is not in place and writes go elsewhere
    // until Commit.
    ASSERT_TRUE(out.Open(Utf8(p)));
    EXPECT_FALSE(out.InPlace());
    ASSERT_TRUE(out.Write("BM1234", 6));
    EXPECT_FALSE(fs::exists(p));
    ASSERT_TRUE(out.Commit());
    EXPECT_EQ(Read(p), "BM1234");
    // One entry left means the temporary file was moved onto the target, not copied beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "temporary file left";
}

TEST_F(Replacement, ExistingFileIsReplacedWhole) {
    const fs::path p = folder / fs::path(u8"指纹.bmp");
    // The old contents are longer than the new ones, so reading back exactly "new" proves the file
    // was replaced whole rather than overwritten from its start.
    Write(p, "old contents that are longer");
    platform::FileReplacement out;
    ASSERT_TRUE(out.Open(Utf8(p)));
    ASSERT_TRUE(out.Write("new", 3));
    // Before Commit the old file is untouched even though the new bytes are written.
    EXPECT_EQ(Read(p), "old contents that are longer");
    ASSERT_TRUE(out.Commit());
    EXPECT_EQ(Read(p), "new");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "temporary file left";
}

TEST_F(Replacement, UncommittedReplacementLeavesTheOldFileAndNoTemporary) {
    const fs::path p = folder / "finger.bmp";
    Write(p, "old");
    {
        // The replacement goes out of scope without Commit; the old file must survive and its
        // temporary must be gone.
        platform::FileReplacement out;
        ASSERT_TRUE(out.Open(Utf8(p)));
        ASSERT_TRUE(out.Write("new", 3));
    }
    EXPECT_EQ(Read(p), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(Replacement, MissingFolderFailsToOpen) {
    platform::FileReplacement out;
    EXPECT_FALSE(out.Open(Utf8(folder / "no such folder" / "finger.bmp")));
}

TEST_F(Replacement, ReadOnlyFileIsRefusedAndKept) {
    const fs::path p = folder / "finger.bmp";
    Write(p, "old");
    // The attribute is set through Win32 so the file system's own read-only flag is what Open
    // meets.
    ASSERT_TRUE(::SetFileAttributesW(p.wstring().c_str(), FILE_ATTRIBUTE_READONLY));
    // Wine run as root maps the attribute to file modes that root ignores:
    // there the plain open succeeds too, and there is nothing to refuse.
    const HANDLE plain = Hold(p, GENERIC_WRITE, FILE_SHARE_READ);
    // The plain open succeeding means this system ignores the flag; the attribute is reset so
    // teardown can delete the file.
    if (plain != INVALID_HANDLE_VALUE) {
        ::CloseHandle(plain);
        ::SetFileAttributesW(p.wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
        GTEST_SKIP() << "this system lets the user write a read-only file";
    }
    platform::FileReplacement out;
    // The attribute is cleared only after the check, so Open really meets a read-only file; the
    // reset lets teardown remove it.
    EXPECT_FALSE(out.Open(Utf8(p)));
    ::SetFileAttributesW(p.wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(Read(p), "old");
}

// A viewer holding the old BMP open without delete sharing: the move over it
// is refused, the old file stays whole and the temporary file goes.
TEST_F(Replacement, TargetHeldWithoutDeleteSharingFailsCommitAndKeepsTheOldFile) {
    const fs::path p = folder / "finger.bmp";
    Write(p, "old");
    platform::FileReplacement out;
    ASSERT_TRUE(out.Open(Utf8(p)));
    ASSERT_TRUE(out.Write("new", 3));
    // The viewer opens only after Open and Write succeed, so only Commit's move meets the missing
    // delete sharing.
    const HANDLE viewer = Hold(p, GENERIC_READ, FILE_SHARE_READ);
    ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(out.Commit());
    ::CloseHandle(viewer);
    EXPECT_EQ(Read(p), "old");
    // A failed Commit must still remove its temporary file, leaving just the original.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "temporary file left";
}

TEST_F(Replacement, RenameReplacingMovesOverAnExistingFile) {
    Write(folder / "a", "A");
    Write(folder / "b", "B");
    ASSERT_TRUE(platform::RenameReplacing(Utf8(folder / "a"), Utf8(folder / "b")));
    EXPECT_FALSE(fs::exists(folder / "a"));
    EXPECT_EQ(Read(folder / "b"), "A");
    // The source is gone after the first move, so a second call fails and must leave the
    // destination as it was.
    EXPECT_FALSE(platform::RenameReplacing(Utf8(folder / "a"), Utf8(folder / "b")));
    EXPECT_EQ(Read(folder / "b"), "A");
}

// ---- names and text --------------------------------------------------------

TEST(Names, ApplicationNameIsTheProgramsFileNameWithoutFolderOrExtension) {
    // The expected name is this test program's own file name, with neither its folder nor its
    // .exe.
    EXPECT_EQ(platform::ApplicationName(), "windows_platform_tests");
}

TEST(Names, DrivePathsStayAsTheyAre) {
    EXPECT_EQ(platform::DrivePath("D:\\test.wsq"), "D:\\test.wsq");
    EXPECT_EQ(platform::DrivePath("D:\\finger.bmp"), "D:\\finger.bmp");
}

TEST(Names, LibraryFileNamesAreUsedUnchanged) {
    EXPECT_EQ(platform::ModuleFileName("ID_Fpr.dll"), "ID_Fpr.dll");
    EXPECT_EQ(platform::ModuleFileName("ID_FprCap.dll"), "ID_FprCap.dll");
}

TEST(Text, WideToNarrowGivesUtf8AndQuestionMarksForLoneSurrogates) {
    // Two single units each give three UTF-8 bytes, the surrogate pair gives four, the high
    // surrogate followed by a plain letter is lone, and so is the final low surrogate: each lone
    // one becomes one question mark.
    const std::uint16_t units[] = {0x6307, 0x7EB9, 0x0041, 0xD83D, 0xDE00, 0xD800, 0x0042, 0xDC00};
    EXPECT_EQ(platform::WideToNarrow(units, 8), "\xE6\x8C\x87\xE7\xBA\xB9" "A" "\xF0\x9F\x98\x80" "?B?");
}

// ---- the worker thread and the lock ----------------------------------------

TEST(Threads, WorkerRunsJoinsAndTheMutexKnowsItsOwner) {
    platform::Mutex mutex;
    std::atomic<bool> heldInWorker{false};
    std::atomic<bool> ranInWorker{false};
    platform::WorkerThread worker;
    // The main thread takes the lock before the worker starts, so the worker sees it held by
    // another thread and then blocks in Lock until the Unlock below.
    mutex.Lock();
    ASSERT_TRUE(worker.Start([&] {
        heldInWorker = mutex.HeldByCurrentThread();
        mutex.Lock();
        ranInWorker = true;
        mutex.Unlock();
    }));
    EXPECT_TRUE(mutex.HeldByCurrentThread());
    mutex.Unlock();
    // Join waits at most five seconds; it only returns true once the worker got the lock and
    // finished.
    EXPECT_TRUE(worker.Join(std::chrono::milliseconds(5000)));
    EXPECT_FALSE(heldInWorker);
    EXPECT_TRUE(ranInWorker);
    EXPECT_FALSE(worker.Running());
    // One Start call counts as one start, whether or not the thread has ended.
    EXPECT_EQ(worker.StartCount(), 1);
}

// ---- the two libraries, loaded by file name from beside the program ---------

class Libraries : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetModuleDirectory("");
        // Binding fills both entry tables, and TearDown unloads them, so each test binds afresh.
        components::BindComponents();
    }
    void TearDown() override { components::UnloadComponents(); }
};

TEST_F(Libraries, EveryEntryPointResolves) {
    auto &fpr = components::algorithmLibrary;
    auto &cap = components::captureLibrary;
    ASSERT_NE(fpr.module, nullptr) << "ID_Fpr.dll not found beside the program";
    ASSERT_NE(cap.module, nullptr) << "ID_FprCap.dll not found beside the program";
#define PYRANA_EXPECT_RESOLVED_FPR(name) EXPECT_TRUE(fpr.name) << #name;
#define PYRANA_EXPECT_RESOLVED_CAP(name) EXPECT_TRUE(cap.name) << #name;
    // Each list macro applies the given macro to every entry name of its table, giving one
    // expectation per entry point, labelled with its name.
    PYRANA_ALGORITHM_ENTRIES(PYRANA_EXPECT_RESOLVED_FPR)
    PYRANA_CAPTURE_ENTRIES(PYRANA_EXPECT_RESOLVED_CAP)
#undef PYRANA_EXPECT_RESOLVED_FPR
#undef PYRANA_EXPECT_RESOLVED_CAP
    // A name the contract does not have is not there.
    EXPECT_EQ(platform::GetProcAddress(fpr.module, "FP_NoSuchEntry"), nullptr);
}

// A library in the current folder is never picked up by name; chosen by its
// path (the operator's --capture/--algorithm), the same file loads.
using LibrarySearch = TempFolder;

TEST_F(LibrarySearch, TheCurrentFolderIsNeverSearchedAndAChosenPathIs) {
    wchar_t self[MAX_PATH];
    ASSERT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    const fs::path probe = folder / "pyrana_cwd_probe.dll";
    // The DLL is copied under a name that exists only in the temporary folder, so it can be found
    // only through the current folder.
    fs::copy_file(fs::path(self).parent_path() / "ID_Fpr.dll", probe);
    const fs::path before = fs::current_path();
    // The current folder is switched to the temporary one, the only place the probe exists.
    fs::current_path(folder);
    platform::ModuleHandle byName = platform::LoadModuleFile("pyrana_cwd_probe.dll");
    // Loading by bare name must fail even though the file sits in the current folder.
    EXPECT_EQ(byName, nullptr) << "loaded from the current folder";
    platform::FreeLibrary(byName);

    // The chosen name is resolved while the temporary folder is still current; the test expects
    // the full path in that folder, not a name left to a later search.
    const std::string chosen = platform::ChooseModuleFile("ID_Fpr.dll", "pyrana_cwd_probe.dll");
    fs::current_path(before);
    ASSERT_EQ(chosen, Utf8(folder / "pyrana_cwd_probe.dll"));
    // After the choice, loading by the contract's file name must load the chosen copy, shown by
    // FP_Begin resolving in it.
    platform::ModuleHandle byChoice = platform::LoadLibraryA("ID_Fpr.dll");
    EXPECT_NE(byChoice, nullptr);
    EXPECT_NE(platform::GetProcAddress(byChoice, "FP_Begin"), nullptr);
    platform::FreeLibrary(byChoice);
    platform::ChooseModuleFile("ID_Fpr.dll", "");
}

TEST_F(Libraries, CapturePassGradeCompressAndDecompress) {
    // A finger held on the glass: the live sequence's first frame is a finger
    // still coming down, too faint to carry minutiae, whose record rightly
    // matches nothing, not even itself.
    testing_support::SetEnv("PYRANA_SCANNER_SEQUENCE", "pressed");
    // The destructor unsets the variable on every exit from the test, including an ASSERT's early
    // return.
    struct Restore {
        ~Restore() { testing_support::UnsetEnv("PYRANA_SCANNER_SEQUENCE"); }
    } restore;
    auto &fpr = components::algorithmLibrary;
    auto &cap = components::captureLibrary;
    ASSERT_NE(fpr.module, nullptr);
    ASSERT_NE(cap.module, nullptr);

    std::vector<char> desc(CAPTURE_DESC_BYTES, 0);
    EXPECT_EQ(cap.LIVESCAN_GetDesc(desc.data()), 1);
    // The calls follow the contract's order: description, Init, FP_Begin, one capture between
    // Begin and End, the algorithm calls, then FP_End and Close in reverse.
    ASSERT_EQ(cap.LIVESCAN_Init(), 1);
    ASSERT_EQ(fpr.FP_Begin(), 1);

    std::vector<unsigned char> image(IMAGE_BYTES, 0);
    ASSERT_EQ(cap.LIVESCAN_BeginCapture(0), 1);
    ASSERT_EQ(cap.LIVESCAN_GetFPRawData(0, image.data()), 1);
    ASSERT_EQ(cap.LIVESCAN_EndCapture(0), 1);
    unsigned long sum = 0;
    for (unsigned char v : image) sum += v;
    // A sum of zero would mean every pixel came back black.
    EXPECT_GT(sum, 0u) << "the simulated scanner gave a black image";

    unsigned char quality = 0;
    EXPECT_EQ(fpr.FP_GetQualityScore(image.data(), &quality), 1);

    std::vector<unsigned char> record(FEATURE_BYTES, 0);
    ASSERT_EQ(fpr.FP_FeatureExtract(7, 99, image.data(), record.data()), 1);
    float score = -1;
    // The record is matched against itself; the test expects a positive score.
    EXPECT_EQ(fpr.FP_FeatureMatch(record.data(), record.data(), &score), 1);
    EXPECT_GT(score, 0.0f);

    std::vector<unsigned char> compressed(COMPRESSED_BYTES, 0);
    std::vector<char> text(256, 0);
    ASSERT_EQ(fpr.FP_Compress(7, 1, 99, image.data(), 5, compressed.data(), text.data()), 1);
    std::vector<unsigned char> back(110592, 0);
    ASSERT_EQ(fpr.FP_Decompress(compressed.data(), back.data(), text.data()), 1);
    double error = 0;
    // The mean absolute difference per pixel must stay below 16, so lossy compression passes while
    // an unrelated or shifted image would fail.
    for (std::size_t i = 0; i < IMAGE_BYTES; ++i) error += std::abs(int(back[i]) - int(image[i]));
    EXPECT_LT(error / double(IMAGE_BYTES), 16.0) << "decompressed image far from the original";

    unsigned char version[4] = {};
    EXPECT_EQ(fpr.FP_GetVersion(version), 1);
    // The libraries are shut down in reverse of their start: the algorithm's End before the
    // capture library's Close.
    fpr.FP_End();
    cap.LIVESCAN_Close();
}

}  // namespace
