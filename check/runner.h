// The parent's side: every check in a child process of its own.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "check/checks.h"
#include "check/json.h"
#include "check/options.h"

namespace check {

struct CheckResult {
    const CheckInfo *info = nullptr;
    Verdict verdict = Verdict::Skip;
    std::string value;
    Json evidence = Json::array();
    Json data = Json::object();
    // How the child ended when it did not report: kind "crash", "hang",
    // "time limit", "exit" or "interrupted", with the signal and the call.
    Json failure = Json::object();
    double seconds = 0;
};

using ProgressFn = std::function<void(long done, long total)>;

// Starts this program again with --run-check (once per check: every call
// of the check is made in that one process); the parent never loads the
// libraries. Returns when the child has ended (or was ended).
CheckResult RunInChild(const CheckInfo &info, const Options &options, const ProgressFn &progress);

}  // namespace check
