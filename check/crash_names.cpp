#include "check/child_process.h"

#include <cstdio>

#ifndef _WIN32
#include <cstring>
#endif

namespace check {

#ifdef _WIN32
std::string CrashName(unsigned code) {
    const char *name = nullptr;
    switch (code) {
    case 0xC0000005: name = "access violation"; break;
    case 0xC00000FD: name = "stack overflow"; break;
    case 0xC000001D: name = "illegal instruction"; break;
    case 0xC0000096: name = "privileged instruction"; break;
    case 0xC0000094: name = "integer division by zero"; break;
    case 0xC0000095: name = "integer overflow"; break;
    case 0xC0000374: name = "heap corruption"; break;
    case 0xC0000409: name = "stack buffer overrun or fast fail"; break;
    case 0xC0000006: name = "in-page error"; break;
    case 0xC000008C: name = "array bounds exceeded"; break;
    case 0xC0000025: name = "noncontinuable exception"; break;
    case 0xC0000026: name = "invalid exception disposition"; break;
    case 0x80000002: name = "misaligned data"; break;
    case 0xE06D7363: name = "C++ exception not caught"; break;
    case 0x40000015: name = "abort"; break;
    default: break;
    }
    char buffer[80];
    if (name) std::snprintf(buffer, sizeof buffer, "%s (0x%08X)", name, code);
    else std::snprintf(buffer, sizeof buffer, "exception 0x%08X", code);
    return buffer;
}
#else
std::string CrashName(unsigned code) {
    const char *abbrev = sigabbrev_np(static_cast<int>(code));
    return abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(code);
}
#endif

}  // namespace check
