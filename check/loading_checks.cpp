// Loading: does each library load, which entry points resolve.
#include "check/groups.h"

namespace check {
namespace {

const char *CallingConvention() {
#if defined(_WIN64)
    return "Microsoft x64 (the only convention of 64-bit Windows)";
#elif defined(_WIN32)
    return "__stdcall (32-bit Windows: the callee removes its arguments), names exported undecorated";
#elif defined(__x86_64__)
    return "x86-64 System V (the platform's default; __stdcall applies to 32-bit Windows only)";
#elif defined(__aarch64__)
    return "AArch64 procedure call standard (the platform's default)";
#elif defined(__i386__)
    return "i386 cdecl (the platform's default; __stdcall applies to 32-bit Windows only)";
#else
    return "the platform's default";
#endif
}

template <typename Lib>
void Report(Context &c, Lib &lib, const std::string &file, const std::vector<std::pair<const char *, bool>> &entries,
            const char *what) {
    c.data["calling_convention"] = CallingConvention();
    if (!Load(lib, file)) {
        c.data["error"] = lib.error;
        c.Fail(Format("the %1 library does not load: %2", what, lib.error));
        return;
    }
    c.data["path"] = lib.path;
    c.Note("file: " + lib.path);
    c.Note(Format("calling convention: %1", CallingConvention()));
    std::vector<std::string> missing, resolved;
    for (const auto &[name, present] : entries) (present ? resolved : missing).push_back(name);
    c.data["resolved"] = resolved;
    c.data["missing"] = missing;
    if (!missing.empty()) c.Fail(Format("%1 of %2 entry points; missing: %3", resolved.size(), entries.size(), Join(missing, ", ")));
    c.Decide(Format("%1 of %2 entry points", resolved.size(), entries.size()));
}

void LoadCapture(Context &c) {
    CaptureLib lib;
    std::vector<std::pair<const char *, bool>> entries;
    if (Load(lib, c.options.capture)) {
#define PYRANA_LIST(name) entries.emplace_back(#name, lib.name != nullptr);
        PYRANA_CAPTURE_ENTRIES(PYRANA_LIST)
    }
    CaptureLib fresh;
    Report(c, fresh, c.options.capture, entries, "capture");
}

void LoadAlgorithm(Context &c) {
    AlgorithmLib lib;
    std::vector<std::pair<const char *, bool>> entries;
    if (Load(lib, c.options.algorithm)) {
        PYRANA_ALGORITHM_ENTRIES(PYRANA_LIST)
#undef PYRANA_LIST
    }
    AlgorithmLib fresh;
    Report(c, fresh, c.options.algorithm, entries, "algorithm");
}

}  // namespace

const std::vector<CheckInfo> &LoadingChecks() {
    static const std::vector<CheckInfo> checks{
        {"loading.capture", "loading", "the capture library loads and exports its 20 entry points",
         "the tool binds LIVESCAN_Init ... LIVESCAN_SetBufferEmpty by name", true, kNeedsCapture, LoadCapture, 30},
        {"loading.algorithm", "loading", "the algorithm library loads and exports its 11 entry points",
         "the tool binds FP_GetVersion ... FP_End by name", true, kNeedsAlgorithm, LoadAlgorithm, 30},
    };
    return checks;
}

}  // namespace check
