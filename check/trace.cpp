#include "check/trace.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace check::trace {
namespace {

int channel = -1;
std::atomic<int> nextSlot{0};
thread_local int slot = -1;

void WriteAll(const char *data, std::size_t n) {
    while (n > 0 && channel >= 0) {
        const ssize_t w = write(channel, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += w;
        n -= static_cast<std::size_t>(w);
    }
}

// Only async-signal-safe work: digits by hand, one write, the default action.
void OnFatalSignal(int signo) {
    char line[kCrashLineSize];
    const std::size_t n = FormatCrashLine(line, slot, static_cast<unsigned>(signo));
    if (channel >= 0) (void)!write(channel, line, n);
    signal(signo, SIG_DFL);
    raise(signo);
}

// An alternate stack for the calling thread, so a library that overflowed
// the stack of the thread it runs on is still reported with that thread's
// call. Each thread has its own (never freed: a check starts few threads);
// one that has one already (a sanitizer's, which it unmaps itself when the
// thread ends) keeps it.
void InstallAlternateStack() {
    constexpr std::size_t kBytes = 64 * 1024;
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
    stack_t ss{};
    ss.ss_sp = new char[kBytes];
    ss.ss_size = kBytes;
    sigaltstack(&ss, nullptr);
}

}  // namespace

void Open(int fd) {
    channel = fd;
    // Programs a library runs get no copy of it.
    if (fd >= 0) fcntl(fd, F_SETFD, FD_CLOEXEC);
}

void InstallCrashHandler() {
    InstallAlternateStack();
    struct sigaction sa {};
    sa.sa_handler = OnFatalSignal;
    sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(s, &sa, nullptr);
}

int Slot() {
    if (slot < 0) {
        slot = nextSlot++;
        if (slot > 0) InstallAlternateStack();  // a thread the check started
    }
    return slot;
}

void Enter(const char *entry) {
    const std::string line = "C " + std::to_string(Slot()) + " " + entry + "\n";
    WriteAll(line.data(), line.size());
}

void Leave() {
    char line[32];
    const int n = std::snprintf(line, sizeof line, "R %d\n", Slot());
    WriteAll(line, static_cast<std::size_t>(n));
}

void Progress(long done, long total) {
    char line[64];
    const int n = std::snprintf(line, sizeof line, "P %ld %ld\n", done, total);
    WriteAll(line, static_cast<std::size_t>(n));
}

void Result(const std::string &json) {
    std::string line = "J " + json + "\n";
    WriteAll(line.data(), line.size());
}

}  // namespace check::trace
