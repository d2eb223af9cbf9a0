// Windows: the channel is the pipe handle the parent let us inherit. A
// crash is seen by a vectored exception handler, which runs before any
// handler of the library's and, for a stack overflow, on the stack
// SetThreadStackGuarantee keeps for it; abort() through the C runtime's
// SIGABRT; a C++ exception no one catches through the unhandled-exception
// filter. Each writes "S <slot> <status>" and ends the process at once.
#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "check/trace.h"

namespace check::trace {
namespace {

HANDLE channel = nullptr;
SRWLOCK writing = SRWLOCK_INIT;
std::atomic<int> nextSlot{0};
thread_local int slot = -1;

// The status written for abort(): STATUS_FATAL_APP_EXIT.
constexpr unsigned kAbortStatus = 0x40000015;

void WriteLine(const char *data, std::size_t n, bool crashing) {
    if (channel == nullptr) return;
    // Whole lines, one thread at a time. A crash waits a little for a
    // writer on another thread, then writes anyway.
    bool locked = false;
    if (crashing) {
        for (int i = 0; i < 100 && !(locked = TryAcquireSRWLockExclusive(&writing)); ++i) Sleep(1);
    } else {
        AcquireSRWLockExclusive(&writing);
        locked = true;
    }
    while (n > 0) {
        DWORD written = 0;
        if (!WriteFile(channel, data, static_cast<DWORD>(n), &written, nullptr) || written == 0) break;
        data += written;
        n -= written;
    }
    if (locked) ReleaseSRWLockExclusive(&writing);
}

// Digits by hand: on a guaranteed stack of a few kilobytes, nothing large.
void ReportAndEnd(unsigned status) {
    char line[kCrashLineSize];
    const std::size_t n = FormatCrashLine(line, slot, status);
    WriteLine(line, n, true);
    TerminateProcess(GetCurrentProcess(), status);
}

bool Fatal(DWORD code) {
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_STACK_OVERFLOW:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_NONCONTINUABLE_EXCEPTION:
    case EXCEPTION_INVALID_DISPOSITION:
    case 0xC0000374:  // heap corruption
    case 0xC0000409:  // stack buffer overrun, fast fail
        return true;
    default:
        return false;
    }
}

LONG CALLBACK OnException(EXCEPTION_POINTERS *info) {
    const DWORD code = info->ExceptionRecord->ExceptionCode;
    if (Fatal(code)) ReportAndEnd(code);
    return EXCEPTION_CONTINUE_SEARCH;  // C++ exceptions and the rest take their course
}

LONG WINAPI OnUnhandled(EXCEPTION_POINTERS *info) {
    ReportAndEnd(info->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

void OnAbort(int) { ReportAndEnd(kAbortStatus); }

void GuaranteeStack() {
    ULONG bytes = 64 * 1024;
    SetThreadStackGuarantee(&bytes);
}

}  // namespace

void Open(int fd) {
    channel = fd < 0 ? nullptr : reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd));
    // Programs a library runs get no copy of it.
    if (channel) SetHandleInformation(channel, HANDLE_FLAG_INHERIT, 0);
}

void InstallCrashHandler() {
    // No dialog box waits for a click: not for a crash, a missing DLL or a drive.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    AddVectoredExceptionHandler(1, OnException);
    SetUnhandledExceptionFilter(OnUnhandled);
    std::signal(SIGABRT, OnAbort);
}

int Slot() {
    if (slot < 0) {
        slot = nextSlot++;
        GuaranteeStack();
    }
    return slot;
}

void Enter(const char *entry) {
    const std::string line = "C " + std::to_string(Slot()) + " " + entry + "\n";
    WriteLine(line.data(), line.size(), false);
}

void Leave() {
    char line[32];
    const int n = std::snprintf(line, sizeof line, "R %d\n", Slot());
    WriteLine(line, static_cast<std::size_t>(n), false);
}

void Progress(long done, long total) {
    char line[64];
    const int n = std::snprintf(line, sizeof line, "P %ld %ld\n", done, total);
    WriteLine(line, static_cast<std::size_t>(n), false);
}

void Result(const std::string &json) {
    const std::string line = "J " + json + "\n";
    WriteLine(line.data(), line.size(), false);
}

}  // namespace check::trace
