// The checker's parent on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "check/platform.h"

namespace check::platform {

const char *const kCaptureFile = "libID_FprCap.so";
const char *const kAlgorithmFile = "libID_Fpr.so";

namespace {

volatile sig_atomic_t interruptFlag = 0;
void OnInterrupt(int) { interruptFlag = 1; }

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

std::string FirstLineStarting(const char *file, const char *prefix) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) return line.substr(std::strlen(prefix));
    return {};
}

std::string Trim(std::string s) {
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    while (!s.empty() && !notSpace(static_cast<unsigned char>(s.back()))) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && !notSpace(static_cast<unsigned char>(s[i]))) ++i;
    return s.substr(i);
}

}  // namespace

void OpenStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) < 0) {
            const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (opened >= 0 && opened != fd) {
                dup2(opened, fd);
                close(opened);
            }
        }
}

bool IsTerminal(int stream) { return isatty(stream) == 1; }

std::size_t TerminalWidth() {
    winsize w{};
    return ioctl(2, TIOCGWINSZ, &w) == 0 && w.ws_col > 1 ? w.ws_col - 1u : 79u;
}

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

bool Interrupted() { return interruptFlag != 0; }

void BecomeSubreaper() { prctl(PR_SET_CHILD_SUBREAPER, 1); }

// Ends every process the check left behind: those still below its process
// (a helper in a session of its own is out of the check's group), and those
// handed to this program when their parent ended (it is their subreaper).
void EndLeftovers(long checkId) {
    const pid_t check = static_cast<pid_t>(checkId);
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

std::string OsName() {
    std::string name = FirstLineStarting("/etc/os-release", "PRETTY_NAME=");
    if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'')) name = name.substr(1, name.size() - 2);
    if (!name.empty()) return name;
    utsname u{};
    return uname(&u) == 0 ? u.sysname : "unknown";
}

std::string Kernel() {
    utsname u{};
    if (uname(&u) != 0) return {};
    return std::string(u.sysname) + " " + u.release + " " + u.machine;
}

std::string Cpu() {
    std::string cpu = FirstLineStarting("/proc/cpuinfo", "model name");
    if (const auto colon = cpu.find(':'); colon != std::string::npos) cpu = Trim(cpu.substr(colon + 1));
    if (!cpu.empty()) return cpu;
    utsname u{};
    return uname(&u) == 0 ? u.machine : "unknown";
}

int Cores() { return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)); }

std::string UtcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char b[32];
    std::strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return b;
}

bool WriteWhole(const std::string &file, const std::string &bytes, std::string &error) {
    std::string temp = file + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        error = "cannot write " + file + ": " + std::strerror(errno);
        return false;
    }
    // As an ordinary new file would be: readable by others unless the umask says no.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    const char *p = bytes.data();
    std::size_t left = bytes.size();
    bool ok = true;
    while (left > 0) {
        const ssize_t w = write(fd, p, left);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            ok = false;
            break;
        }
        p += w;
        left -= static_cast<std::size_t>(w);
    }
    const int saved = errno;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temp.c_str(), file.c_str()) != 0) {
        error = "cannot write " + file + ": " + std::strerror(ok ? errno : saved);
        unlink(temp.c_str());
        return false;
    }
    return true;
}

std::string TemporaryFile(const std::string &bytes) {
    std::error_code ec;
    std::string name = (std::filesystem::temp_directory_path(ec) / "pyrana-check-XXXXXX").string();
    const int fd = mkstemp(name.data());
    if (fd < 0) return {};
    const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(fd);
    if (!written) {
        unlink(name.c_str());
        return {};
    }
    return name;
}

void RemoveFile(const std::string &file) { unlink(file.c_str()); }

}  // namespace check::platform
