#include "check/guarded_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <new>

namespace check {

std::uint8_t CanaryByte(std::size_t offset) { return static_cast<std::uint8_t>(0xC3 ^ (offset * 7)); }

GuardedBuffer::GuardedBuffer(std::size_t size, std::size_t slack) : size_(size) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // At least one byte of canary before the buffer, so even a buffer of a
    // whole number of pages has its underrun seen.
    const std::size_t pages = (size + slack) / page + 1;
    dataPagesBytes_ = pages * page;
    mapBytes_ = dataPagesBytes_ + page;
    void *p = mmap(nullptr, mapBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    map_ = static_cast<std::uint8_t *>(p);
    if (mprotect(map_ + dataPagesBytes_, page, PROT_NONE) != 0) {
        munmap(map_, mapBytes_);
        throw std::bad_alloc();
    }
    data_ = map_ + dataPagesBytes_ - slack - size;
    RestoreCanary();
    std::memset(data_, 0, size + slack);
}

GuardedBuffer::~GuardedBuffer() { munmap(map_, mapBytes_); }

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

void GuardedBuffer::SetReadOnly(bool readOnly) {
    mprotect(map_, dataPagesBytes_, readOnly ? PROT_READ : PROT_READ | PROT_WRITE);
}

}  // namespace check
