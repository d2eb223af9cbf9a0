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

}  // namespace check::trace
