#include "components/entry_tables.h"

#include <cstdio>

namespace components {
namespace {

// One line for whoever started the program from a terminal: the dialog
// reports a library that did not load only as a failed initialisation.
void ReportLoadFailure(const char *name, const std::string &why) {
    std::fprintf(stderr, "PyranaDemo: %s was not loaded: %s\n", name, why.c_str());
    std::fflush(stderr);
}

}  // namespace

AlgorithmLibrary algorithmLibrary;
CaptureLibrary captureLibrary;

void BindComponents() {
    algorithmLibrary = AlgorithmLibrary{};
    captureLibrary = CaptureLibrary{};

    algorithmLibrary.module = platform::LoadLibraryA(kAlgorithmLibraryName, &algorithmLibrary.loadError);
    if (algorithmLibrary.module == nullptr) ReportLoadFailure(kAlgorithmLibraryName, algorithmLibrary.loadError);
#define PYRANA_RESOLVE(table, name) table.name.Set(platform::GetProcAddress(table.module, #name));
#define PYRANA_RESOLVE_ALGORITHM(name) PYRANA_RESOLVE(algorithmLibrary, name)
#define PYRANA_RESOLVE_CAPTURE(name) PYRANA_RESOLVE(captureLibrary, name)
    PYRANA_ALGORITHM_ENTRIES(PYRANA_RESOLVE_ALGORITHM)

    captureLibrary.module = platform::LoadLibraryA(kCaptureLibraryName, &captureLibrary.loadError);
    if (captureLibrary.module == nullptr) ReportLoadFailure(kCaptureLibraryName, captureLibrary.loadError);
    PYRANA_CAPTURE_ENTRIES(PYRANA_RESOLVE_CAPTURE)
#undef PYRANA_RESOLVE_CAPTURE
#undef PYRANA_RESOLVE_ALGORITHM
#undef PYRANA_RESOLVE
}

void UnloadComponents() {
    platform::FreeLibrary(algorithmLibrary.module);
    platform::FreeLibrary(captureLibrary.module);
}

}  // namespace components
