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

// The Windows checker for `runner` in `folder`: windows-x64/pyrana-check.exe
// or windows-x86/pyrana-check.exe (as installed), or the same under bin/
// (a preset's build folder, build/windows-x64/bin/); empty with `error`
// when it is missing.
std::string WindowsChecker(PairPlan::Runner runner, const std::string &folder, std::string &error);

// Where this program finds the Windows checkers, and nowhere else (never the
// working directory):
//  - `overrideFolder` (PYRANA_CHECK_WINDOWS) when it is set, alone;
//  - else this program's folder (the package's
//    /usr/lib/<triplet>/pyranademo/windows-x64/pyrana-check.exe);
//  - else, when this program runs from a build tree (its folder is bin/ of
//    a folder holding CMakeCache.txt), the sibling presets' build folders
//    (build/dev/bin/pyrana-check finds build/windows-x64/bin/pyrana-check.exe).
std::string LocateWindowsChecker(PairPlan::Runner runner, const std::string &programFolder, const std::string &overrideFolder,
                                 std::string &error);

// The command line's --capture and --algorithm values (empty when not given).
void GivenLibraries(const std::vector<std::string> &args, std::string &capture, std::string &algorithm);

// The whole run from Linux, when the pair is a pair of Windows DLLs: the
// Windows checker's run under Wine, with its exit code; a pair no process
// can load, or no Wine or checker to run it, is refused with a message on
// stderr and exit code 2. -1: the pair is checked here, natively.
int CheckDllPairUnderWine(int argc, char **argv);

// Runs it under `wine`; returns its exit code (2, with `error`, when it
// could not be started).
int RunUnderWine(const std::string &wine, const std::string &checker, const std::vector<std::string> &args, std::string &error);

}  // namespace check
