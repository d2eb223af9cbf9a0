// What the checker's parent needs of the system it runs on, apart from the
// child processes (child_process.h): POSIX in platform_posix.cpp, Windows
// in platform_win.cpp.
#pragma once

#include <cstddef>
#include <string>

namespace check::platform {

// The library files the tool's own search looks for, and the ones a folder
// given with --capture / --algorithm holds.
extern const char *const kCaptureFile;
extern const char *const kAlgorithmFile;

// A service manager or a launcher may start the program with standard
// input, output or error closed: the next descriptor opened (the pipe to a
// check) would then take one of their numbers and be lost in the child's
// redirections. Each closed one is opened on the null device.
void OpenStandardStreams();
// Standard input (0), output (1) or error (2) is a terminal.
bool IsTerminal(int stream);
// Columns of the terminal on standard error (79 when not known).
std::size_t TerminalWidth();

// Ctrl-C, closing the terminal, a termination request: the running check is
// ended and no further one starts. Output to a pipe whose reader has gone
// fails quietly.
void InstallInterruptHandler();
bool Interrupted();

// Every process a check starts ends with it. POSIX: this program becomes
// the subreaper of the processes below it, and ends and collects, once a
// check is over, every one still below the check (`check`, while not yet
// collected) or handed to this program (`check` 0). Windows: the check's
// job object does it all, and these do nothing.
void BecomeSubreaper();
void EndLeftovers(long check);

// The computer: the system's name and version, the kernel, the CPU, cores.
std::string OsName();
std::string Kernel();
std::string Cpu();
int Cores();
// Now, in UTC, as ISO 8601 ("2026-12-17T22:36:38Z").
std::string UtcNow();

// Writes `bytes` to `file` through a temporary file beside it, so a reader
// never sees half a file and a failed write leaves the old one.
bool WriteWhole(const std::string &file, const std::string &bytes, std::string &error);
// A new file in the temporary folder holding `bytes`; empty when it could
// not be made.
std::string TemporaryFile(const std::string &bytes);
void RemoveFile(const std::string &file);

}  // namespace check::platform
