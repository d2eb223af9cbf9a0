// pyrana-check on Linux given Windows DLLs: the run is handed to the Windows
// checker of the DLLs' machine type under Wine, with the file names turned
// into Windows names and the exit code passed on; a pair no one process can
// load, or a missing checker, is refused with exit code 2 before anything
// starts. Wine here is a stand-in that records how it was called (the real
// one runs in the Windows build's tests, tests/check/windows).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int exitCode = -1;
    std::string err;
    std::string out;
    std::string wineArgs;  // what the stand-in Wine was given, one a line; empty: not started
};

std::string Slurp(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void Write(const fs::path &p, const std::string &bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// The first bytes of a DLL for `machine`: enough for the checker to tell its kind.
std::string PeHead(unsigned machine) {
    std::string b(0x40 + 24, '\0');
    b[0] = 'M', b[1] = 'Z', b[0x3C] = 0x40;
    b[0x40] = 'P', b[0x41] = 'E';
    b[0x44] = static_cast<char>(machine & 0xFF), b[0x45] = static_cast<char>(machine >> 8);
    return b;
}

class WineForwarding : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("pyrana_wine_forwarding_" + std::to_string(getpid()));
        fs::remove_all(dir);
        // A stand-in Wine on PATH: records its arguments and WINEDEBUG,
        // writes lines as a Windows program does (CR LF; a progress line
        // rewritten with a lone CR), and exits 1, as a checker run with a
        // failed check.
        Write(dir / "bin" / "wine", "#!/bin/sh\nprintf '%s\\n' \"$@\" \"$WINEDEBUG\" > '" + (dir / "wine-args").string() +
                                        "'\nprintf '  FAIL  x\\r\\n50%%\\rdone\\r\\n'\nprintf 'why\\r\\n' >&2\nexit 1\n");
        fs::permissions(dir / "bin" / "wine", fs::perms::owner_all);
        Write(dir / "windows" / "windows-x64" / "pyrana-check.exe", "stand-in");
        Write(dir / "windows" / "windows-x86" / "bin" / "pyrana-check.exe", "stand-in");
        Write(dir / "cap64.dll", PeHead(0x8664));
        Write(dir / "alg64.dll", PeHead(0x8664));
        Write(dir / "alg86.dll", PeHead(0x14c));
        Write(dir / "vendor" / "ID_FprCap.dll", PeHead(0x8664));
    }
    void TearDown() override { fs::remove_all(dir); }

    Outcome Run(const std::vector<std::string> &args, const std::string &windowsFolder) {
        std::vector<std::string> argv{PYRANA_CHECK_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char *> cargv;
        for (auto &a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        std::vector<std::string> env{"PATH=" + (dir / "bin").string() + ":/usr/bin:/bin",
                                     "PYRANA_CHECK_WINDOWS=" + windowsFolder};
        for (char **e = environ; *e; ++e)
            if (std::string(*e).rfind("PATH=", 0) != 0 && std::string(*e).rfind("PYRANA_CHECK_WINDOWS=", 0) != 0) env.emplace_back(*e);
        std::vector<char *> cenv;
        for (auto &e : env) cenv.push_back(e.data());
        cenv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string outFile = (dir / "stdout").string();
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const std::string errFile = (dir / "stderr").string();
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        fs::remove(dir / "wine-args");
        pid_t pid = 0;
        Outcome o;
        const int rc = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return o;
        int status = 0;
        waitpid(pid, &status, 0);
        o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        o.err = Slurp(dir / "stderr");
        o.out = Slurp(dir / "stdout");
        if (fs::exists(dir / "wine-args")) o.wineArgs = Slurp(dir / "wine-args");
        return o;
    }

    fs::path dir;
};

bool ThirtyTwoBitWine() {
    return fs::exists("/usr/lib/wine/wine") || fs::exists("/usr/lib/i386-linux-gnu/wine/i386-windows/ntdll.dll") ||
           fs::exists("/usr/lib/i386-linux-gnu/wine/ntdll.dll.so");
}

TEST_F(WineForwarding, AnX64PairRunsTheX64CheckerWithWindowsNamesAndItsExitCode) {
    const Outcome o = Run({"--capture", (dir / "cap64.dll").string(), "--algorithm", (dir / "alg64.dll").string(), "--only",
                           "loading", "--json", (dir / "out.json").string(), "--batch"},
                          (dir / "windows").string());
    EXPECT_EQ(o.exitCode, 1) << o.err;
    const std::string z = "Z:" + dir.string();
    std::string windowsDir = z;
    for (char &c : windowsDir)
        if (c == '/') c = '\\';
    EXPECT_EQ(o.wineArgs, (dir / "windows" / "windows-x64" / "pyrana-check.exe").string() + "\n--capture\n" + windowsDir +
                              "\\cap64.dll\n--algorithm\n" + windowsDir + "\\alg64.dll\n--only\nloading\n--json\n" + windowsDir +
                              "\\out.json\n--batch\n-all\n");
    // Read from a file or a pipe, its lines end as a native check's do.
    EXPECT_EQ(o.out, "  FAIL  x\n50%\rdone\n");
    EXPECT_EQ(o.err, "why\n");
}

// A folder holding the DLL stands for it, and is handed on as a folder.
TEST_F(WineForwarding, AFolderHoldingTheDllIsCheckedAsThatDll) {
    const Outcome o = Run({"--capture", (dir / "vendor").string()}, (dir / "windows").string());
    EXPECT_EQ(o.exitCode, 1) << o.err;
    std::string windowsDir = "Z:" + (dir / "vendor").string();
    for (char &c : windowsDir)
        if (c == '/') c = '\\';
    EXPECT_EQ(o.wineArgs, (dir / "windows" / "windows-x64" / "pyrana-check.exe").string() + "\n--capture\n" + windowsDir + "\n-all\n");
}

TEST_F(WineForwarding, OneX86LibraryRunsTheX86CheckerOrNamesThe32BitWinePackage) {
    const Outcome o = Run({"--algorithm", (dir / "alg86.dll").string()}, (dir / "windows").string());
    if (ThirtyTwoBitWine()) {
        EXPECT_EQ(o.exitCode, 1) << o.err;
        EXPECT_EQ(o.wineArgs.substr(0, o.wineArgs.find('\n')), (dir / "windows" / "windows-x86" / "bin" / "pyrana-check.exe").string());
    } else {
        EXPECT_EQ(o.exitCode, 2);
        EXPECT_NE(o.err.find("wine32:i386"), std::string::npos) << o.err;
        EXPECT_EQ(o.wineArgs, "");
    }
}

struct RefusedCase {
    const char *name;
    const char *capture, *algorithm;  // under the test's folder; "so": our shared object
    const char *says;
};
void PrintTo(const RefusedCase &c, std::ostream *os) { *os << c.name; }
class WineRefused : public WineForwarding, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(WineRefused, IsRefusedWithExitCode2AndNothingStarted) {
    const RefusedCase &c = GetParam();
    const auto file = [&](const char *name) {
        return std::string(name) == "so" ? std::string(PYRANA_BIN_DIR) + "/libID_Fpr.so" : (dir / name).string();
    };
    // The missing-checker case points PYRANA_CHECK_WINDOWS at an empty folder.
    const Outcome o = Run({"--capture", file(c.capture), "--algorithm", file(c.algorithm)},
                          (dir / (std::string(c.name) == "CheckerMissing" ? "empty" : "windows")).string());
    EXPECT_EQ(o.exitCode, 2) << o.err;
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    EXPECT_EQ(o.wineArgs, "");
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, WineRefused,
    ::testing::Values(RefusedCase{"SharedObjectBesideADll", "cap64.dll", "so", "one process cannot load both"},
                      RefusedCase{"X64BesideX86", "cap64.dll", "alg86.dll", "one process cannot load both"},
                      RefusedCase{"CheckerMissing", "cap64.dll", "alg64.dll",
                                  "the Windows checker for x64 DLLs is not installed"}),
    [](const ::testing::TestParamInfo<RefusedCase> &info) { return std::string(info.param.name); });

// Shared objects, and the questions the program answers itself, never start Wine.
TEST_F(WineForwarding, SharedObjectsAndHelpStayNative) {
    Outcome o = Run({"--capture", std::string(PYRANA_BIN_DIR) + "/libID_FprCap.so", "--only", "loading", "--batch"},
                    (dir / "windows").string());
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.wineArgs, "");
    o = Run({"--capture", (dir / "cap64.dll").string(), "--help"}, (dir / "windows").string());
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.wineArgs, "");
}

}  // namespace
