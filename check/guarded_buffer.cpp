#include "check/guarded_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <new>

namespace check {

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

void GuardedBuffer::SetReadOnly(bool readOnly) {
    mprotect(map_, dataPagesBytes_, readOnly ? PROT_READ : PROT_READ | PROT_WRITE);
}

}  // namespace check
