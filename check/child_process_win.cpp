// Windows: the check's process is this program again (CreateProcessW), in a
// job object that ends every process in it when the parent ends it, closes
// its handle or dies; the channel is an anonymous pipe whose write end alone
// is inherited.
#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "check/child_process.h"
#include "check/text.h"

namespace check {
namespace {

std::string LastError(const char *what) {
    return std::string(what) + ": " + SystemMessage(GetLastError());
}

// One argument as the C runtime's parser (CommandLineToArgvW) reads it back.
void AppendQuoted(std::wstring &line, const std::wstring &arg) {
    if (!line.empty()) line += L' ';
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    for (std::size_t i = 0;; ++i) {
        std::size_t backslashes = 0;
        while (i < arg.size() && arg[i] == L'\\') ++i, ++backslashes;
        if (i == arg.size()) {
            line.append(backslashes * 2, L'\\');
            break;
        }
        if (arg[i] == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
            line += L'"';
        } else {
            line.append(backslashes, L'\\');
            line += arg[i];
        }
    }
    line += L'"';
}

// An inheritable copy of one of our standard handles; the NUL device when
// ours is closed, so the child never writes into a handle that is not there.
HANDLE InheritableStd(DWORD which) {
    HANDLE h = GetStdHandle(which), copy = nullptr;
    if (h != nullptr && h != INVALID_HANDLE_VALUE &&
        DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return copy;
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
}

void CloseIf(HANDLE &h) {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = nullptr;
}

}  // namespace

struct ChildProcess::State {
    HANDLE job = nullptr, process = nullptr, readEnd = nullptr;
    DWORD id = 0;
    bool eof = false, waited = false;
    ChildExit exit;
};

ChildProcess::ChildProcess() : state_(std::make_unique<State>()) {}

ChildProcess::~ChildProcess() {
    if (state_->process) {
        EndAll();
        Wait();
    }
    CloseIf(state_->readEnd);
    CloseIf(state_->process);
    CloseIf(state_->job);
}

std::string ChildProcess::SelfPath() {
    std::wstring path(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(n);
    return Narrow(path);
}

bool ChildProcess::Start(const std::string &program, const std::vector<std::string> &args, std::string &error) {
    State &s = *state_;
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&s.readEnd, &writeEnd, &sa, 1 << 16)) {
        error = LastError("cannot make the channel");
        return false;
    }
    SetHandleInformation(s.readEnd, HANDLE_FLAG_INHERIT, 0);

    s.job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // Everything in the job dies when its last handle closes: with the parent
    // too. No error box may wait for a click in a crashed child.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    if (s.job == nullptr || !SetInformationJobObject(s.job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        error = LastError("cannot make the check's job object");
        CloseHandle(writeEnd);
        return false;
    }

    std::wstring line;
    AppendQuoted(line, Widen(program));
    for (const std::string &a : args)
        AppendQuoted(line, a == kChannelArgument ? std::to_wstring(reinterpret_cast<std::uintptr_t>(writeEnd)) : Widen(a));

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = InheritableStd(STD_INPUT_HANDLE);
    si.hStdOutput = InheritableStd(STD_ERROR_HANDLE);  // the library's prints go with our errors
    si.hStdError = InheritableStd(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    // Suspended until it is in the job, so nothing it starts escapes; in a
    // process group of its own, so Ctrl-C at the console reaches only the
    // parent, which ends the check itself and still writes the report.
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                        CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr,
                                        &si, &pi);
    const std::string startError = started ? std::string() : LastError("cannot start the check");
    CloseIf(si.hStdInput);
    CloseIf(si.hStdOutput);
    CloseIf(si.hStdError);
    CloseHandle(writeEnd);  // the child's alone now: its end of the channel ends with it
    if (!started) {
        error = startError;
        return false;
    }
    s.process = pi.hProcess;
    s.id = pi.dwProcessId;
    if (!AssignProcessToJobObject(s.job, pi.hProcess)) {
        error = LastError("cannot put the check into its job object");
        TerminateProcess(pi.hProcess, 1);
        CloseHandle(pi.hThread);
        return false;
    }
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);
    return true;
}

bool ChildProcess::Read(std::string &data, int milliseconds) {
    State &s = *state_;
    if (s.eof || s.readEnd == nullptr) {
        if (milliseconds > 0) Sleep(static_cast<DWORD>(milliseconds));
        return false;
    }
    // An anonymous pipe cannot be waited on: look, and wait on the process
    // in small steps (its end wakes us at once).
    const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(milliseconds);
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(s.readEnd, nullptr, 0, nullptr, &available, nullptr)) {
            s.eof = true;  // broken: every write end is closed
            return false;
        }
        if (available > 0) {
            std::string chunk(available, '\0');
            DWORD got = 0;
            if (!ReadFile(s.readEnd, chunk.data(), available, &got, nullptr)) {
                s.eof = true;
                return false;
            }
            data.append(chunk, 0, got);
            return true;
        }
        const ULONGLONG now = GetTickCount64();
        if (now >= until) return true;
        WaitForSingleObject(s.process ? s.process : GetCurrentProcess(), static_cast<DWORD>(std::min<ULONGLONG>(until - now, 10)));
        if (s.process && WaitForSingleObject(s.process, 0) == WAIT_OBJECT_0) {
            // Once more for what it wrote last; the pipe may live on in a
            // process it started, so its end is not awaited.
            if (PeekNamedPipe(s.readEnd, nullptr, 0, nullptr, &available, nullptr) && available == 0) return true;
        }
    }
}

long ChildProcess::Id() const { return static_cast<long>(state_->id); }

bool ChildProcess::Ended() { return state_->process == nullptr || WaitForSingleObject(state_->process, 0) == WAIT_OBJECT_0; }

void ChildProcess::EndAll() {
    if (state_->job) TerminateJobObject(state_->job, 1);
    if (state_->process) TerminateProcess(state_->process, 1);
}

ChildExit ChildProcess::Wait() {
    State &s = *state_;
    if (s.waited || s.process == nullptr) return s.exit;
    WaitForSingleObject(s.process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(s.process, &code);
    s.waited = true;
    // An exception status (0xC...) as exit code: ended by an exception no
    // handler of ours saw.
    s.exit.kind = (code & 0xF0000000u) == 0xC0000000u ? ChildExit::Crashed : ChildExit::Exited;
    s.exit.code = code;
    return s.exit;
}

}  // namespace check
