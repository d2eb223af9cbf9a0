#include "check/runner.h"

#include <QJsonDocument>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

extern char **environ;

namespace check {
namespace {

volatile sig_atomic_t interruptFlag = 0;
void OnInterrupt(int) { interruptFlag = 1; }

using Clock = std::chrono::steady_clock;

std::string SelfPath() {
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    buffer[n] = 0;
    return buffer;
}

QString SignalName(int signo) {
    const char *abbrev = sigabbrev_np(signo);
    return abbrev ? QString("SIG%1").arg(abbrev) : QString("signal %1").arg(signo);
}

struct OpenCall {
    std::string entry;
    Clock::time_point since;
};

// The environment of the child: the parent's, with the sanitizers (when this
// program is built with them) told to leave fatal signals to the child's own
// handler, which names the call.
std::vector<std::string> ChildEnvironment() {
    std::vector<std::string> env;
    std::string asan = "ASAN_OPTIONS=";
    for (char **e = environ; *e; ++e) {
        if (std::strncmp(*e, "ASAN_OPTIONS=", 13) == 0) asan = std::string(*e) + ":";
        else env.emplace_back(*e);
    }
    asan += "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0:detect_leaks=0";
    env.push_back(asan);
    return env;
}

struct Process {
    pid_t pid;
    bool zombie;
};

// The processes descending from `root`, from /proc (parent links).
std::vector<Process> Descendants(pid_t root) {
    std::multimap<pid_t, Process> children;
    if (DIR *proc = opendir("/proc")) {
        while (const dirent *e = readdir(proc)) {
            char *end = nullptr;
            const long pid = std::strtol(e->d_name, &end, 10);
            if (pid <= 0 || *end != 0) continue;
            char path[64];
            std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
            FILE *f = std::fopen(path, "r");
            if (f == nullptr) continue;
            char line[512];
            const bool read = std::fgets(line, sizeof line, f) != nullptr;
            std::fclose(f);
            // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
            const char *close = read ? std::strrchr(line, ')') : nullptr;
            char state = 0;
            long parent = 0;
            if (close && std::sscanf(close + 1, " %c %ld", &state, &parent) == 2)
                children.emplace(static_cast<pid_t>(parent), Process{static_cast<pid_t>(pid), state == 'Z'});
        }
        closedir(proc);
    }
    std::vector<Process> found;
    std::vector<pid_t> todo{root};
    while (!todo.empty()) {
        const pid_t p = todo.back();
        todo.pop_back();
        for (auto [it, last] = children.equal_range(p); it != last; ++it) {
            found.push_back(it->second);
            todo.push_back(it->second.pid);
        }
    }
    return found;
}

// Ends every process the check left behind: those still below its process
// (a helper in a session of its own is out of the process group), and those
// handed to this program when their parent ended (it is their subreaper).
// `check` is the check's own process while it is still to be collected, else 0.
void EndLeftovers(pid_t check) {
    for (int round = 0; round < 100; ++round) {
        std::vector<Process> left = check > 0 ? Descendants(check) : std::vector<Process>{};
        for (const Process &p : Descendants(getpid()))
            if (p.pid != check) left.push_back(p);
        bool running = false;
        for (const Process &p : left)
            if (!p.zombie) {
                kill(p.pid, SIGKILL);
                running = true;
            }
        // Collect what became this program's own child (never the check,
        // whose exit status is still to be read); a zombie below a living
        // process is collected once it has come here.
        bool waiting = false;
        for (const Process &p : left)
            if (waitpid(p.pid, nullptr, WNOHANG) == 0) waiting = true;
        if (!running && !waiting) return;
        poll(nullptr, 0, 10);
    }
}

}  // namespace

void BecomeSubreaper() { prctl(PR_SET_CHILD_SUBREAPER, 1); }

bool Interrupted() { return interruptFlag != 0; }

void InstallInterruptHandler() {
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);  // the terminal closed
    // Output to a pipe whose reader has gone (pyrana-check | head) fails
    // quietly; the run still ends its check and writes its files.
    signal(SIGPIPE, SIG_IGN);
}

