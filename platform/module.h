// Loading the outside libraries by their Windows file name.
#pragma once

#include <string>

namespace platform {

using ModuleHandle = void *;

// "ID_Fpr.dll" -> "libID_Fpr.so" (".dylib" on macOS, unchanged on Windows).
std::string ModuleFileName(const std::string &windowsName);

// Loads through the platform's normal library search (LD_LIBRARY_PATH, then
// the executable's RUNPATH $ORIGIN, then the system). Null when it fails.
// With `why`, a failure leaves the loader's own message there.
ModuleHandle LoadLibraryA(const std::string &windowsName, std::string *why = nullptr);
// Loads exactly this file (UTF-8 path), with no search. Null when it fails,
// with the loader's message (which names the file) in *why when given.
ModuleHandle LoadModuleFile(const std::string &file, std::string *why = nullptr);
void *GetProcAddress(ModuleHandle module, const char *name);
void FreeLibrary(ModuleHandle module);

// The operator's choice of where one library comes from: a library file, or
// a folder that holds it under its platform file name. Once chosen,
// LoadLibraryA(windowsName) loads exactly that file (made absolute, so no
// search path is ever involved) and nothing else. Returns the absolute file,
// or an empty string with *why filled when the path names neither a file nor
// a folder holding the library. An empty fileOrFolder clears the choice.
std::string ChooseModuleFile(const std::string &windowsName, const std::string &fileOrFolder,
                             std::string *why = nullptr);

// The file chosen for windowsName, empty when the normal search applies.
std::string ChosenModuleFile(const std::string &windowsName);

// Tests load the scriptable fake libraries from their own folder: with a
// folder set, LoadLibraryA looks there only. Empty restores the normal search.
void SetModuleDirectory(const std::string &folder);

}  // namespace platform
