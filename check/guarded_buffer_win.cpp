// Windows: the same layout as on POSIX, with VirtualAlloc and a
// PAGE_NOACCESS page after the buffer.
#include <windows.h>

#include <cstring>
#include <new>

#include "check/guarded_buffer.h"

namespace check {

std::uint8_t CanaryByte(std::size_t offset) { return static_cast<std::uint8_t>(0xC3 ^ (offset * 7)); }

GuardedBuffer::GuardedBuffer(std::size_t size, std::size_t slack) : size_(size) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const std::size_t page = info.dwPageSize;
    const std::size_t pages = (size + slack) / page + 1;  // at least one canary byte
    dataPagesBytes_ = pages * page;
    mapBytes_ = dataPagesBytes_ + page;
    void *p = VirtualAlloc(nullptr, mapBytes_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (p == nullptr) throw std::bad_alloc();
    map_ = static_cast<std::uint8_t *>(p);
    DWORD old = 0;
    if (!VirtualProtect(map_ + dataPagesBytes_, page, PAGE_NOACCESS, &old)) {
        VirtualFree(map_, 0, MEM_RELEASE);
        throw std::bad_alloc();
    }
    data_ = map_ + dataPagesBytes_ - slack - size;
    RestoreCanary();
    std::memset(data_, 0, size + slack);
}

GuardedBuffer::~GuardedBuffer() { VirtualFree(map_, 0, MEM_RELEASE); }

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
    DWORD old = 0;
    VirtualProtect(map_, dataPagesBytes_, readOnly ? PAGE_READONLY : PAGE_READWRITE, &old);
}

}  // namespace check
