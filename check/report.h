// What a run leaves: the terminal lines, the JSON file and the HTML page.
#pragma once

#include <string>
#include <vector>

#include "check/json.h"
#include "check/options.h"
#include "check/runner.h"

namespace check {

struct Run {
    Options options;
    std::vector<CheckResult> results;
    bool interrupted = false;
    double seconds = 0;
    std::string started;  // ISO 8601, UTC
    int exitCode = 0;
};

// A text as it may be shown: valid UTF-8, with control characters (which a
// library's text may hold, and which would act on a terminal or break the
// page) written as \xNN.
std::string Printable(const std::string &text);
// One terminal line of a finished check.
std::string TerminalLine(const CheckResult &r);
std::string SummaryLine(const Run &run);
// 0 when every required check that ran passed; 1 when one failed; 3 interrupted.
int ExitCode(const Run &run);

// Identity of the two libraries (file, size, SHA-256, version, description),
// from what the checks saw and the files themselves.
Json LibraryIdentity(const Run &run);
// The computer the run was made on: OS, kernel, CPU, cores.
Json HostIdentity();
// One line saying what to mend, for a failed check (empty otherwise).
std::string FixLine(const CheckResult &r);
Json ToJson(const Run &run);
bool WriteJson(const Run &run, const std::string &file, std::string &error);
bool WriteHtml(const Run &run, const std::string &file, std::string &error);

// This program's own folder, and a file in it.
std::string ProgramFolderFile(const char *name);

}  // namespace check
