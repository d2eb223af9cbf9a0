// libfprint's virtual_image driver as a test reader: set up through the
// environment before the reader is looked for, fed through its socket.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fprint_testing {

// A fresh socket path per fixture, in a private temporary folder.
class VirtualReaderEnvironment {
public:
    VirtualReaderEnvironment() {
        char pattern[] = "/tmp/pyrana-fprint-XXXXXX";
        folder_ = ::mkdtemp(pattern) ? pattern : "";
        socket_ = folder_ + "/virtual-image.socket";
        ::setenv("FP_DRIVERS_WHITELIST", "virtual_image", 1);
        ::setenv("FP_VIRTUAL_IMAGE", socket_.c_str(), 1);
        ::unsetenv("PYRANA_FPRINT_DEVICE");
    }
    ~VirtualReaderEnvironment() {
        ::unsetenv("FP_VIRTUAL_IMAGE");
        std::error_code ec;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
    }
    const std::string &Socket() const { return socket_; }

private:
    std::string folder_, socket_;
};

// The client end of the virtual reader's socket. Each message is two
// native-endian int32 a, b: a >= 0 an image a wide and b high followed by its
// bytes; -1 a retry error b; -2 a fatal error b; -4 finger on (b = 1) or
// off; -5 the reader removed.
class VirtualReaderClient {
public:
    // Connects once the opened reader listens (false after `waitMs`).
    bool Connect(const std::string &path, int waitMs = 10000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (std::chrono::steady_clock::now() < deadline) {
            fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
            if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) return true;
            if (fd_ >= 0) ::close(fd_);
            fd_ = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    ~VirtualReaderClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool SendImage(const std::vector<std::uint8_t> &pixels, int width, int height) {
        return Header(width, height) && Write(pixels.data(), pixels.size());
    }
    bool SendRetry(int code) { return Header(-1, code); }
    bool SendFatal(int code) { return Header(-2, code); }
    bool SendRemoved() { return Header(-5, 0); }

private:
    bool Header(std::int32_t a, std::int32_t b) {
        const std::int32_t header[2] = {a, b};
        return Write(header, sizeof header);
    }
    bool Write(const void *data, std::size_t size) {
        const auto *p = static_cast<const char *>(data);
        while (size > 0) {
            const ssize_t n = ::send(fd_, p, size, MSG_NOSIGNAL);
            if (n <= 0) return false;
            p += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }
    int fd_ = -1;
};

}  // namespace fprint_testing
