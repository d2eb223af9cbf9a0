// The two libraries as a check sees them: loaded by path (or by the tool's
// search), each entry point resolved by name, null when missing.
#pragma once

#include <string>

#include "components/algorithm_library.h"
#include "components/capture_library.h"
#include "check/trace.h"

namespace check {

#define PYRANA_CHECK_MEMBER(name) name##_t name = nullptr;

struct CaptureLib {
    void *module = nullptr;
    std::string path;  // the file the loader took
    std::string error;
    PYRANA_CAPTURE_ENTRIES(PYRANA_CHECK_MEMBER)
};

struct AlgorithmLib {
    void *module = nullptr;
    std::string path;
    std::string error;
    PYRANA_ALGORITHM_ENTRIES(PYRANA_CHECK_MEMBER)
};

#undef PYRANA_CHECK_MEMBER

// `file` empty: the tool's search for `toolName` (LD_LIBRARY_PATH, then
// this program's folder through its RUNPATH). A path: that file alone.
bool Load(CaptureLib &lib, const std::string &file);
bool Load(AlgorithmLib &lib, const std::string &file);

}  // namespace check
