// Texts and file names as the checker handles them on every platform: UTF-8
// inside, UTF-16 only at the Windows API.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace check {

// `text` with every byte sequence that is not UTF-8 replaced by U+FFFD, so a
// library's text (which may be anything) can go into JSON and HTML.
std::string ValidUtf8(const std::string &text);

// fopen for a UTF-8 file name (on Windows through the UTF-16 API, so a
// name in any script opens).
std::FILE *OpenFile(const std::string &file, const char *mode);

// A file name in UTF-8 as a path, and back (on Windows through UTF-16: the
// narrow API would take the ANSI code page).
std::filesystem::path PathOf(const std::string &utf8);
std::string Utf8Of(const std::filesystem::path &path);

#ifdef _WIN32
std::wstring Widen(const std::string &utf8);
std::string Narrow(const std::wstring &utf16);
// The system's words for a Win32 error code, without the line break
// FormatMessage ends them with ("error N" when it has none).
std::string SystemMessage(unsigned long code);
#endif

}  // namespace check
