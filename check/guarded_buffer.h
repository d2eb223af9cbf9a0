// Buffers whose last byte ends exactly at an inaccessible page.
//
// A library is given no buffer sizes, so the only way to catch a write (or a
// read) one byte past the end at the very call that does it is to put the end
// against a page the process may not touch: the overrun faults at once and
// the check names the call it was in. The bytes before the buffer, up to the
// start of its first page, hold a canary pattern, so a write before the
// buffer is seen when the call returns.
#pragma once

#include <cstddef>
#include <cstdint>

namespace check {

class GuardedBuffer {
public:
    // `slack` bytes of zeros between the buffer's end and the guard page: a
    // lenient buffer for checks that look at something else, so one fault is
    // reported by the one check that is about it.
    explicit GuardedBuffer(std::size_t size, std::size_t slack = 0);
    ~GuardedBuffer();
    GuardedBuffer(const GuardedBuffer &) = delete;
    GuardedBuffer &operator=(const GuardedBuffer &) = delete;

    std::uint8_t *data() { return data_; }
    const std::uint8_t *data() const { return data_; }
    std::size_t size() const { return size_; }
    char *chars() { return reinterpret_cast<char *>(data_); }

    // Every byte of the buffer set to `pattern`, for telling written bytes
    // from untouched ones after a call.
    void Fill(std::uint8_t pattern);
    // One past the last byte that differs from `pattern`: how far the call
    // wrote (0 when it wrote nothing or only bytes equal to the pattern).
    std::size_t WrittenExtent(std::uint8_t pattern) const;
    // Bytes equal to `pattern` among the first `n`.
    std::size_t CountEqual(std::uint8_t pattern, std::size_t n) const;

    // Number of canary bytes (before the buffer) no longer intact.
    std::size_t CanaryDamage() const;
    void RestoreCanary();

    // Input buffers are read-only while the library has them.
    void SetReadOnly(bool readOnly);

private:
    std::uint8_t *map_ = nullptr;
    std::size_t mapBytes_ = 0;
    std::size_t dataPagesBytes_ = 0;
    std::uint8_t *data_ = nullptr;
    std::size_t size_ = 0;
};

std::uint8_t CanaryByte(std::size_t offset);

}  // namespace check
