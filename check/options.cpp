#include "check/options.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <system_error>

#include "check/format.h"
#include "check/platform.h"
#include "check/text.h"

namespace check {

const char *UsageText() {
    static const std::string text = Format("usage: pyrana-check [--capture LIB] [--algorithm LIB] [--images FOLDER [--dpi N]]\n"
           "                    [--frames N] [--report FILE.html] [--json FILE] [--only GROUP|CHECK...] [--call-limit SECONDS]\n"
           "                    [--interactive]\n"
           "\n"
           "Checks a capture-device library (LIVESCAN_...) and an algorithm library (FP_...) against the\n"
           "contract PyranaDemo relies on. Each check runs in a child process of its own with a time limit;\n"
           "a crash, a hang or a write past a buffer fails that check and the run goes on.\n"
           "\n"
           "  --capture LIB      the capture library file (or a folder holding %1)\n"
           "  --algorithm LIB    the algorithm library file (or a folder holding %2)\n"
           "                     with neither, both are found as PyranaDemo finds them; with one, only\n"
           "                     that library is checked\n"
           "  --images FOLDER    fingerprint images <finger>_<impression>.pgm for the accuracy group\n"
           "                     (default: fingers of the simulated scanner)\n"
           "  --dpi N            the images' resolution (default 500); they are resampled to 500 dpi\n"
           "  --frames N         frames captured for frame rate and latency (default 250)\n"
           "  --report FILE      write a self-contained HTML report\n"
           "  --json FILE        write every result as JSON\n"
           "  --only NAME...     run only these groups (loading, capture, algorithm, threads, accuracy)\n"
           "                     or checks (e.g. capture.frame_size)\n"
           "  --call-limit S     a library call that takes longer than S seconds is a hang (default 10)\n"
           "  --interactive      ask for a finger on the scanner (default when run on a terminal)\n"
           "  --version          print the program's version (pyrana-check VERSION) and exit\n"
           "\n"
           "Exit code: 0 every required check passed, 1 a required check failed, 2 bad arguments,\n"
           "3 interrupted (the report holds what ran).\n",
                                           platform::kCaptureFile, platform::kAlgorithmFile);
    return text.c_str();
}

namespace {

namespace fs = std::filesystem;

// A library given on the command line is loaded by its absolute path, so no
// search path (and never the working directory) is involved.
bool ResolveLibrary(const std::string &given, const char *fileName, std::string &out, std::string &error) {
    std::error_code ec;
    fs::path p = fs::absolute(PathOf(given), ec);
    if (ec) {
        error = "cannot resolve " + given;
        return false;
    }
    if (fs::is_directory(p, ec)) p /= fileName;
    if (!fs::is_regular_file(p, ec)) {
        error = "no library file at " + Utf8Of(p);
        return false;
    }
    out = Utf8Of(p.lexically_normal());
    return true;
}

// The accuracy group needs genuine and impostor pairs: two images of one
// finger and an image of another, named <finger>_<impression>.pgm.
bool EnoughImages(const std::string &folder, std::string &error) {
    std::map<std::string, int> perFinger;
    int images = 0;
    std::error_code ec;
    for (fs::directory_iterator it(PathOf(folder), ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path &p = it->path();
        const std::string stem = Utf8Of(p.stem());
        const auto underscore = stem.find('_');
        if (p.extension() != ".pgm" || underscore == 0 || underscore == std::string::npos) continue;
        ++perFinger[stem.substr(0, underscore)];
        ++images;
    }
    if (ec) {
        error = "--images: cannot read " + folder + ": " + ec.message();
        return false;
    }
    bool pair = false;
    for (const auto &[finger, count] : perFinger) pair = pair || count >= 2;
    if (images < 4 || perFinger.size() < 2 || !pair) {
        error = "--images: " + folder + " holds " + std::to_string(images) + " images named <finger>_<impression>.pgm of " +
                std::to_string(perFinger.size()) +
                " fingers; the accuracy group needs at least 4, of 2 or more fingers, one of them with 2 impressions";
        return false;
    }
    return true;
}

bool ParseNumber(const std::string &text, double low, double high, double &value) {
    char *end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == 0 && value >= low && value <= high;
}

}  // namespace

bool ParseOptions(int argc, char **argv, Options &o, std::string &error, bool &help) {
    help = false;
    bool captureGiven = false, algorithmGiven = false, interactiveGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&](std::string &out) {
            if (i + 1 >= argc || std::string(argv[i + 1]).rfind("--", 0) == 0) {
                error = a + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            help = true;
            return true;
        } else if (a == "--capture") {
            if (!value(v) || !ResolveLibrary(v, platform::kCaptureFile, o.capture, error)) return false;
            captureGiven = true;
        } else if (a == "--algorithm") {
            if (!value(v) || !ResolveLibrary(v, platform::kAlgorithmFile, o.algorithm, error)) return false;
            algorithmGiven = true;
        } else if (a == "--images") {
            if (!value(v)) return false;
            std::error_code ec;
            if (!fs::is_directory(PathOf(v), ec)) {
                error = "--images: no folder at " + v;
                return false;
            }
            o.images = Utf8Of(fs::absolute(PathOf(v), ec));
            if (!EnoughImages(o.images, error)) return false;
        } else if (a == "--dpi") {
            double n = 0;
            if (!value(v)) return false;
            if (!ParseNumber(v, 100, 2000, n) || n != static_cast<int>(n)) {
                error = "--dpi takes the images' resolution, 100 to 2000";
                return false;
            }
            o.dpi = static_cast<int>(n);
        } else if (a == "--frames") {
            double n = 0;
            if (!value(v)) return false;
            if (!ParseNumber(v, 10, 100000, n) || n != static_cast<int>(n)) {
                error = "--frames takes a whole number from 10 to 100000";
                return false;
            }
            o.frames = static_cast<int>(n);
        } else if (a == "--call-limit") {
            if (!value(v)) return false;
            if (!ParseNumber(v, 0.1, 3600, o.callLimitSeconds)) {
                error = "--call-limit takes seconds from 0.1 to 3600";
                return false;
            }
        } else if (a == "--report") {
            if (!value(o.report)) return false;
        } else if (a == "--json") {
            if (!value(o.json)) return false;
        } else if (a == "--only") {
            while (i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0) o.only.push_back(argv[++i]);
            if (o.only.empty()) {
                error = "--only needs at least one group or check";
                return false;
            }
        } else if (a == "--interactive") {
            o.interactive = true;
            interactiveGiven = true;
        } else if (a == "--batch") {
            o.interactive = false;
            interactiveGiven = true;
        } else if (a == "--run-check") {
            if (!value(o.runCheck)) return false;
        } else if (a == "--trace-fd") {
            double fd = 0;
            if (!value(v) || !ParseNumber(v, 0, 2147483647.0, fd)) {
                error = "--trace-fd takes a descriptor";
                return false;
            }
            o.traceFd = static_cast<int>(fd);
        } else if (a == "--material") {
            if (!value(o.material)) return false;
        } else if (a == "--reference") {
            if (!value(o.reference)) return false;
        } else if (a == "--capture-only") {
            o.testAlgorithm = false;
        } else if (a == "--algorithm-only") {
            o.testCapture = false;
        } else {
            error = "unknown argument " + a;
            return false;
        }
    }
    // One library given: only that one is checked.
    if (captureGiven != algorithmGiven) {
        o.testCapture = captureGiven;
        o.testAlgorithm = algorithmGiven;
    }
    (void)interactiveGiven;
    return true;
}

std::vector<std::string> ChildArguments(const Options &o) {
    std::vector<std::string> args;
    if (!o.capture.empty()) args.insert(args.end(), {"--capture", o.capture});
    if (!o.algorithm.empty()) args.insert(args.end(), {"--algorithm", o.algorithm});
    if (!o.testCapture) args.push_back("--algorithm-only");
    if (!o.testAlgorithm) args.push_back("--capture-only");
    if (!o.images.empty()) args.insert(args.end(), {"--images", o.images, "--dpi", std::to_string(o.dpi)});
    args.insert(args.end(), {"--frames", std::to_string(o.frames)});
    args.push_back(o.interactive ? "--interactive" : "--batch");
    if (!o.reference.empty()) args.insert(args.end(), {"--reference", o.reference});
    if (!o.material.empty()) args.insert(args.end(), {"--material", o.material});
    return args;
}

}  // namespace check
