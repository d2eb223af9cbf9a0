#include "check/wine_bridge.h"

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
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, wine.c_str(), nullptr, &attr, cargv.data(), cenv.data());
    posix_spawnattr_destroy(&attr);
    int status = 0;
    if (rc == 0)
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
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
    const int code = RunUnderWine(wine, checker, WindowsArguments(args), error);
    if (!error.empty()) std::fprintf(stderr, "pyrana-check: %s\n", error.c_str());
    return code;
}

}  // namespace check
