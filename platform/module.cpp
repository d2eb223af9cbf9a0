#include "platform/module.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

#if defined(_WIN32)
#include "platform/windows_api.h"
#else
#include <dlfcn.h>
#endif

namespace platform {
namespace {
std::mutex directoryMutex;
std::string moduleDirectory;
std::map<std::string, std::string> chosenFiles;  // windows name -> absolute file, UTF-8

std::filesystem::path PathFromUtf8(const std::string &text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8FromPath(const std::filesystem::path &path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}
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

std::string ChooseModuleFile(const std::string &windowsName, const std::string &fileOrFolder,
                             std::string *why) {
    namespace fs = std::filesystem;
    auto refuse = [&](const std::string &reason) {
        if (why != nullptr) *why = reason;
        return std::string();
    };
    if (fileOrFolder.empty()) {
        std::lock_guard<std::mutex> guard(directoryMutex);
        chosenFiles.erase(windowsName);
        return std::string();
    }
    std::error_code error;
    fs::path path = fs::absolute(PathFromUtf8(fileOrFolder), error);
    if (error) return refuse(fileOrFolder + ": " + error.message());
    if (fs::is_directory(path, error)) path /= PathFromUtf8(ModuleFileName(windowsName));
    if (!fs::is_regular_file(path, error))
        return refuse(Utf8FromPath(path) + ": no such library file");
    std::string file = Utf8FromPath(path.lexically_normal());
    std::lock_guard<std::mutex> guard(directoryMutex);
    chosenFiles[windowsName] = file;
    return file;
}

std::string ChosenModuleFile(const std::string &windowsName) {
    std::lock_guard<std::mutex> guard(directoryMutex);
    auto found = chosenFiles.find(windowsName);
    return found == chosenFiles.end() ? std::string() : found->second;
}

ModuleHandle LoadLibraryA(const std::string &windowsName, std::string *why) {
    std::string file = ModuleFileName(windowsName);
    {
        std::lock_guard<std::mutex> guard(directoryMutex);
        auto chosen = chosenFiles.find(windowsName);
        if (chosen != chosenFiles.end()) file = chosen->second;
        else if (!moduleDirectory.empty()) file = moduleDirectory + "/" + file;
    }
    return LoadModuleFile(file, why);
}

ModuleHandle LoadModuleFile(const std::string &file, std::string *why) {
#if defined(_WIN32)
    // Never the current directory: a bare name is looked for beside the
    // program and in the system's folders only; a path is used as it is
    // (made absolute, with the backslashes LoadLibrary asks for), and the
    // library's own dependencies are looked for beside it first.
    std::filesystem::path path = PathFromUtf8(file).make_preferred();
    DWORD where = LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
    if (path.has_parent_path()) {
        std::error_code error;
        path = std::filesystem::absolute(path, error);
        where |= LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR;
    }
    HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr, where);
    if (module == nullptr && why != nullptr) {
        const DWORD error = ::GetLastError();
        wchar_t *text = nullptr;
        const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                             FORMAT_MESSAGE_IGNORE_INSERTS,
                                         nullptr, error, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
        std::wstring message = n > 0 && text != nullptr ? std::wstring(text, n) : std::wstring();
        if (text != nullptr) ::LocalFree(text);
        while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' '))
            message.pop_back();
        *why = Utf8FromPath(path) + ": " + Utf8FromPath(std::filesystem::path(message)) + " (error " +
               std::to_string(error) + ")";
    }
    return module;
#else
    ModuleHandle module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr && why != nullptr) {
        // dlerror's text names the file and says what the loader found wrong.
        const char *error = dlerror();
        *why = error != nullptr ? error : file + ": cannot be loaded";
    }
    return module;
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
