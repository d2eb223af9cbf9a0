// One of the two libraries loaded by path, as the tool sees it: every entry
// point of its X-list resolved by name (null when missing).
#pragma once

#include <dlfcn.h>

#define PYRANA_LOADED_MEMBER(name) name##_t name = nullptr;
#define PYRANA_LOADED_RESOLVE(name) name = reinterpret_cast<name##_t>(dlsym(module, #name));

// PYRANA_LOADED_LIBRARY(Scanner, PYRANA_CAPTURE_ENTRIES) defines
// struct Scanner { module; one pointer per entry point; Scanner(path) }.
#define PYRANA_LOADED_LIBRARY(Type, ENTRIES)                                \
    struct Type {                                                           \
        void *module = nullptr;                                             \
        ENTRIES(PYRANA_LOADED_MEMBER)                                       \
        explicit Type(const char *path) {                                   \
            module = dlopen(path, RTLD_NOW | RTLD_LOCAL);                   \
            if (module) {                                                   \
                ENTRIES(PYRANA_LOADED_RESOLVE)                              \
            }                                                               \
        }                                                                   \
        ~Type() {                                                           \
            if (module) dlclose(module);                                    \
        }                                                                   \
        Type(const Type &) = delete;                                        \
        Type &operator=(const Type &) = delete;                             \
    }