CheckResult RunInChild(const CheckInfo &info, const Options &options, const ProgressFn &progress) {
    CheckResult result;
    result.info = &info;
    const auto start = Clock::now();
    // A negative limit marks a check whose length follows --frames: each of
    // a frame's three calls may take up to the call limit (a longer one is a
    // hang, judged as such), so a slow device never fails on time alone.
    const double timeLimit =
        info.timeLimitSeconds < 0 ? 30 - info.timeLimitSeconds * options.frames * 3 * options.callLimitSeconds : info.timeLimitSeconds;
    const auto finish = [&](CheckResult &r) -> CheckResult & {
        r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return r;
    };

    std::vector<std::string> args{SelfPath(), "--run-check", info.id, "--trace-fd", "3"};
    for (auto &a : ChildArguments(options)) args.push_back(a);
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = ChildEnvironment();
    std::vector<char *> envp;
    for (auto &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        result.verdict = Verdict::Fail;
        result.value = QString("cannot start the check: %1").arg(std::strerror(errno));
        return finish(result);
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        result.verdict = Verdict::Fail;
        result.value = QString("cannot start the check: %1").arg(std::strerror(errno));
        return finish(result);
    }
    if (pid == 0) {
        // Its own process group: Ctrl-C reaches the parent, which ends the
        // child itself and still writes the report; and whatever processes a
        // library starts are in it, so they end with the check.
        setpgid(0, 0);
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        signal(SIGHUP, SIG_DFL);
        signal(SIGPIPE, SIG_DFL);  // an ignored signal would stay ignored for the library
        // Should the parent itself be killed, the check ends with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        // Standard output holds the verdict lines; whatever the library
        // prints goes to standard error.
        dup2(2, 1);
        if (dup2(fds[1], 3) < 0) _exit(127);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // Set on both sides, so that the group exists before the parent may
    // need to end it.
    setpgid(pid, pid);
    close(fds[1]);
    // The child's end of the pipe may outlive the child (in a process the
    // library started), so the end of the data is no sign that the child has
    // ended: the parent reads without blocking and asks for the child's exit.
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);

    std::map<int, OpenCall> open;
    std::string pending, json;
    int crashSlot = -1, crashSignal = 0;
    bool crashSeen = false, gotResult = false, killed = false;
    QString killReason;
    QJsonObject failure;
    bool eof = false;

    const auto openCalls = [&]() {
        QStringList calls;
        for (auto &[slot, c] : open) calls << QString::fromStdString(c.entry);
        return calls;
    };
    const auto handleLine = [&](const std::string &line) {
        if (line.size() < 2) return;
        const char kind = line[0];
        const std::string rest = line.substr(2);
        if (kind == 'C') {
            const auto space = rest.find(' ');
            const int slot = std::atoi(rest.substr(0, space).c_str());
            open[slot] = OpenCall{rest.substr(space + 1), Clock::now()};
        } else if (kind == 'R') {
            open.erase(std::atoi(rest.c_str()));
        } else if (kind == 'P') {
            long done = 0, total = 0;
            if (std::sscanf(rest.c_str(), "%ld %ld", &done, &total) == 2 && progress) progress(done, total);
        } else if (kind == 'S') {
            crashSeen = std::sscanf(rest.c_str(), "%d %d", &crashSlot, &crashSignal) == 2;
        } else if (kind == 'J') {
            json = rest;
            gotResult = true;
        }
    };

    // Reads what is there now; false when nothing was.
    const auto readSome = [&]() {
        char buffer[65536];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
            pending.append(buffer, static_cast<std::size_t>(n));
            std::size_t at;
            while ((at = pending.find('\n')) != std::string::npos) {
                handleLine(pending.substr(0, at));
                pending.erase(0, at + 1);
            }
            return true;
        }
        if (n == 0 || (errno != EINTR && errno != EAGAIN)) eof = true;
        return false;
    };
    const auto childEnded = [&]() {
        siginfo_t info{};
        // WNOWAIT: the child stays a zombie, so its process group id cannot
        // be taken by another process before the group is ended below.
        return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
    };
    const auto endGroup = [&]() {
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        EndLeftovers(pid);
    };

    for (;;) {
        if (eof) {
            poll(nullptr, 0, 100);
        } else {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 100) > 0) readSome();
        }
        if (childEnded()) {
            // Everything the child wrote is in the pipe by now; the processes
            // it left behind are ended first, so none of them adds to it.
            endGroup();
            while (!eof && readSome()) {
            }
            break;
        }
        if (killed) continue;
        const auto now = Clock::now();
        if (Interrupted()) {
            killReason = "interrupted";
            failure["kind"] = "interrupted";
        } else if (std::chrono::duration<double>(now - start).count() > timeLimit) {
            failure["kind"] = "time limit";
            failure["seconds"] = timeLimit;
            killReason = QString("did not finish within %1 s").arg(timeLimit);
        } else {
            for (auto &[slot, c] : open) {
                const double in = std::chrono::duration<double>(now - c.since).count();
                if (in > options.callLimitSeconds) {
                    failure["kind"] = "hang";
                    failure["call"] = QString::fromStdString(c.entry);
                    failure["seconds"] = in;
                    killReason = QString("hang: %1 did not return within %2 s")
                                     .arg(QString::fromStdString(c.entry))
                                     .arg(in, 0, 'f', 1);
                    break;
                }
            }
        }
        if (!killReason.isEmpty()) {
            endGroup();
            killed = true;
        }
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Orphans handed over while the check ended are collected too.
    EndLeftovers(0);

    if (killed) {
        result.verdict = Verdict::Fail;
        if (failure["kind"] == "time limit" && !open.empty())
            killReason += " (in " + openCalls().join(", ") + ")";
        if (failure["kind"] != "hang" && !open.empty()) failure["call"] = openCalls().join(", ");
        result.value = killReason;
        result.failure = failure;
        return finish(result);
    }
    if (gotResult) {
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
        const QString v = o["verdict"].toString();
        result.verdict = v == "pass" ? Verdict::Pass : v == "fail" ? Verdict::Fail : Verdict::Skip;
        result.value = o["value"].toString();
        result.evidence = o["evidence"].toArray();
        result.data = o["data"].toObject();
        return finish(result);
    }
    // No result: the child died. The call it died in comes from its own
    // signal handler when it got that far, else from the calls still open.
    // A thread the library started is in none of the check's calls: the
    // calls open then are only when it happened, not where.
    result.verdict = Verdict::Fail;
    const bool libraryThread = crashSeen && crashSlot < 0;
    QString call;
    if (crashSeen && crashSlot >= 0 && open.count(crashSlot)) call = QString::fromStdString(open[crashSlot].entry);
    else if (!libraryThread && !open.empty()) call = openCalls().join(", ");
    int signo = crashSignal;
    if (signo == 0 && WIFSIGNALED(status)) signo = WTERMSIG(status);
    if (signo != 0) {
        failure["kind"] = "crash";
        failure["signal"] = SignalName(signo);
        result.value = QString("crash: %1").arg(SignalName(signo));
    } else {
        failure["kind"] = "exit";
        failure["exit_code"] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.value = QString("crash: the check's process exited with code %1 without a result")
                           .arg(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    if (libraryThread) {
        failure["thread"] = "library";
        result.value += " on a thread the library started itself";
        if (!open.empty()) {
            failure["during"] = openCalls().join(", ");
            result.value += " (while the check was in " + openCalls().join(", ") + ")";
        }
    } else if (!call.isEmpty()) {
        failure["call"] = call;
        result.value += " in " + call;
    } else {
        result.value += " outside any library call";
    }
    result.failure = failure;
    return finish(result);
}

}  // namespace check
