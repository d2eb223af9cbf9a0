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

}  // namespace platform
