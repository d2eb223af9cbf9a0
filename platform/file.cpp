#include "platform/file.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#if defined(_WIN32)
#include "platform/windows_api.h"

#include "platform/text.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace platform {
namespace {

// Where a temporary file beside `target` goes: the same folder, so that the
// final move is a rename within one file system.
std::string FolderOf(const std::string &target) {
#if defined(_WIN32)
    const auto slash = target.find_last_of("/\\");
#else
    const auto slash = target.rfind('/');
#endif
    return slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
}

// A hidden name beside `target` that no other writer in this or another
// process picks at the same moment: process id, a per-process counter and
// clock bits. Creation is exclusive, so a clash only costs another try.
std::string TemporaryName(const std::string &target, unsigned long processId) {
    static std::atomic<unsigned> counter{0};
    const std::string folder = FolderOf(target);
    // Leave room for the suffix within a folder entry's 255-byte limit.
    const std::string base = target.substr(folder.size()).substr(0, 200);
    const auto ticks = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    const unsigned long long mix = ticks * 0x9E3779B97F4A7C15ull ^ (static_cast<unsigned long long>(++counter) << 32);
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%lu.%08llx.tmp", processId, mix >> 32);
    return folder + "." + base + suffix;
}

#if defined(_WIN32)
static_assert(sizeof(wchar_t) == 2, "Windows text is UTF-16");

// Our text is UTF-8; the system's file names are UTF-16. Empty when the text
// is not valid UTF-8 (no such file can be named).
std::wstring Widen(const std::string &text) {
    if (text.empty()) return std::wstring();
    const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                        nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

std::string Narrow(const std::wstring &wide) {
    return WideToNarrow(reinterpret_cast<const std::uint16_t *>(wide.data()), wide.size());
}

std::string SystemMessage(const std::string &path, DWORD code) {
    return path + ": " + std::system_category().message(static_cast<int>(code));
}

HANDLE AsHandle(void *h) { return static_cast<HANDLE>(h); }
#else
// Follows the symbolic links at `path` to the name of the file itself, which
// need not exist yet (a dangling link names the file the plain open would
// create). A relative link is relative to the folder holding the link.
bool FollowLinks(std::string path, std::string &target) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            target = path;
            return true;
        }
        char link[4096];
        const ssize_t n = ::readlink(path.c_str(), link, sizeof link);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof link) return false;
        std::string next(link, static_cast<std::size_t>(n));
        path = next[0] == '/' ? next : FolderOf(path) + next;
    }
    return false;  // a loop, as the plain open's ELOOP
}

// Creates the temporary file the way fopen creates a new one (mode 0666
// less the umask, applied by the system), but only if the name is free.
int CreateTemporary(const std::string &target, std::string &name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = TemporaryName(target, static_cast<unsigned long>(::getpid()));
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0 || errno != EEXIST) {
            if (fd < 0) name.clear();
            return fd;
        }
    }
    name.clear();
    errno = EEXIST;
    return -1;
}
#endif

}  // namespace

