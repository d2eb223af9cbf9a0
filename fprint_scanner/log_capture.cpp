#include "fprint_scanner/log_capture.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include <glib.h>

namespace fprint {

namespace {

std::mutex gMutex;
std::string gLastWarning;
bool gEcho = false;

bool IsLibfprintDomain(const char *domain) {
    return domain != nullptr && (std::strncmp(domain, "libfprint", 9) == 0 || std::strcmp(domain, "GUsb") == 0);
}

GLogWriterOutput Writer(GLogLevelFlags level, const GLogField *fields, gsize count, gpointer data) {
    const char *domain = nullptr;
    const char *message = nullptr;
    for (gsize i = 0; i < count; ++i) {
        if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) domain = static_cast<const char *>(fields[i].value);
        else if (std::strcmp(fields[i].key, "MESSAGE") == 0) message = static_cast<const char *>(fields[i].value);
    }
    if (!IsLibfprintDomain(domain)) return g_log_writer_default(level, fields, count, data);
    if ((level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) != 0 && message != nullptr) {
        std::lock_guard<std::mutex> guard(gMutex);
        gLastWarning = std::string(domain) + ": " + message;
    }
    if (gEcho) return g_log_writer_standard_streams(level, fields, count, data);
    return G_LOG_WRITER_HANDLED;
}

}  // namespace

void InstallLogCapture() {
    static std::once_flag once;
    std::call_once(once, [] {
        const char *echo = std::getenv("PYRANA_FPRINT_LOG");
        gEcho = echo != nullptr && *echo != '\0' && std::strcmp(echo, "0") != 0;
        g_log_set_writer_func(Writer, nullptr, nullptr);
    });
}

std::string LastLibfprintWarning() {
    std::lock_guard<std::mutex> guard(gMutex);
    return gLastWarning;
}

void ClearLibfprintWarning() {
    std::lock_guard<std::mutex> guard(gMutex);
    gLastWarning.clear();
}

}  // namespace fprint
