// Windows: LoadLibraryExW, entry points by their plain exported names.
// Loading runs the DLL's DllMain, which may crash or hang like any call, so
// it is traced as a call: a hang is one with the call limit, a crash is
// reported with "LoadLibrary(<file>)", both by the loading check.
#include <windows.h>

#include <filesystem>

#include "check/libraries.h"
#include "check/text.h"

namespace check {
namespace {

std::string ErrorText(DWORD code) { return SystemMessage(code) + " (error " + std::to_string(code) + ")"; }

std::wstring ProgramFolder() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return std::filesystem::path(path).parent_path().wstring();
}

void *Open(const std::string &file, const wchar_t *searchName, std::string &path, std::string &error) {
    // The working directory is no place to look for a library or for
    // anything a library loads.
    SetDllDirectoryW(L"");
    // Without a file: this program's folder, as the tool itself loads them.
    const std::wstring target = file.empty() ? ProgramFolder() + L"\\" + searchName : Widen(file);
    std::string call = "LoadLibrary(" + Narrow(std::filesystem::path(target).filename().wstring()) + ")";
    for (char &ch : call)
        if (static_cast<unsigned char>(ch) < 0x20) ch = '?';  // one line of the channel
    trace::Enter(call.c_str());
    // Its own folder first for what it depends on.
    HMODULE module = LoadLibraryExW(target.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    const DWORD code = GetLastError();
    trace::Leave();
    if (module == nullptr) {
        error = Narrow(target) + ": " + ErrorText(code);
        return nullptr;
    }
    std::wstring loaded(32768, L'\0');
    loaded.resize(GetModuleFileNameW(module, loaded.data(), static_cast<DWORD>(loaded.size())));
    path = Narrow(loaded);
    return module;
}

template <typename T>
T Resolve(void *module, const char *name) {
    return reinterpret_cast<T>(reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(module), name)));
}

}  // namespace

bool Load(CaptureLib &lib, const std::string &file) {
    lib.module = Open(file, L"ID_FprCap.dll", lib.path, lib.error);
    if (lib.module == nullptr) return false;
#define PYRANA_CHECK_RESOLVE(name) lib.name = Resolve<name##_t>(lib.module, #name);
    PYRANA_CAPTURE_ENTRIES(PYRANA_CHECK_RESOLVE)
    return true;
}

bool Load(AlgorithmLib &lib, const std::string &file) {
    lib.module = Open(file, L"ID_Fpr.dll", lib.path, lib.error);
    if (lib.module == nullptr) return false;
    PYRANA_ALGORITHM_ENTRIES(PYRANA_CHECK_RESOLVE)
#undef PYRANA_CHECK_RESOLVE
    return true;
}

}  // namespace check
