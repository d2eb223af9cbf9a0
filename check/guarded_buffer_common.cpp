// What a guarded buffer does with its bytes, the same on every platform;
// guarded_buffer.cpp (POSIX) and guarded_buffer_win.cpp (Windows) only map,
// protect and free the pages.
#include <cstring>

#include "check/guarded_buffer.h"

namespace check {

std::uint8_t CanaryByte(std::size_t offset) { return static_cast<std::uint8_t>(0xC3 ^ (offset * 7)); }

void GuardedBuffer::RestoreCanary() {
    for (std::uint8_t *q = map_; q < data_; ++q) *q = CanaryByte(static_cast<std::size_t>(q - map_));
}

std::size_t GuardedBuffer::CanaryDamage() const {
    std::size_t damaged = 0;
    for (const std::uint8_t *q = map_; q < data_; ++q) damaged += *q != CanaryByte(static_cast<std::size_t>(q - map_));
    return damaged;
}

void GuardedBuffer::Fill(std::uint8_t pattern) { std::memset(data_, pattern, size_); }

std::size_t GuardedBuffer::WrittenExtent(std::uint8_t pattern) const {
    std::size_t n = size_;
    while (n > 0 && data_[n - 1] == pattern) --n;
    return n;
}

std::size_t GuardedBuffer::CountEqual(std::uint8_t pattern, std::size_t n) const {
    std::size_t count = 0;
    for (std::size_t i = 0; i < n && i < size_; ++i) count += data_[i] == pattern;
    return count;
}

}  // namespace check
