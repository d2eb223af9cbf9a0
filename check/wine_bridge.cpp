#include "check/wine_bridge.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

extern char **environ;

namespace check {

std::string WindowsPath(const std::string &linuxPath) {
    std::error_code ec;
    std::string p = std::filesystem::absolute(linuxPath, ec).lexically_normal().string();
    if (ec) p = linuxPath;
    for (char &c : p)
        if (c == '/') c = '\\';
    return "Z:" + p;
}

std::vector<std::string> WindowsArguments(const std::vector<std::string> &args) {
    static const char *const kPathOptions[] = {"--capture", "--algorithm", "--images", "--report", "--json"};
    std::vector<std::string> out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        out.push_back(args[i]);
        for (const char *option : kPathOptions) {
            if (args[i] == option && i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
                out.push_back(WindowsPath(args[++i]));
                break;
            }
        }
    }
    return out;
}

std::string WindowsChecker(PairPlan::Runner runner, const std::string &folder, std::string &error) {
    const char *sub = runner == PairPlan::WindowsX86 ? "windows-x86" : "windows-x64";
    std::error_code ec;
    for (const std::filesystem::path &exe : {std::filesystem::path(folder) / sub / "pyrana-check.exe",
                                            std::filesystem::path(folder) / sub / "bin" / "pyrana-check.exe"})
        if (std::filesystem::is_regular_file(exe, ec)) return exe.string();
    error = std::string("the Windows checker for ") + (runner == PairPlan::WindowsX86 ? "x86" : "x64") + " DLLs is not installed (" +
            (std::filesystem::path(folder) / sub / "pyrana-check.exe").string() + ")";
    return {};
}

std::string LocateWindowsChecker(PairPlan::Runner runner, const std::string &programFolder, const std::string &overrideFolder,
                                 std::string &error) {
    if (!overrideFolder.empty()) {
        const std::string exe = WindowsChecker(runner, overrideFolder, error);
        if (exe.empty()) error += "; PYRANA_CHECK_WINDOWS names " + overrideFolder;
        return exe;
    }
    std::string exe = WindowsChecker(runner, programFolder, error);
    std::error_code ec;
    const std::filesystem::path buildFolder = std::filesystem::path(programFolder).parent_path();
    if (exe.empty() && std::filesystem::path(programFolder).filename() == "bin" &&
        std::filesystem::is_regular_file(buildFolder / "CMakeCache.txt", ec)) {
        std::string second;
        exe = WindowsChecker(runner, buildFolder.parent_path().string(), second);
        if (exe.empty()) error += ", nor built in " + buildFolder.parent_path().string() + " (cmake --preset " +
                                  (runner == PairPlan::WindowsX86 ? "windows-x86" : "windows-x64") + ")";
    }
    if (!exe.empty()) error.clear();
    return exe;
}

void GivenLibraries(const std::vector<std::string> &args, std::string &capture, std::string &algorithm) {
    capture.clear();
    algorithm.clear();
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i + 1].rfind("--", 0) == 0) continue;
        if (args[i] == "--capture") capture = args[++i];
        else if (args[i] == "--algorithm") algorithm = args[++i];
    }
}

