#pragma once

#include <string>

namespace win32_probe {

// Another program's handle on an existing file, open for writing and
// sharing reads and writes; null when it cannot be opened.
void *HoldForWriting(const std::wstring &path);
void Release(void *handle);
// True while a module of that file name is loaded in this process.
bool ModuleLoaded(const char *name);

}  // namespace win32_probe
