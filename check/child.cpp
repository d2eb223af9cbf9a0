// The child's side: load what the check needs, run it, send the result.
#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "check/checks.h"
#include "check/trace.h"

namespace check {

const char *VerdictName(Verdict v) {
    switch (v) {
    case Verdict::Pass: return "pass";
    case Verdict::Fail: return "fail";
    case Verdict::Skip: return "skipped";
    }
    return "?";
}

const CheckInfo *FindCheck(const std::string &id) {
    for (const CheckInfo &c : AllChecks())
        if (id == c.id) return &c;
    return nullptr;
}

int RunChild(const Options &options) {
    trace::Open(options.traceFd);
    trace::InstallCrashHandler();
    trace::Slot();  // the check's own thread is slot 0
    material::UseMaterialFile(options.material);
    const CheckInfo *info = FindCheck(options.runCheck);
    if (info == nullptr) {
        std::fprintf(stderr, "pyrana-check: no check named %s\n", options.runCheck.c_str());
        return 2;
    }
    Context context(options);
    CaptureLib capture;
    AlgorithmLib algorithm;
    const bool needCapture = (info->needs & kNeedsCapture) && options.testCapture;
    const bool needAlgorithm = (info->needs & kNeedsAlgorithm) && options.testAlgorithm;
    const bool useCapture = (info->needs & kUsesCapture) && options.testCapture;
    const bool useAlgorithm = (info->needs & kUsesAlgorithm) && options.testAlgorithm;
    // The loading checks load the libraries themselves: not loading is their finding.
    const bool loading = std::string(info->group) == "loading";
    try {
        if (loading) {
            if (needCapture) context.capture = &capture;
            if (needAlgorithm) context.algorithm = &algorithm;
        } else {
            // A library the check cannot do without skips it when it does not
            // load; one it only uses as well is left out.
            if (needCapture || useCapture) {
                if (Load(capture, options.capture)) context.capture = &capture;
                else if (needCapture) context.Skip("the capture library does not load: " + capture.error);
                if (needCapture && !context.capture && info->required) context.verdict = Verdict::Fail;
                else if (!context.capture && !needCapture) context.Note("the capture library does not load: checked without it");
            }
            if ((needAlgorithm || useAlgorithm) && context.verdict == Verdict::Pass) {
                if (Load(algorithm, options.algorithm)) context.algorithm = &algorithm;
                else if (needAlgorithm) context.Skip("the algorithm library does not load: " + algorithm.error);
                if (needAlgorithm && !context.algorithm && info->required) context.verdict = Verdict::Fail;
                else if (!context.algorithm && !needAlgorithm) context.Note("the algorithm library does not load: checked without it");
            }
        }
        if (context.verdict == Verdict::Pass) info->run(context);
    } catch (const MissingEntry &missing) {
        // The tool binds every entry point by name and calls the ones it
        // uses unchecked: a required check that needs a missing one fails.
        const std::string why = Format("entry point %1 is missing (see loading)", missing.what());
        if (info->required) context.Fail(why);
        else context.Skip(why);
    } catch (const EntryThrew &thrown) {
        context.Fail(thrown.what());
    } catch (const std::exception &e) {
        context.Fail(Format("check stopped: %1", e.what()));
    }
    Json result;
    result["verdict"] = VerdictName(context.verdict);
    result["value"] = context.value;
    result["evidence"] = context.evidence;
    result["data"] = context.data;
    trace::Result(JsonText(result));
    // Straight out: a vendor library's destructors, and leak reports about
    // what it kept, are no part of the check's verdict.
    std::fflush(stdout);
    std::fflush(stderr);
#ifdef _WIN32
    // Not even the libraries' DllMain on the way out: the verdict is sent.
    TerminateProcess(GetCurrentProcess(), 0);
#endif
    std::_Exit(0);
}

}  // namespace check
