// Windows: the same layout as on POSIX, with VirtualAlloc and a
// PAGE_NOACCESS page after the buffer.
#include <windows.h>

#include <cstring>
#include <new>

#include "check/guarded_buffer.h"

namespace check {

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

void GuardedBuffer::SetReadOnly(bool readOnly) {
    DWORD old = 0;
    VirtualProtect(map_, dataPagesBytes_, readOnly ? PAGE_READONLY : PAGE_READWRITE, &old);
}

}  // namespace check
