#include "check/wine_bridge.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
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

std::string WindowsChecker(PairPlan::Runner runner, const std::string &programFolder, std::string &error) {
    const char *sub = runner == PairPlan::WindowsX86 ? "windows-x86" : "windows-x64";
    const std::filesystem::path exe = std::filesystem::path(programFolder) / sub / "pyrana-check.exe";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(exe, ec)) {
        error = std::string("the Windows checker for ") + (runner == PairPlan::WindowsX86 ? "x86" : "x64") +
                " DLLs is not installed (" + exe.string() + ")";
        return {};
    }
    return exe.string();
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
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, wine.c_str(), nullptr, nullptr, cargv.data(), cenv.data());
    if (rc != 0) {
        error = "cannot start " + wine + ": " + std::strerror(rc);
        return 2;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    error = wine + " ended by signal " + std::to_string(WTERMSIG(status));
    return 3;
}

}  // namespace check
