// One check's process, seen from the parent: started from this program,
// with a channel (a pipe) it writes its trace to, and everything it starts
// ended with it. POSIX: fork/exec in a session of its own; Windows:
// CreateProcessW into a job object that kills every process in it.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace check {

struct ChildExit {
    // Crashed: ended by a signal (POSIX) or an exception status (Windows);
    // `code` is the signal number or the status.
    enum Kind { Exited, Crashed } kind = Exited;
    unsigned code = 0;
};

class ChildProcess {
public:
    // The argument standing for the child's end of the channel (replaced by
    // the number the child passes to trace::Open).
    static constexpr const char *kChannelArgument = "{channel}";

    ChildProcess();
    // Ends whatever still runs and collects the child.
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // `args` without the program; the child's standard output goes to our
    // standard error (ours holds the verdict lines), a closed one to nowhere.
    bool Start(const std::string &program, const std::vector<std::string> &args, std::string &error);
    // Waits up to `milliseconds` for data and appends what came; false once
    // the channel has ended and nothing more will come.
    bool Read(std::string &data, int milliseconds);
    // The child itself has ended (processes it started may live on).
    bool Ended();
    // Ends the child and every process it started.
    void EndAll();
    // Waits for the child and says how it ended.
    ChildExit Wait();
    // The child's process id (0 before it started).
    long Id() const;

    // This program's own file.
    static std::string SelfPath();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// What a crash's code is called: "SIGSEGV", "access violation (0xC0000005)".
std::string CrashName(unsigned code);

}  // namespace check