#if defined(_WIN32)
ReadResult ReadWholeFile(const std::string &path, std::vector<std::uint8_t> &data, std::size_t &length,
                         std::size_t reserveAfter, std::string &error) {
    length = 0;
    const std::wstring wide = Widen(path);
    if (wide.empty()) return ReadResult::CannotOpen;
    // Share mode none: refused while another program has the file open, and
    // nobody can open it while we read. A folder is refused here already (it
    // would need FILE_FLAG_BACKUP_SEMANTICS).
    const HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                   nullptr);
    if (h == INVALID_HANDLE_VALUE) return ReadResult::CannotOpen;
    // Pipes, consoles and devices are not files to read whole.
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(h) != FILE_TYPE_DISK) {
        ::CloseHandle(h);
        return ReadResult::CannotOpen;
    }
    if (!::GetFileInformationByHandle(h, &info)) {
        error = SystemMessage(path, ::GetLastError());
        ::CloseHandle(h);
        return ReadResult::SystemError;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        ::CloseHandle(h);
        return ReadResult::CannotOpen;
    }
    // The length is a 32-bit count; nothing of that size is a compressed image.
    if (info.nFileSizeHigh != 0) {
        ::CloseHandle(h);
        return ReadResult::ShortRead;
    }
    const std::size_t n = info.nFileSizeLow;
    try {
        data.assign(n + reserveAfter, 0);
    } catch (const std::bad_alloc &) {
        error = SystemMessage(path, ERROR_NOT_ENOUGH_MEMORY);
        ::CloseHandle(h);
        return ReadResult::SystemError;
    }
    std::size_t got = 0;
    while (got < n) {
        DWORD r = 0;
        if (!::ReadFile(h, data.data() + got, static_cast<DWORD>(n - got), &r, nullptr)) {
            error = SystemMessage(path, ::GetLastError());
            ::CloseHandle(h);
            data.clear();
            return ReadResult::SystemError;
        }
        if (r == 0) break;
        got += r;
    }
    ::CloseHandle(h);
    if (got != n) {
        data.clear();
        return ReadResult::ShortRead;
    }
    length = n;
    return ReadResult::Ok;
}
#else
ReadResult ReadWholeFile(const std::string &path, std::vector<std::uint8_t> &data, std::size_t &length,
                         std::size_t reserveAfter, std::string &error) {
    length = 0;
    // Non-blocking, so that a FIFO with no writer does not hold the open; the
    // kind of file is checked before anything waits on it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return ReadResult::CannotOpen;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // The system's own words for what failed, taken right where it failed.
    const auto systemError = [&](int e) {
        error = path + ": " + std::strerror(e);
        data.clear();
        return ReadResult::SystemError;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return systemError(errno);
    if (!S_ISREG(st.st_mode)) return ReadResult::CannotOpen;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return systemError(errno);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return ReadResult::CannotOpen;
    // The length is a 32-bit count; nothing of that size is a compressed image.
    if (static_cast<std::uint64_t>(st.st_size) > 0xFFFFFFFFull) return ReadResult::ShortRead;
    const std::size_t n = static_cast<std::size_t>(st.st_size);
    try {
        data.assign(n + reserveAfter, 0);
    } catch (const std::bad_alloc &) {
        return systemError(ENOMEM);
    }
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, data.data() + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return systemError(errno);
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    if (got != n) {
        data.clear();
        return ReadResult::ShortRead;
    }
    length = n;
    return ReadResult::Ok;
}
#endif

bool RenameReplacing(const std::string &from, const std::string &to) {
#if defined(_WIN32)
    const std::wstring wideFrom = Widen(from);
    const std::wstring wideTo = Widen(to);
    if (wideFrom.empty() || wideTo.empty()) return false;
    return ::MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

FileReplacement::~FileReplacement() { Discard(); }

#if defined(_WIN32)
void FileReplacement::Discard() {
    if (handle_ != nullptr) ::CloseHandle(AsHandle(handle_));
    handle_ = nullptr;
    if (!temporary_.empty()) ::DeleteFileW(Widen(temporary_).c_str());
    temporary_.clear();
}

bool FileReplacement::Open(const std::string &path) {
    Discard();
    target_.clear();
    inPlace_ = false;
    failed_ = false;
    const std::wstring wide = Widen(path);
    if (wide.empty()) return false;
    // Opening the existing file for writing asks the system exactly what the
    // plain open would: a read-only file or one the user may not write fails.
    const HANDLE existing = ::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    auto createTemporary = [&]() -> HANDLE {
        for (int attempt = 0; attempt < 100; ++attempt) {
            temporary_ = TemporaryName(target_, ::GetCurrentProcessId());
            const HANDLE h = ::CreateFileW(Widen(temporary_).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                           FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS) {
                if (h == INVALID_HANDLE_VALUE) temporary_.clear();
                return h;
            }
        }
        temporary_.clear();
        return INVALID_HANDLE_VALUE;
    };
    if (existing == INVALID_HANDLE_VALUE) {
        if (::GetLastError() != ERROR_FILE_NOT_FOUND) return false;  // no rights, missing folder, ...
        target_ = path;
        const HANDLE h = createTemporary();
        if (h == INVALID_HANDLE_VALUE) return false;
        handle_ = h;
        return true;
    }
    // The file actually opened, links followed: that is the one to replace.
    std::wstring finalName(32768, L'\0');
    const DWORD n = ::GetFinalPathNameByHandleW(existing, finalName.data(), static_cast<DWORD>(finalName.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    target_ = (n > 0 && n < finalName.size()) ? Narrow(finalName.substr(0, n)) : path;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool replaceable = ::GetFileType(existing) == FILE_TYPE_DISK &&
                             ::GetFileInformationByHandle(existing, &info) && info.nNumberOfLinks == 1;
    if (replaceable) {
        const HANDLE h = createTemporary();
        if (h != INVALID_HANDLE_VALUE) {
            ::CloseHandle(existing);
            handle_ = h;
            return true;
        }
        if (::GetLastError() != ERROR_ACCESS_DENIED) {
            ::CloseHandle(existing);
            return false;
        }
    }
    // In place, as the plain open: truncated, then written.
    if (::GetFileType(existing) == FILE_TYPE_DISK && !::SetEndOfFile(existing)) {
        ::CloseHandle(existing);
        return false;
    }
    handle_ = existing;
    inPlace_ = true;
    return true;
}

bool FileReplacement::Write(const void *data, std::size_t n) {
    if (handle_ == nullptr || failed_) return false;
    const auto *p = static_cast<const char *>(data);
    while (n > 0) {
        const DWORD chunk = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
        DWORD written = 0;
        if (!::WriteFile(AsHandle(handle_), p, chunk, &written, nullptr) || written == 0) {
            failed_ = true;
            return false;
        }
        p += written;
        n -= written;
    }
    return true;
}

bool FileReplacement::Commit() {
    if (handle_ == nullptr) return false;
    bool ok = !failed_;
    if (ok && ::GetFileType(AsHandle(handle_)) == FILE_TYPE_DISK) ok = ::FlushFileBuffers(AsHandle(handle_)) != 0;
    ok = ::CloseHandle(AsHandle(handle_)) != 0 && ok;
    handle_ = nullptr;
    if (!temporary_.empty()) {
        ok = ok && RenameReplacing(temporary_, target_);
        if (!ok) ::DeleteFileW(Widen(temporary_).c_str());
        temporary_.clear();
    }
    return ok;
}
#else
void FileReplacement::Discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

bool FileReplacement::Open(const std::string &path) {
    Discard();
    target_.clear();
    inPlace_ = false;
    failed_ = false;
    if (!FollowLinks(path, target_)) return false;
    // Opening the existing file for writing, without truncating it, asks the
    // system exactly what the plain open would (for root as for anyone: modes,
    // ACLs, a read-only file system). Non-blocking: a FIFO with no reader
    // fails instead of holding the caller.
    const int existing = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (existing < 0) {
        if (errno != ENOENT) return false;
        // A new file: created only where the plain open could create it.
        fd_ = CreateTemporary(target_, temporary_);
        return fd_ >= 0;
    }
    struct stat st {};
    if (::fstat(existing, &st) != 0) {
        ::close(existing);
        return false;
    }
    if (S_ISREG(st.st_mode) && st.st_nlink == 1) {
        const int fd = CreateTemporary(target_, temporary_);
        if (fd >= 0) {
            // The replacement must be the file the plain open would have left:
            // same owner, group and permission bits (owner first: a change of
            // owner may clear mode bits; set-id bits are not carried over, as a
            // write through the plain open would clear them).
            struct stat now {};
            bool same = ::fstat(fd, &now) == 0;
            if (same && (now.st_uid != st.st_uid || now.st_gid != st.st_gid))
                same = ::fchown(fd, st.st_uid, st.st_gid) == 0;
            same = same && ::fchmod(fd, st.st_mode & 0777) == 0;
            if (same) {
                ::close(existing);
                fd_ = fd;
                return true;
            }
            ::close(fd);
            ::unlink(temporary_.c_str());
            temporary_.clear();
        } else if (errno != EACCES && errno != EPERM) {
            // Out of space, too many files...: the plain open might succeed,
            // but a write would then lose the old file. Refused, nothing lost.
            ::close(existing);
            return false;
        }
    }
    // In place, as the plain open: truncated, then written.
    const int flags = ::fcntl(existing, F_GETFL);
    if (flags < 0 || ::fcntl(existing, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        (S_ISREG(st.st_mode) && ::ftruncate(existing, 0) != 0)) {
        ::close(existing);
        return false;
    }
    fd_ = existing;
    inPlace_ = true;
    return true;
}

bool FileReplacement::Write(const void *data, std::size_t n) {
    if (fd_ < 0 || failed_) return false;
    const auto *p = static_cast<const char *>(data);
    while (n > 0) {
        const ssize_t r = ::write(fd_, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            failed_ = true;
            return false;
        }
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

bool FileReplacement::Commit() {
    if (fd_ < 0) return false;
    bool ok = !failed_;
    // A FIFO or terminal cannot be synced; that is no failure of the write.
    if (ok && ::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) ok = false;
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    if (!temporary_.empty()) {
        ok = ok && RenameReplacing(temporary_, target_);
        if (!ok) ::unlink(temporary_.c_str());
        temporary_.clear();
    }
    return ok;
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
    // Long paths: grow the buffer until the whole name fits.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return "PyranaDemo";
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        if (buffer.size() >= 32768) return "PyranaDemo";
        buffer.resize(buffer.size() * 2);
    }
    return Narrow(std::filesystem::path(buffer).stem().wstring());
#else
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "PyranaDemo";
    return exe.stem().string();
#endif
}

}  // namespace platform
