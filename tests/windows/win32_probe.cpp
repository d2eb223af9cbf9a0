// The few Win32 calls the workflow cases need, kept out of their file:
// platform/window.h gives the dialog framework's constants (BI_RGB, ...)
// their own names, which <windows.h> defines as macros.
#include "tests/windows/win32_probe.h"

#include "platform/windows_api.h"

namespace win32_probe {

void *HoldForWriting(const std::wstring &path) {
    const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

void Release(void *handle) {
    if (handle != nullptr) ::CloseHandle(static_cast<HANDLE>(handle));
}

bool ModuleLoaded(const char *name) { return ::GetModuleHandleA(name) != nullptr; }

}  // namespace win32_probe
