#include "components/entry_tables.h"

namespace components {

AlgorithmLibrary algorithmLibrary;
CaptureLibrary captureLibrary;

void BindComponents() {
    algorithmLibrary = AlgorithmLibrary{};
    captureLibrary = CaptureLibrary{};

    algorithmLibrary.module = platform::LoadLibraryA(kAlgorithmLibraryName);
#define PYRANA_RESOLVE(table, name) table.name.Set(platform::GetProcAddress(table.module, #name));
#define PYRANA_RESOLVE_ALGORITHM(name) PYRANA_RESOLVE(algorithmLibrary, name)
#define PYRANA_RESOLVE_CAPTURE(name) PYRANA_RESOLVE(captureLibrary, name)
    PYRANA_ALGORITHM_ENTRIES(PYRANA_RESOLVE_ALGORITHM)

    captureLibrary.module = platform::LoadLibraryA(kCaptureLibraryName);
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
