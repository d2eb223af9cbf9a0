// Loading the outside libraries by their Windows file name.
#pragma once

#include <string>

namespace platform {

using ModuleHandle = void *;

// "ID_Fpr.dll" -> "libID_Fpr.so" (".dylib" on macOS, unchanged on Windows).
std::string ModuleFileName(const std::string &windowsName);

// Loads through the platform's normal library search (LD_LIBRARY_PATH, then
// the executable's RUNPATH $ORIGIN, then the system). Null when it fails.
ModuleHandle LoadLibraryA(const std::string &windowsName);
void *GetProcAddress(ModuleHandle module, const char *name);
void FreeLibrary(ModuleHandle module);

// Tests load the scriptable fake libraries from their own folder: with a
// folder set, LoadLibraryA looks there only. Empty restores the normal search.
void SetModuleDirectory(const std::string &folder);

}  // namespace platform
