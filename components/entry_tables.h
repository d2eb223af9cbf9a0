// The entry tables of the two outside libraries, bound once when the main
// dialog opens, by file name and entry-point name.
//
// Every call goes through an Entry: an entry point that did not resolve is
// never called; calling it behaves as a call that returned 0 and wrote
// nothing. `if (table.Name)` tells whether it resolved.
#pragma once

#include "components/algorithm_library.h"
#include "components/capture_library.h"
#include "platform/module.h"

#include <string>

namespace components {

template <typename Fn>
class Entry;

template <typename R, typename... Args>
class Entry<R(PYRANA_CALL *)(Args...)> {
public:
    using Pointer = R(PYRANA_CALL *)(Args...);
    R operator()(Args... args) const { return fn_ ? fn_(args...) : R{}; }
    explicit operator bool() const { return fn_ != nullptr; }
    void Set(void *address) { fn_ = reinterpret_cast<Pointer>(address); }
    Pointer Get() const { return fn_; }

private:
    Pointer fn_ = nullptr;
};

struct AlgorithmLibrary {
    platform::ModuleHandle module = nullptr;
    // Why the library did not load, in the loader's words; empty once loaded.
    std::string loadError;
#define PYRANA_ENTRY_MEMBER(name) Entry<name##_t> name;
    PYRANA_ALGORITHM_ENTRIES(PYRANA_ENTRY_MEMBER)
};

struct CaptureLibrary {
    platform::ModuleHandle module = nullptr;
    std::string loadError;
    PYRANA_CAPTURE_ENTRIES(PYRANA_ENTRY_MEMBER)
#undef PYRANA_ENTRY_MEMBER
};

// Process-wide, all null at start; unloading leaves the pointers as they were.
extern AlgorithmLibrary algorithmLibrary;
extern CaptureLibrary captureLibrary;

constexpr const char *kAlgorithmLibraryName = "ID_Fpr.dll";
constexpr const char *kCaptureLibraryName = "ID_FprCap.dll";

// Loads ID_Fpr.dll and resolves its 11 entry points, then ID_FprCap.dll and
// its 20, each in table order. A library that does not load leaves a null
// handle and null entries, and the loader's message in its table's
// loadError; the dialog shows nothing then, but the terminal (stderr) gets
// one line saying which library did not load and why.
void BindComponents();

// Unloads ID_Fpr.dll, then ID_FprCap.dll (the order of loading).
void UnloadComponents();

}  // namespace components
