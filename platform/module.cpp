#include "platform/module.h"

#include <mutex>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace platform {
namespace {
std::mutex directoryMutex;
std::string moduleDirectory;
}  // namespace

std::string ModuleFileName(const std::string &windowsName) {
#if defined(_WIN32)
    return windowsName;
#else
    std::string base = windowsName;
    const std::string dll = ".dll";
    if (base.size() >= dll.size()) {
        std::string tail = base.substr(base.size() - dll.size());
        for (char &c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (tail == dll) base.resize(base.size() - dll.size());
    }
#if defined(__APPLE__)
    return "lib" + base + ".dylib";
#else
    return "lib" + base + ".so";
#endif
#endif
}

void SetModuleDirectory(const std::string &folder) {
    std::lock_guard<std::mutex> guard(directoryMutex);
    moduleDirectory = folder;
}

ModuleHandle LoadLibraryA(const std::string &windowsName) {
    std::string file = ModuleFileName(windowsName);
    {
        std::lock_guard<std::mutex> guard(directoryMutex);
        if (!moduleDirectory.empty()) file = moduleDirectory + "/" + file;
    }
#if defined(_WIN32)
    return ::LoadLibraryA(file.c_str());
#else
    return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
}

void *GetProcAddress(ModuleHandle module, const char *name) {
    if (module == nullptr) return nullptr;
#if defined(_WIN32)
    return reinterpret_cast<void *>(::GetProcAddress(static_cast<HMODULE>(module), name));
#else
    return dlsym(module, name);
#endif
}

void FreeLibrary(ModuleHandle module) {
    if (module == nullptr) return;
#if defined(_WIN32)
    ::FreeLibrary(static_cast<HMODULE>(module));
#else
    dlclose(module);
#endif
}

}  // namespace platform
