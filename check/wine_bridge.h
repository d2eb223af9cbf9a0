// From Linux, a pair of Windows DLLs is checked by the Windows checker built
// for their machine type, run under Wine: the same options, every file name
// turned into the Windows name Wine gives it, and the checker's verdict
// lines, JSON, report and exit code as its own.
#pragma once

#include <string>
#include <vector>

#include "check/binary_kind.h"

namespace check {

// The Windows name of a Linux file: Wine's drive Z: is the root folder.
// (Written out rather than asked of winepath: that would start Wine once
// more, and a check from Linux should cost little more than on Windows.)
std::string WindowsPath(const std::string &linuxPath);

// The user's arguments (without the program) for the Windows checker:
// the values of --capture, --algorithm, --images, --report and --json
// made absolute and turned into Windows names; the rest as they are.
std::vector<std::string> WindowsArguments(const std::vector<std::string> &args);

// The Windows checker for `runner`, installed in this program's folder
// under windows-x64/ or windows-x86/; empty with `error` when it is missing.
std::string WindowsChecker(PairPlan::Runner runner, const std::string &programFolder, std::string &error);

// Runs it under `wine`; returns its exit code (2, with `error`, when it
// could not be started).
int RunUnderWine(const std::string &wine, const std::string &checker, const std::vector<std::string> &args, std::string &error);

}  // namespace check
