#include "check/libraries.h"

#include <dlfcn.h>
#include <link.h>

#include <filesystem>

namespace check {
namespace {

void *Open(const std::string &file, const char *searchName, std::string &path, std::string &error) {
    dlerror();
    // Loading runs the library's own initialisation, which may crash or
    // hang like any call: the parent is told, so a hang is one with the call
    // limit and names the file.
    std::string call = "dlopen(" + std::filesystem::path(file.empty() ? searchName : file).filename().string() + ")";
    for (char &ch : call)
        if (static_cast<unsigned char>(ch) < 0x20) ch = '?';  // one line of the channel
    trace::Enter(call.c_str());
    void *module = dlopen(file.empty() ? searchName : file.c_str(), RTLD_NOW | RTLD_LOCAL);
    trace::Leave();
    if (module == nullptr) {
        const char *e = dlerror();
        error = e ? e : "cannot be loaded";
        return nullptr;
    }
    link_map *map = nullptr;
    if (dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name) path = map->l_name;
    return module;
}

}  // namespace

bool Load(CaptureLib &lib, const std::string &file) {
    lib.module = Open(file, "libID_FprCap.so", lib.path, lib.error);
    if (lib.module == nullptr) return false;
#define PYRANA_CHECK_RESOLVE(name) lib.name = reinterpret_cast<name##_t>(dlsym(lib.module, #name));
    PYRANA_CAPTURE_ENTRIES(PYRANA_CHECK_RESOLVE)
    return true;
}

bool Load(AlgorithmLib &lib, const std::string &file) {
    lib.module = Open(file, "libID_Fpr.so", lib.path, lib.error);
    if (lib.module == nullptr) return false;
    PYRANA_ALGORITHM_ENTRIES(PYRANA_CHECK_RESOLVE)
#undef PYRANA_CHECK_RESOLVE
    return true;
}

}  // namespace check
