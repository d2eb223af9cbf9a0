// What the faulty libraries need of the system, for Linux and Windows alike:
// the real library's entry points, waiting without end, and short sleeps.
#pragma once

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>

#include <string>

namespace faulty {

// The real library, given relative to this library's own folder (the build
// tree's layout), loaded by its full path: never by a search.
inline void *RealEntry(const char *relativePath, const char *name) {
    static HMODULE module = [relativePath] {
        HMODULE self = nullptr;
        wchar_t path[MAX_PATH];
        if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                reinterpret_cast<LPCWSTR>(&RealEntry), &self) ||
            GetModuleFileNameW(self, path, MAX_PATH) == 0)
            return static_cast<HMODULE>(nullptr);
        std::wstring file(path);
        file.resize(file.find_last_of(L"\\/") + 1);
        for (const char *c = relativePath; *c; ++c) file += static_cast<wchar_t>(*c == '/' ? '\\' : *c);
        return LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }();
    void *entry = module ? reinterpret_cast<void *>(GetProcAddress(module, name)) : nullptr;
    if (entry == nullptr) std::abort();
    return entry;
}

[[noreturn]] inline void WaitForever() {
    for (;;) Sleep(INFINITE);
}
inline void SleepMilliseconds(unsigned ms) { Sleep(ms); }

}  // namespace faulty

#else
#include <dlfcn.h>
#include <unistd.h>

namespace faulty {

inline void *RealEntry(const char *file, const char *name) {
    static void *module = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    void *entry = module ? dlsym(module, name) : nullptr;
    if (entry == nullptr) std::abort();
    return entry;
}

[[noreturn]] inline void WaitForever() {
    for (;;) pause();
}
inline void SleepMilliseconds(unsigned ms) { usleep(ms * 1000u); }

}  // namespace faulty
#endif
