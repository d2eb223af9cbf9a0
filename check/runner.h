// The parent's side: every check in a child process of its own.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "check/checks.h"
#include "check/options.h"

namespace check {

struct CheckResult {
    const CheckInfo *info = nullptr;
    Verdict verdict = Verdict::Skip;
    QString value;
    QJsonArray evidence;
    QJsonObject data;
    // How the child ended when it did not report: kind "crash", "hang",
    // "time limit", "exit" or "interrupted", with the signal and the call.
    QJsonObject failure;
    double seconds = 0;
};

using ProgressFn = std::function<void(long done, long total)>;

// Forks and executes this program with --run-check; the parent never loads
// the libraries. Returns when the child has ended (or was ended).
CheckResult RunInChild(const CheckInfo &info, const Options &options, const ProgressFn &progress);

// Makes this program the subreaper of every process a check starts: one
// whose parent ends (a daemon-like helper that called setsid()) comes to
// this program instead of init, so it still ends with its check.
void BecomeSubreaper();

// Set by Ctrl-C: the running child is ended and no further check starts.
bool Interrupted();
void InstallInterruptHandler();

}  // namespace check
