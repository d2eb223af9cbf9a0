// Wide-to-narrow text conversion: UTF-16 code units to the narrow encoding
// of this platform (UTF-8).
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Converts `count` UTF-16 code units. Unpaired surrogates become '?', the
// replacement the ANSI conversion used for what it cannot show. Zero units
// are converted like any other; the caller decides where the text ends.
std::string WideToNarrow(const std::uint16_t *units, std::size_t count);

// A library's narrow text (the system's ANSI code page on Windows, UTF-8
// elsewhere) as our narrow encoding (UTF-8). Reads up to the first zero byte
// or `size` bytes, never further; bytes that are not valid UTF-8 become '?'.
std::string LibraryTextToNarrow(const char *text, std::size_t size);

}  // namespace platform
