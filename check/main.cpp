// pyrana-check: conformance and performance of a capture/algorithm library
// pair, each check in a child process of its own.
#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>
#endif

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "check/checks.h"
#include "check/options.h"
#include "check/platform.h"
#include "check/report.h"
#include "check/runner.h"
#include "check/text.h"
#include "check/wine_bridge.h"

namespace {

using namespace check;

// Our own algorithm library, beside this program: the yardstick of the
// accuracy group.
std::string ReferenceAlgorithm() {
    const std::string p = ProgramFolderFile(platform::kAlgorithmFile);
    std::error_code ec;
    return !p.empty() && std::filesystem::is_regular_file(PathOf(p), ec) ? p : std::string();
}

bool Selected(const CheckInfo &c, const std::vector<std::string> &only, const Options &options) {
    // Whether each library under test loads is always checked: without it a
    // library that does not load would pass every other check by skipping it.
    if (std::string(c.group) == "loading")
        return ((c.needs & kNeedsCapture) && options.testCapture) || ((c.needs & kNeedsAlgorithm) && options.testAlgorithm) ||
               only.empty();
    if (only.empty()) return true;
    for (const auto &o : only)
        if (o == c.id || o == c.group) return true;
    return false;
}

// The command line in UTF-8. Windows hands main() the ANSI code page's
// bytes, which cannot hold every file name: the wide command line is used.
std::vector<std::string> Arguments(int argc, char **argv) {
    std::vector<std::string> args;
#ifdef _WIN32
    (void)argv;
    int n = 0;
    if (wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &n)) {
        for (int i = 0; i < n; ++i) args.push_back(Narrow(wide[i]));
        LocalFree(wide);
    }
    if (!args.empty() || argc == 0) return args;
#endif
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

int Main(std::vector<std::string> args) {
    platform::OpenStandardStreams();
    Options options;
    options.interactive = platform::IsTerminal(0) && platform::IsTerminal(1);
    std::string error;
    // The version is answered wherever it stands, even next to a mistake.
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--version") {
            std::printf("pyrana-check %s\n", PYRANA_VERSION);
            return 0;
        }
    }
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    bool help = false;
    if (!ParseOptions(static_cast<int>(args.size()), argv.data(), options, error, help)) {
        std::fprintf(stderr, "pyrana-check: %s\n%s", error.c_str(), UsageText());
        return 2;
    }
    if (help) {
        std::fputs(UsageText(), stdout);
        return 0;
    }
    if (!options.runCheck.empty()) return RunChild(options);

    for (const auto &o : options.only) {
        bool known = false;
        for (const CheckInfo &c : AllChecks()) known = known || o == c.id || o == c.group;
        if (!known) {
            std::fprintf(stderr, "pyrana-check: --only: no group or check named %s\n%s", o.c_str(), UsageText());
            return 2;
        }
    }
    if (options.reference.empty()) options.reference = ReferenceAlgorithm();

    // The finger images the algorithm checks share, rendered once.
    bool algorithmChecks = false;
    for (const CheckInfo &c : AllChecks())
        algorithmChecks = algorithmChecks || (Selected(c, options.only, options) && (c.needs & kNeedsAlgorithm) && options.testAlgorithm);
    std::string materialFile;
    if (algorithmChecks) {
        std::string bytes;
        for (const auto &image : material::FingerImages(material::kMaterialFingers, material::kMaterialImpressions))
            bytes.append(reinterpret_cast<const char *>(image.data()), image.size());
        materialFile = platform::TemporaryFile(bytes);
        options.material = materialFile;
    }

    platform::InstallInterruptHandler();
    platform::BecomeSubreaper();
    Run run;
    run.options = options;
    run.started = platform::UtcNow();
    const auto start = std::chrono::steady_clock::now();
    const bool tty = platform::IsTerminal(2);
    std::vector<const CheckInfo *> selected;
    for (const CheckInfo &c : AllChecks())
        if (Selected(c, options.only, options)) selected.push_back(&c);

    const std::string captureName = std::string(platform::kCaptureFile) + " (PyranaDemo's search)";
    const std::string algorithmName = std::string(platform::kAlgorithmFile) + " (PyranaDemo's search)";
    std::printf("pyrana-check: %zu checks; capture library: %s; algorithm library: %s\n", selected.size(),
                !options.testCapture ? "not checked" : options.capture.empty() ? captureName.c_str() : options.capture.c_str(),
                !options.testAlgorithm ? "not checked" : options.algorithm.empty() ? algorithmName.c_str() : options.algorithm.c_str());
    std::fflush(stdout);
    std::string group;
    // A library whose loading took its check's process down (a crash or a
    // hang in its initialisation) would do the same in every later check:
    // those that need it are skipped, the others run without it.
    std::string captureDown, algorithmDown;
    Options childOptions = options;
    for (std::size_t i = 0; i < selected.size(); ++i) {
        const CheckInfo &c = *selected[i];
        if (group != c.group) {
            group = c.group;
            std::printf("%s\n", group.c_str());
            std::fflush(stdout);
        }
        CheckResult r;
        const bool noCapture = (c.needs & kNeedsCapture) && !options.testCapture;
        const bool noAlgorithm = (c.needs & kNeedsAlgorithm) && !options.testAlgorithm;
        const bool downCapture = (c.needs & kNeedsCapture) && !captureDown.empty();
        const bool downAlgorithm = (c.needs & kNeedsAlgorithm) && !algorithmDown.empty();
        if (noCapture || noAlgorithm) {
            r.info = &c;
            r.verdict = Verdict::Skip;
            r.value = noCapture ? "no capture library under test" : "no algorithm library under test";
            r.failure["kind"] = "not under test";
        } else if (downCapture || downAlgorithm) {
            // A required check that cannot run because its library does not
            // load is failed, not passed over: the tool could not use it.
            r.info = &c;
            r.verdict = c.required ? Verdict::Fail : Verdict::Skip;
            r.failure["kind"] = "not loaded";
            r.value = downCapture ? "the capture library does not load: " + captureDown + " (see loading.capture)"
                                  : "the algorithm library does not load: " + algorithmDown + " (see loading.algorithm)";
        } else {
            // One progress line, rewritten in place: it is kept shorter than
            // the terminal is wide (a wrapped line is no longer overwritten by
            // the carriage return, and would repeat on every update), and is
            // written only when what it says changes.
            std::string shown;
            const auto show = [&](const std::string &text) {
                if (!tty || text == shown) return;
                shown = text;
                std::fprintf(stderr, "\r%s\x1b[K", text.substr(0, platform::TerminalWidth()).c_str());
                std::fflush(stderr);
            };
            const auto progress = [&](long done, long total) {
                show("  [" + std::to_string(i + 1) + "/" + std::to_string(selected.size()) + "] " + c.id + " " +
                     std::to_string(done) + "/" + std::to_string(total));
            };
            show("  [" + std::to_string(i + 1) + "/" + std::to_string(selected.size()) + "] " + c.id);
            r = RunInChild(c, childOptions, progress);
            if (tty) std::fprintf(stderr, "\r\x1b[K");
            if (std::string(c.group) == "loading" && r.verdict == Verdict::Fail && !r.failure.empty() && !platform::Interrupted()) {
                if (c.needs & kNeedsCapture) {
                    captureDown = r.value;
                    childOptions.testCapture = false;
                }
                if (c.needs & kNeedsAlgorithm) {
                    algorithmDown = r.value;
                    childOptions.testAlgorithm = false;
                }
            }
        }
        run.results.push_back(r);
        std::printf("%s\n", TerminalLine(r).c_str());
        std::fflush(stdout);
        if (platform::Interrupted()) {
            run.interrupted = true;
            break;
        }
    }
    if (!materialFile.empty()) platform::RemoveFile(materialFile);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.exitCode = ExitCode(run);
    std::printf("%s\n", SummaryLine(run).c_str());
    int code = run.exitCode;
    if (!options.json.empty() && !WriteJson(run, options.json, error)) {
        std::fprintf(stderr, "pyrana-check: %s\n", error.c_str());
        code = code == 0 ? 1 : code;
    }
    if (!options.report.empty()) {
        if (!WriteHtml(run, options.report, error)) {
            std::fprintf(stderr, "pyrana-check: %s\n", error.c_str());
            code = code == 0 ? 1 : code;
        } else {
            std::printf("report: %s\n", options.report.c_str());
        }
    }
    return code;
}

}  // namespace

int main(int argc, char **argv) {
#ifndef _WIN32
    // A pair of Windows DLLs is checked by the Windows checker, under Wine.
    if (const int code = check::CheckDllPairUnderWine(argc, argv); code >= 0) return code;
#endif
    return Main(Arguments(argc, argv));
}