namespace {

// Writes all of `bytes` to `fd`; a reader that has gone takes nothing more.
void WriteAll(int fd, const char *bytes, std::size_t n) {
    while (n > 0) {
        const ssize_t w = write(fd, bytes, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        bytes += w;
        n -= static_cast<std::size_t>(w);
    }
}

// Copies the child's output (`out` to 1, `err` to 2; -1: not piped) as it
// comes, each CR LF as LF, until both are closed. A lone CR (a progress
// line rewritten) stays.
void CopyWithoutCarriageReturns(int out, int err) {
    struct Stream {
        int from, to;
        bool carriageReturn = false;
    } streams[2] = {{out, 1}, {err, 2}};
    for (;;) {
        pollfd fds[2];
        nfds_t n = 0;
        Stream *which[2];
        for (Stream &st : streams)
            if (st.from >= 0) {
                fds[n] = {st.from, POLLIN, 0};
                which[n++] = &st;
            }
        if (n == 0) return;
        if (poll(fds, n, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (nfds_t i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            Stream &st = *which[i];
            char in[4096], text[4096 + 1];
            const ssize_t got = read(st.from, in, sizeof in);
            if (got < 0 && errno == EINTR) continue;
            std::size_t length = 0;
            if (got <= 0) {
                if (st.carriageReturn) WriteAll(st.to, "\r", 1);
                st.from = -1;  // closed by the caller
                continue;
            }
            for (ssize_t k = 0; k < got; ++k) {
                if (st.carriageReturn && in[k] != '\n') text[length++] = '\r';
                st.carriageReturn = in[k] == '\r';
                if (!st.carriageReturn) text[length++] = in[k];
            }
            WriteAll(st.to, text, length);
        }
    }
}

}  // namespace

int RunUnderWine(const std::string &wine, const std::string &checker, const std::vector<std::string> &args, std::string &error) {
    std::vector<std::string> argv{wine, checker};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char *> cargv;
    for (auto &a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    // Wine's own diagnostics off and no offer to download Mono or Gecko,
    // unless the user asked otherwise.
    std::vector<std::string> env;
    bool debug = false, overrides = false;
    for (char **e = environ; *e; ++e) {
        env.emplace_back(*e);
        debug |= std::strncmp(*e, "WINEDEBUG=", 10) == 0;
        overrides |= std::strncmp(*e, "WINEDLLOVERRIDES=", 17) == 0;
    }
    if (!debug) env.emplace_back("WINEDEBUG=-all");
    if (!overrides) env.emplace_back("WINEDLLOVERRIDES=mscoree,mshtml=");
    std::vector<char *> cenv;
    for (auto &e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    // Ctrl+C reaches the Windows checker too (one process group): it ends
    // its run and writes what ran, and its exit code (3) is the one to pass
    // on, so this side waits for it instead of going first.
    struct sigaction ignore {}, oldInt {}, oldTerm {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGTERM, &ignore, &oldTerm);
    // Text the Windows checker writes to a pipe or a file ends its lines with
    // CR LF (the C runtime's text mode); read here by a script, its lines end
    // as a native check's do. A terminal gets it as it is, so the checker
    // still sees a terminal (its progress line, --interactive).
    struct sigaction oldPipe {};
    sigaction(SIGPIPE, &ignore, &oldPipe);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int readEnd[3] = {-1, -1, -1}, pipeWrite[2] = {-1, -1};
    for (int fd = 1; fd <= 2; ++fd) {
        int p[2];
        // (A closed stream stays closed: the child opens its own.)
        if (fcntl(fd, F_GETFD) < 0 || isatty(fd) || pipe2(p, O_CLOEXEC) != 0) continue;
        readEnd[fd] = p[0];
        posix_spawn_file_actions_adddup2(&actions, p[1], fd);
        posix_spawn_file_actions_addclose(&actions, p[1]);
        pipeWrite[fd - 1] = p[1];  // closed here once the child has its copy
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, wine.c_str(), &actions, &attr, cargv.data(), cenv.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    for (int &w : pipeWrite)
        if (w >= 0) close(w);
    if (rc == 0) CopyWithoutCarriageReturns(readEnd[1], readEnd[2]);
    for (int fd = 1; fd <= 2; ++fd)
        if (readEnd[fd] >= 0) close(readEnd[fd]);
    int status = 0;
    if (rc == 0)
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    sigaction(SIGPIPE, &oldPipe, nullptr);
    if (rc != 0) {
        error = "cannot start " + wine + ": " + std::strerror(rc);
        return 2;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    error = wine + " ended by signal " + std::to_string(WTERMSIG(status));
    return 3;
}

namespace {

std::string ProgramFolder() {
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    buffer[n] = 0;
    return std::filesystem::path(buffer).parent_path().string();
}

}  // namespace

int CheckDllPairUnderWine(int argc, char **argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Help, the version and a check's own child are this program's to answer.
    for (const std::string &a : args)
        if (a == "--help" || a == "-h" || a == "--version" || a == "--run-check") return -1;
    std::string capture, algorithm;
    GivenLibraries(args, capture, algorithm);
    // A folder stands for the library in it: the shared object when there
    // is one, else the DLL (the Windows checker takes the folder as it is).
    const auto inFolder = [](std::string &given, const char *so, const char *dll) {
        std::error_code ec;
        if (!given.empty() && std::filesystem::is_directory(given, ec) &&
            !std::filesystem::exists(std::filesystem::path(given) / so, ec) &&
            std::filesystem::is_regular_file(std::filesystem::path(given) / dll, ec))
            given = (std::filesystem::path(given) / dll).string();
    };
    inFolder(capture, "libID_FprCap.so", "ID_FprCap.dll");
    inFolder(algorithm, "libID_Fpr.so", "ID_Fpr.dll");
    const PairPlan plan = PlanPair(capture, algorithm);
    if (plan.runner == PairPlan::Native) return -1;
    std::string error;
    std::string wine, checker;
    if (plan.runner != PairPlan::Refused) {
        const char *path = std::getenv("PATH");
        wine = FindWine(plan.runner, path ? path : "", error);
    }
    if (!wine.empty()) {
        const char *override = std::getenv("PYRANA_CHECK_WINDOWS");
        checker = LocateWindowsChecker(plan.runner, ProgramFolder(), override ? override : "", error);
    }
    if (plan.runner == PairPlan::Refused || checker.empty()) {
        std::fprintf(stderr, "pyrana-check: %s\n", plan.runner == PairPlan::Refused ? plan.error.c_str() : error.c_str());
        return 2;
    }
    std::fflush(stdout);
    error.clear();
    const int code = RunUnderWine(wine, checker, WindowsArguments(args), error);
    if (!error.empty()) std::fprintf(stderr, "pyrana-check: %s\n", error.c_str());
    return code;
}

}  // namespace check
