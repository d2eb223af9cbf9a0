// One of the two libraries loaded by path, as the tool sees it: every entry
// point of its X-list resolved by name (null when missing).
#pragma once

#include <string>

#include "platform/module.h"

#define PYRANA_LOADED_MEMBER(name) name##_t name = nullptr;
#define PYRANA_LOADED_RESOLVE(name) name = reinterpret_cast<name##_t>(platform::GetProcAddress(module, #name));

#ifdef PYRANA_BIN_DIR
namespace testing_support {
// A library of the build, by its Windows name: bin/libID_Fpr.so, bin/ID_Fpr.dll.
inline std::string BuiltLibrary(const char *windowsName) {
    return std::string(PYRANA_BIN_DIR) + "/" + platform::ModuleFileName(windowsName);
}
}  // namespace testing_support
#endif

// PYRANA_LOADED_LIBRARY(Scanner, PYRANA_CAPTURE_ENTRIES) defines
// struct Scanner { module; one pointer per entry point; Scanner(path) }.
#define PYRANA_LOADED_LIBRARY(Type, ENTRIES)                                \
    struct Type {                                                           \
        platform::ModuleHandle module = nullptr;                            \
        ENTRIES(PYRANA_LOADED_MEMBER)                                       \
        explicit Type(const std::string &path) {                            \
            module = platform::LoadModuleFile(path);                        \
            if (module) {                                                   \
                ENTRIES(PYRANA_LOADED_RESOLVE)                              \
            }                                                               \
        }                                                                   \
        ~Type() { platform::FreeLibrary(module); }                          \
        Type(const Type &) = delete;                                        \
        Type &operator=(const Type &) = delete;                             \
    }
