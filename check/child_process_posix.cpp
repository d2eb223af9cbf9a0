// POSIX: the check's process is this program again (fork and exec), in a
// session of its own, so that Ctrl-C at the terminal reaches only the parent
// (which ends the check itself and still writes the report) and every
// process the library starts can be ended with it; it dies with the parent.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "check/child_process.h"

extern char **environ;

namespace check {
namespace {

// The parent's environment, with the sanitizers (when this program is built
// with them) told to leave fatal signals to the child's own handler, which
// names the call.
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

}  // namespace

struct ChildProcess::State {
    pid_t pid = -1;
    int readEnd = -1;
    bool eof = false, waited = false;
    ChildExit exit;
};

ChildProcess::ChildProcess() : state_(std::make_unique<State>()) {}

ChildProcess::~ChildProcess() {
    if (state_->pid > 0) {
        EndAll();
        Wait();
    }
    if (state_->readEnd >= 0) close(state_->readEnd);
}

std::string ChildProcess::SelfPath() {
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    buffer[n] = 0;
    return buffer;
}

bool ChildProcess::Start(const std::string &program, const std::vector<std::string> &args, std::string &error) {
    State &s = *state_;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("cannot make the channel: ") + std::strerror(errno);
        return false;
    }
    std::vector<std::string> argv{program};
    for (const std::string &a : args) argv.push_back(a == kChannelArgument ? std::to_string(fds[1]) : a);
    std::vector<char *> cargv;
    for (auto &a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    std::vector<std::string> env = ChildEnvironment();
    std::vector<char *> cenv;
    for (auto &e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        error = std::string("cannot start the check: ") + std::strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        setsid();
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(sig, SIG_DFL);  // an ignored signal would stay ignored
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        // Standard output holds the parent's verdict lines: what the library
        // prints goes to standard error, or nowhere when that is closed.
        if (fcntl(2, F_GETFD) < 0) {
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0 && null != 2) dup2(null, 2);
        }
        dup2(2, 1);
        fcntl(fds[1], F_SETFD, 0);  // the channel alone is inherited
        execve(cargv[0], cargv.data(), cenv.data());
        _exit(127);
    }
    close(fds[1]);
    s.pid = pid;
    s.readEnd = fds[0];
    // The child's end of the pipe may outlive the child (in a process the
    // library started): read without blocking, and ask for the exit apart.
    fcntl(s.readEnd, F_SETFL, fcntl(s.readEnd, F_GETFL) | O_NONBLOCK);
    return true;
}

bool ChildProcess::Read(std::string &data, int milliseconds) {
    State &s = *state_;
    if (s.eof || s.readEnd < 0) {
        if (milliseconds > 0) poll(nullptr, 0, milliseconds);
        return false;
    }
    pollfd p{s.readEnd, POLLIN, 0};
    if (poll(&p, 1, milliseconds) <= 0) return true;
    char buffer[65536];
    const ssize_t n = read(s.readEnd, buffer, sizeof buffer);
    if (n > 0) {
        data.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    if (n == 0 || (errno != EINTR && errno != EAGAIN)) s.eof = true;
    return !s.eof;
}

bool ChildProcess::Ended() {
    State &s = *state_;
    if (s.pid <= 0 || s.waited) return true;
    siginfo_t info{};
    // WNOWAIT: the child stays a zombie, so its session's id cannot be
    // taken by another process before the session is ended.
    return waitid(P_PID, static_cast<id_t>(s.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == s.pid;
}

void ChildProcess::EndAll() {
    State &s = *state_;
    if (s.pid <= 0 || s.waited) return;
    kill(-s.pid, SIGKILL);
    kill(s.pid, SIGKILL);
}

long ChildProcess::Id() const { return state_->pid > 0 ? state_->pid : 0; }

ChildExit ChildProcess::Wait() {
    State &s = *state_;
    if (s.waited || s.pid <= 0) return s.exit;
    int status = 0;
    while (waitpid(s.pid, &status, 0) < 0 && errno == EINTR) {
    }
    s.waited = true;
    if (WIFSIGNALED(status)) {
        s.exit.kind = ChildExit::Crashed;
        s.exit.code = static_cast<unsigned>(WTERMSIG(status));
    } else {
        s.exit.code = WIFEXITED(status) ? static_cast<unsigned>(WEXITSTATUS(status)) : 0;
    }
    return s.exit;
}

}  // namespace check
