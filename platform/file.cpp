#include "platform/file.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace platform {

#if !defined(_WIN32)
ReadResult ReadWholeFile(const std::string &path, std::vector<std::uint8_t> &data, std::size_t &length,
                         std::size_t reserveAfter, std::string &error) {
    length = 0;
    // Non-blocking, so that a FIFO with no writer does not hold the open; the
    // kind of file is checked before anything waits on it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return ReadResult::CannotOpen;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        error = path + ": " + std::strerror(e);
        ::close(fd);
        return ReadResult::SystemError;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return ReadResult::CannotOpen;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int e = errno;
        error = path + ": " + std::strerror(e);
        ::close(fd);
        return ReadResult::SystemError;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return ReadResult::CannotOpen;
    }
    // The length is a 32-bit count; nothing of that size is a compressed image.
    if (static_cast<std::uint64_t>(st.st_size) > 0xFFFFFFFFull) {
        ::close(fd);
        return ReadResult::ShortRead;
    }
    const std::size_t n = static_cast<std::size_t>(st.st_size);
    try {
        data.assign(n + reserveAfter, 0);
    } catch (const std::bad_alloc &) {
        error = path + ": " + std::strerror(ENOMEM);
        ::close(fd);
        return ReadResult::SystemError;
    }
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, data.data() + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            const int e = errno;
            error = path + ": " + std::strerror(e);
            ::close(fd);
            data.clear();
            return ReadResult::SystemError;
        }
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    ::close(fd);
    if (got != n) {
        data.clear();
        return ReadResult::ShortRead;
    }
    length = n;
    return ReadResult::Ok;
}
#endif

std::string DrivePath(const std::string &windowsPath) {
#if defined(_WIN32)
    return windowsPath;
#else
    std::string rest = windowsPath;
    std::string base;
    if (rest.size() >= 2 && std::isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':') {
        const char *home = std::getenv("HOME");
        base = std::string(home && *home ? home : ".") + "/" +
               static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
        rest = rest.substr(2);
    }
    for (char &c : rest) {
        if (c == '\\') c = '/';
    }
    if (!base.empty() && (rest.empty() || rest[0] != '/')) rest = "/" + rest;
    return base + rest;
#endif
}

std::string ApplicationName() {
#if defined(_WIN32)
    char buffer[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    return std::filesystem::path(buffer).stem().string();
#else
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "PyranaDemo";
    return exe.stem().string();
#endif
}

}  // namespace platform
