#include "check/libraries.h"

#include <dlfcn.h>
#include <link.h>

namespace check {
namespace {

void *Open(const std::string &file, const char *searchName, std::string &path, std::string &error) {
    dlerror();
    void *module = dlopen(file.empty() ? searchName : file.c_str(), RTLD_NOW | RTLD_LOCAL);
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
