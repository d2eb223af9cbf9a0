// pyrana-check.exe against our own two DLLs and against the faulty
// libraries built as DLLs (run under Wine, one process for the suite):
// every required check passes on ours, each fault is reported by exactly the
// check that is about it, and the checker itself never crashes or hangs.
// The checker runs beside this program (bin/), the faulty DLLs in
// tests/check/faulty/; the cases run a few at a time, since most of a case
// is the checker waiting for its checks' children to start.
#include <windows.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::wstring Wide(const std::string &s) {
    std::wstring w(s.size() + 1, L'\0');
    w.resize(MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), static_cast<int>(w.size())) - 1);
    return w;
}

std::string Folder(const std::string &file) { return file.substr(0, file.find_last_of("\\/") + 1); }

std::string SelfFolder() {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::string s;
    for (DWORD i = 0; i < n; ++i) s += static_cast<char>(path[i]);  // the build tree's names are ASCII
    return Folder(s);
}

const std::string kBin = SelfFolder();
const std::string kChecker = kBin + "pyrana-check.exe";
const std::string kFaulty = kBin + "..\\tests\\check\\faulty\\";

bool Exists(const std::string &file) { return GetFileAttributesW(Wide(file).c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string Slurp(const std::string &file) {
    std::ifstream in(Wide(file).c_str(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Quote(const std::string &arg) { return "\"" + arg + "\""; }

struct Outcome {
    bool finished = false;  // ended by itself, within the time given
    DWORD exitCode = 0;
    std::string out, err;
    nlohmann::json json;
};

// A scratch folder of the case's own.
std::string ScratchFolder() {
    static std::mutex lock;
    static int next = 0;
    std::lock_guard<std::mutex> hold(lock);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::string base;
    for (const wchar_t *c = temp; *c; ++c) base += static_cast<char>(*c);
    const std::string dir = base + "pyrana-faulty-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(next++);
    CreateDirectoryW(Wide(dir).c_str(), nullptr);
    // Process numbers come round again: nothing an earlier run left there counts.
    for (const char *left : {"result.json", "out.txt", "err.txt", "helpers"}) DeleteFileW(Wide(dir + "\\" + left).c_str());
    return dir + "\\";
}

// Runs the checker with `args` (plus --json and --batch), its output in
// files, with the environment the case asks for beside this one's.
Outcome RunChecker(std::vector<std::string> args, const std::map<std::string, std::string> &environment = {}) {
    const std::string dir = ScratchFolder();
    args.insert(args.end(), {"--json", dir + "result.json", "--batch"});
    std::string command = Quote(kChecker);
    for (const auto &a : args) {
        command += " \"";
        command += a;
        command += "\"";
    }

    std::map<std::string, std::string> env{{"PYRANA_SCANNER_FPS", "0"},
                                           {"PYRANA_CHECK_WSQ_REFERENCE", dir + "no-reference-set"}};
    for (const auto &[k, v] : environment) env[k] = v;
    std::wstring block;
    if (wchar_t *strings = GetEnvironmentStringsW()) {
        for (const wchar_t *e = strings; *e; e += wcslen(e) + 1) {
            const std::wstring entry(e);
            bool replaced = false;
            for (const auto &[k, v] : env) replaced = replaced || _wcsnicmp(entry.c_str(), Wide(k + "=").c_str(), k.size() + 1) == 0;
            if (!replaced) block += entry + L'\0';
        }
        FreeEnvironmentStringsW(strings);
    }
    for (const auto &[k, v] : env) block += Wide(k + "=" + v) + L'\0';
    block += L'\0';

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE out = CreateFileW(Wide(dir + "out.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    const HANDLE err = CreateFileW(Wide(dir + "err.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = INVALID_HANDLE_VALUE;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    std::wstring line = Wide(command);
    Outcome o;
    const BOOL started = CreateProcessW(Wide(kChecker).c_str(), line.data(), nullptr, nullptr, TRUE,
                                        CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, block.data(), nullptr, &si, &pi);
    CloseHandle(out);
    CloseHandle(err);
    if (!started) return o;
    CloseHandle(pi.hThread);
    // Far beyond any case's run: a checker that is still going has hung.
    if (WaitForSingleObject(pi.hProcess, 600000) == WAIT_OBJECT_0) {
        o.finished = true;
        GetExitCodeProcess(pi.hProcess, &o.exitCode);
    } else {
        TerminateProcess(pi.hProcess, 99);
        WaitForSingleObject(pi.hProcess, INFINITE);
    }
    CloseHandle(pi.hProcess);
    o.out = Slurp(dir + "out.txt");
    o.err = Slurp(dir + "err.txt");
    const std::string text = Slurp(dir + "result.json");
    o.json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    for (const char *file : {"result.json", "out.txt", "err.txt"}) DeleteFileW(Wide(dir + file).c_str());
    RemoveDirectoryW(Wide(dir).c_str());  // unless a helpers file is still to be read
    return o;
}

struct Case {
    const char *name;
    const char *capture;    // DLL under the faulty folder, "ours", or null
    const char *algorithm;  // likewise
    const char *failing;    // the one check that fails; null: none
    std::vector<const char *> evidence;  // what its verdict says, every piece
};

const std::vector<Case> &Cases() {
    static const std::vector<Case> cases{
        {"OurLibraries", "ours", "ours", nullptr, {}},
        {"DescriptionOneByteTooLong", "libfaulty_capture_desc_too_long.dll", nullptr, "capture.description",
         {"access violation", "LIVESCAN_GetDesc"}},
        {"DescriptionUnterminated", "libfaulty_capture_desc_unterminated.dll", nullptr, "capture.description", {"no zero UTF-16 unit"}},
        {"FrameOneByteShort", "libfaulty_capture_frame_short.dll", nullptr, "capture.frame_size", {"frames end 1 bytes short"}},
        {"FrameOneByteLong", "libfaulty_capture_frame_long.dll", nullptr, "capture.frame_size",
         {"access violation", "LIVESCAN_GetFPRawData"}},
        {"HangInGetFPRawData", "libfaulty_capture_hang_raw.dll", nullptr, "capture.frame_rate",
         {"hang: LIVESCAN_GetFPRawData did not return"}},
        // The handles to the checker close before the hang: the limits still hold.
        {"HangWithTheChannelClosed", "libfaulty_capture_close_hang.dll", nullptr, "capture.frame_rate",
         {"hang: LIVESCAN_GetFPRawData did not return"}},
        {"MissingEntryPoint", "libfaulty_capture_missing_entry.dll", nullptr, "loading.capture", {"LIVESCAN_SetBufferEmpty"}},
        {"CrashOnALibrarysOwnThread", "libfaulty_capture_thread_crash.dll", nullptr, "capture.other_entries",
         {"on a thread the library started itself", "LIVESCAN_GetFPBmpData"}},
        {"ExceptionOutOfAnEntryPoint", "libfaulty_capture_throws.dll", nullptr, "capture.other_entries",
         {"LIVESCAN_SetCaptWindow", "exception"}},
        {"HangWhileLoading", "libfaulty_capture_load_hang.dll", "ours", "loading.capture",
         {"hang: LoadLibrary(libfaulty_capture_load_hang.dll) did not return"}},
        {"MissingCaptureEntryBesideAlgorithm", "libfaulty_capture_missing_end_capture.dll", "ours", "loading.capture",
         {"LIVESCAN_EndCapture"}},
        {"Record513Bytes", nullptr, "libfaulty_algorithm_record_513.dll", "algorithm.extract", {"access violation", "FP_FeatureExtract"}},
        {"CompressionNotWsq", nullptr, "libfaulty_algorithm_compress_not_wsq.dll", "algorithm.compress_wsq", {"not WSQ"}},
        {"CompressionOver20480", nullptr, "libfaulty_algorithm_compress_too_long.dll", "algorithm.compress_bounds",
         {"access violation", "FP_Compress"}},
        {"DecompressionReadsPastEnd", nullptr, "libfaulty_algorithm_decompress_overread.dll", "algorithm.decompress_input_guard",
         {"access violation", "FP_Decompress"}},
        {"CrashInFeatureMatch", nullptr, "libfaulty_algorithm_match_crash.dll", "algorithm.random_record",
         {"access violation", "FP_FeatureMatch"}},
        {"QualityChangesUnderThreads", nullptr, "libfaulty_algorithm_quality_threads.dll", "threads.quality_concurrent",
         {"quality scores differed"}},
        {"StackOverflowOnASecondThread", nullptr, "libfaulty_algorithm_quality_overflow.dll", "threads.quality_concurrent",
         {"stack overflow", "FP_GetQualityScore"}},
        {"MatchScoreNotANumber", nullptr, "libfaulty_algorithm_match_nan.dll", "algorithm.self_match", {"not finite"}},
        {"ImageMatchScoreNotANumber", nullptr, "libfaulty_algorithm_image_match_nan.dll", "algorithm.image_match",
         {"FP_ImageMatch gave the score nan"}},
        {"FrozenFingerImage", "libfaulty_capture_frozen_finger.dll", nullptr, "capture.live", {"a still picture"}},
        {"MissingCompressionEntries", nullptr, "libfaulty_algorithm_missing_compress.dll", "loading.algorithm",
         {"missing: FP_Compress, FP_Decompress"}},
    };
    return cases;
}

std::string Library(const char *name, const char *ours) {
    return std::string(name) == "ours" ? kBin + ours : kFaulty + name;
}

std::vector<std::string> Arguments(const Case &c) {
    // A short call limit for the hangs, a long one elsewhere: a scanner that
    // makes a new finger can take seconds on a loaded machine.
    const bool hang = c.failing && !c.evidence.empty() && std::string(c.evidence[0]).rfind("hang", 0) == 0;
    std::vector<std::string> args{"--frames", "20", "--call-limit", hang ? "8" : "30"};
    // The faults are conformance faults; the accuracy group (not required,
    // and the slowest) runs on our own libraries only.
    if (c.failing) args.insert(args.end(), {"--only", "loading", "capture", "algorithm", "threads"});
    if (c.capture) args.insert(args.end(), {"--capture", Library(c.capture, "ID_FprCap.dll")});
    if (c.algorithm) args.insert(args.end(), {"--algorithm", Library(c.algorithm, "ID_Fpr.dll")});
    return args;
}

// The cases this run of the suite selected (--gtest_filter).
std::vector<std::size_t> SelectedCases() {
    std::vector<std::size_t> selected;
    const ::testing::UnitTest &unit = *::testing::UnitTest::GetInstance();
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const ::testing::TestSuite &suite = *unit.GetTestSuite(s);
        if (std::string(suite.name()) != "Libraries/FaultyDll") continue;
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const std::string name = suite.GetTestInfo(t)->name();
            if (!suite.GetTestInfo(t)->should_run()) continue;
            for (std::size_t i = 0; i < Cases().size(); ++i)
                if (name.substr(name.find('/') + 1) == Cases()[i].name) selected.push_back(i);
        }
    }
    return selected;
}

// Every selected case's run, started on first use, PYRANA_CHECK_JOBS
// (default 4) at a time; each test waits for its own.
const Outcome &Result(std::size_t index) {
    static std::map<std::size_t, std::shared_future<Outcome>> results = [] {
        const char *jobs = std::getenv("PYRANA_CHECK_JOBS");
        const unsigned workers = jobs && std::atoi(jobs) > 0 ? static_cast<unsigned>(std::atoi(jobs)) : 4u;
        const auto selected = std::make_shared<std::vector<std::size_t>>(SelectedCases());
        auto next = std::make_shared<std::atomic<std::size_t>>(0);
        auto promises = std::make_shared<std::vector<std::promise<Outcome>>>(selected->size());
        std::map<std::size_t, std::shared_future<Outcome>> futures;
        for (std::size_t i = 0; i < selected->size(); ++i) futures[(*selected)[i]] = (*promises)[i].get_future().share();
        for (unsigned w = 0; w < workers; ++w)
            std::thread([next, promises, selected] {
                for (std::size_t i; (i = (*next)++) < promises->size();)
                    (*promises)[i].set_value(RunChecker(Arguments(Cases()[(*selected)[i]])));
            }).detach();
        return futures;
    }();
    return results.at(index).get();
}

class FaultyDll : public ::testing::TestWithParam<std::size_t> {};

TEST_P(FaultyDll, ExactlyTheExpectedCheckFails) {
    const Case &c = Cases()[GetParam()];
    const Outcome &o = Result(GetParam());
    ASSERT_TRUE(o.finished) << "the checker hung\n" << o.out << o.err;
    // An exception code (0xC0000005 and the like) is the checker itself going down.
    ASSERT_LT(o.exitCode, 4u) << "the checker itself went down: exit code " << o.exitCode << "\n" << o.out << o.err;
    ASSERT_TRUE(o.json.is_object() && o.json.contains("checks")) << o.out << o.err;
    int ran = 0;
    bool seen = false, failingRequired = false;
    for (const auto &check : o.json["checks"]) {
        const std::string id = check.value("id", ""), verdict = check.value("verdict", ""), value = check.value("value", "");
        const bool required = check.value("required", false);
        if (verdict != "skipped") ++ran;
        if (c.failing && id == c.failing) {
            seen = true;
            failingRequired = required;
            EXPECT_EQ(verdict, "fail") << id;
            for (const char *piece : c.evidence) EXPECT_NE(value.find(piece), std::string::npos) << id << " says: " << value;
        } else if (required) {
            // A check that cannot run without a missing entry point, or a
            // library that does not load, fails with it; nothing else may fail.
            EXPECT_TRUE(verdict != "fail" || value.find("is missing (see loading)") != std::string::npos ||
                        value.find("does not load") != std::string::npos)
                << id << ": " << value;
        }
    }
    EXPECT_TRUE(!c.failing || seen) << "no check named " << c.failing;
    // A fault of a check that is reported, not required, leaves the run's verdict alone.
    EXPECT_EQ(o.exitCode, failingRequired ? 1u : 0u) << o.out;
    EXPECT_GT(ran, 5);
}

INSTANTIATE_TEST_SUITE_P(Libraries, FaultyDll, ::testing::Range<std::size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<std::size_t> &info) { return std::string(Cases()[info.param].name); });

// A library that starts a process of its own (or has one started by a
// process that leaves at once, asking to leave the job): each check still
// passes, and every such process ends with its check.
class FaultyDllHelper : public ::testing::TestWithParam<const char *> {};

TEST_P(FaultyDllHelper, ALibrarysHelperProcessEndsWithTheCheck) {
    const std::string helpers = ScratchFolder() + "helpers";
    const Outcome o = RunChecker({"--only", "loading.capture", "capture.init_close", "capture.frame_size", "--capture", kFaulty + GetParam()},
                                 {{"PYRANA_FAULTY_HELPERS", helpers}});
    ASSERT_TRUE(o.finished) << o.out << o.err;
    EXPECT_EQ(o.exitCode, 0u) << o.out << o.err;
    ASSERT_TRUE(o.json.is_object()) << o.out << o.err;
    for (const auto &check : o.json["checks"]) EXPECT_EQ(check.value("verdict", ""), "pass") << check.value("id", "") << ": " << check.value("value", "");
    std::istringstream pids(Slurp(helpers));
    int count = 0;
    for (long pid; pids >> pid;) {
        ++count;
        const HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
        if (!process) continue;  // gone already
        // Ending a job's processes takes a moment after the job is closed.
        const bool ended = WaitForSingleObject(process, 10000) == WAIT_OBJECT_0;
        EXPECT_TRUE(ended) << "helper process " << pid << " still runs";
        if (!ended) TerminateProcess(process, 1);  // not left behind by the test either
        CloseHandle(process);
    }
    EXPECT_EQ(count, 4) << "LIVESCAN_Init three times in one check, once in the other";
    DeleteFileW(Wide(helpers).c_str());
    RemoveDirectoryW(Wide(Folder(helpers)).c_str());
}

INSTANTIATE_TEST_SUITE_P(Helpers, FaultyDllHelper,
                         ::testing::Values("libfaulty_capture_fork_helper.dll", "libfaulty_capture_setsid_helper.dll"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return std::string(info.index == 0 ? "StartedByTheLibrary" : "StartedByAProcessThatLeft");
                         });

// What a library prints goes to standard error: standard output holds the
// checker's own lines.
TEST(FaultyDllOutput, ALibrarysOutputStaysOutOfTheVerdictLines) {
    const Outcome o = RunChecker({"--only", "loading.capture", "capture.init_close", "--capture", kFaulty + "libfaulty_capture_chatter.dll"});
    ASSERT_TRUE(o.finished);
    EXPECT_EQ(o.exitCode, 0u) << o.out;
    EXPECT_EQ(o.out.find("printed by the library"), std::string::npos) << o.out;
    EXPECT_NE(o.err.find("printed by the library"), std::string::npos) << o.err;
}

}  // namespace

// Without the checker there is nothing to run: the suite says skipped (77).
int main(int argc, char **argv) {
    if (!Exists(kChecker)) {
        std::printf("pyrana-check.exe is not built beside this program (%s): skipped\n", kChecker.c_str());
        return 77;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
