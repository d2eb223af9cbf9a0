// libfprint's log messages, kept instead of printed.
//
// libfprint logs through GLib, both with g_log and with structured logging,
// so only a log writer sees every message. GLib allows one writer per
// process, set once: ours is installed the first time a reader is used and
// passes every other domain's messages on to GLib's default writer
// unchanged.
#pragma once

#include <string>

namespace fprint {

void InstallLogCapture();

// The last warning (or worse) libfprint or GUsb logged, empty when none.
std::string LastLibfprintWarning();
void ClearLibfprintWarning();

}  // namespace fprint
