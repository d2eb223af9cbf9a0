// The child's side of the channel to the parent (one pipe, one line per
// message), written as the check runs so that the parent knows, whatever
// happens next, which library call each thread is inside:
//   C <slot> <entry>   a thread entered an entry point
//   R <slot>           ... and came back
//   P <done> <total>   progress of a long check
//   S <slot> <signal>  a fatal signal arrived on that thread (slot -1: a
//                      thread of a library's own)
//   J <json>           the check's result, last
#pragma once

#include <cstddef>

#include <string>

namespace check::trace {

// The parent passes the pipe's descriptor; -1 writes nowhere.
void Open(int fd);
// Fatal signals are reported with the thread's open call, then re-raised.
void InstallCrashHandler();

void Enter(const char *entry);
void Leave();
void Progress(long done, long total);
void Result(const std::string &json);

// The calling thread's slot number (0 for the check's main thread).
int Slot();

// The crash line a check's child writes as it goes down: "S <slot> <code>\n",
// slot -1 for a thread the check did not start. Digits by hand and no
// allocation: it runs in a signal handler or on a guaranteed stack of a few
// kilobytes. Returns the line's length.
constexpr std::size_t kCrashLineSize = 32;
inline std::size_t FormatCrashLine(char (&line)[kCrashLineSize], int slot, unsigned code) {
    std::size_t n = 0;
    line[n++] = 'S';
    line[n++] = ' ';
    char digits[12];
    int d = 0;
    if (slot < 0) {
        line[n++] = '-';
        line[n++] = '1';
    } else {
        for (unsigned v = static_cast<unsigned>(slot);; v /= 10) {
            digits[d++] = static_cast<char>('0' + v % 10);
            if (v < 10) break;
        }
        while (d > 0) line[n++] = digits[--d];
    }
    line[n++] = ' ';
    for (unsigned v = code;; v /= 10) {
        digits[d++] = static_cast<char>('0' + v % 10);
        if (v < 10) break;
    }
    while (d > 0) line[n++] = digits[--d];
    line[n++] = '\n';
    return n;
}

}  // namespace check::trace
