// Runs a piece of a test in a child process as a user without root's rights,
// so that file permissions are checked as an operator would meet them: root
// may write a read-only file or create files in a locked folder.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>

namespace testing_support {

struct UnprivilegedUser {
    uid_t uid;
    gid_t gid;
    bool drop;  // the tests run as root: the child becomes this user
};

// The current user when it is not root; otherwise "nobody", when it exists.
inline std::optional<UnprivilegedUser> FindUnprivilegedUser() {
    if (::geteuid() != 0) return UnprivilegedUser{::geteuid(), ::getegid(), false};
    const passwd *pw = ::getpwnam("nobody");
    if (pw == nullptr || pw->pw_uid == 0) return std::nullopt;
    return UnprivilegedUser{pw->pw_uid, pw->pw_gid, true};
}

// The child's exit code when it could not become the user.
constexpr int kCouldNotDropRights = 77;
// The exit code reported for a child that a signal ended (a hang ends by the
// watchdog's SIGALRM).
constexpr int kChildKilled = 200;

// Runs `body` in a child as `user` with umask 022 and returns its exit code
// (kChildKilled when a signal ended it). `watchdogSeconds` > 0 ends a child
// that hangs, so that a hang fails the test instead of stopping the run.
inline int RunAsUser(const UnprivilegedUser &user, const std::function<int()> &body,
                     unsigned watchdogSeconds = 0) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (watchdogSeconds > 0) {
            ::signal(SIGALRM, SIG_DFL);
            ::alarm(watchdogSeconds);
        }
        if (user.drop && (::setgroups(0, nullptr) != 0 || ::setresgid(user.gid, user.gid, user.gid) != 0 ||
                          ::setresuid(user.uid, user.uid, user.uid) != 0)) {
            ::_exit(kCouldNotDropRights);
        }
        ::umask(022);
        ::_exit(body());
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : kChildKilled;
}

}  // namespace testing_support
