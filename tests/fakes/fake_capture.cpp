// Scriptable stand-in for the capture-device library. Built twice: complete,
// and (FAKE_PARTIAL) lacking LIVESCAN_GetErrorInfo and LIVESCAN_Close.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <cstring>
#include <thread>

#include "components/capture_library.h"
#include "tests/fakes/fake_control.h"

using fakes::TheControl;

namespace {
std::intptr_t P(const void *p) { return reinterpret_cast<std::intptr_t>(p); }
}  // namespace

// Leaves a mark in the log when the library is really unloaded.
__attribute__((destructor)) static void MarkUnloaded() { TheControl().Record("unload:ID_FprCap", {}); }

extern "C" {

PYRANA_EXPORT int PYRANA_CALL LIVESCAN_Init(void) { return TheControl().Record("LIVESCAN_Init", {}); }
#ifndef FAKE_PARTIAL
PYRANA_EXPORT int PYRANA_CALL LIVESCAN_Close(void) { return TheControl().Record("LIVESCAN_Close", {}); }
#endif
PYRANA_EXPORT int PYRANA_CALL LIVESCAN_GetChannelCount(void) { return TheControl().Record("LIVESCAN_GetChannelCount", {}); }
PYRANA_EXPORT int PYRANA_CALL LIVESCAN_SetBright(int c, int v) { return TheControl().Record("LIVESCAN_SetBright", {c, v}); }
PYRANA_EXPORT int PYRANA_CALL LIVESCAN_SetContrast(int c, int v) { return TheControl().Record("LIVESCAN_SetContrast", {c, v}); }
PYRANA_EXPORT int PYRANA_CALL LIVESCAN_GetBright(int c, int *v) { return TheControl().Record("LIVESCAN_GetBright", {c, P(v)}); }
PYRANA_EXPORT int PYRANA_CALL LIVESCAN_GetContrast(int c, int *v) { return TheControl().Record("LIVESCAN_GetContrast", {c, P(v)}); }
PYRANA_EXPORT int PYRANA_CALL LIVESCAN_GetMaxImageSize(int c, int *w, int *h) {
    return TheControl().Record("LIVESCAN_GetMaxImageSize", {c, P(w), P(h)});
}
PYRANA_EXPORT int PYRANA_CALL LIVESCAN_GetCaptWindow(int c, int *x, int *y, int *w, int *h) {
    return TheControl().Record("LIVESCAN_GetCaptWindow", {c, P(x), P(y), P(w), P(h)});
}
PYRANA_EXPORT int PYRANA_CALL LIVESCAN_SetCaptWindow(int c, int x, int y, int w, int h) {
    return TheControl().Record("LIVESCAN_SetCaptWindow", {c, x, y, w, h});
}
PYRANA_EXPORT int PYRANA_CALL LIVESCAN_Setup(void) { return TheControl().Record("LIVESCAN_Setup", {}); }
PYRANA_EXPORT int PYRANA_CALL LIVESCAN_BeginCapture(int c) { return TheControl().Record("LIVESCAN_BeginCapture", {c}); }

PYRANA_EXPORT int PYRANA_CALL LIVESCAN_GetFPRawData(int c, unsigned char *image) {
    auto &control = TheControl();
    const int delay = control.rawDataDelayMs.load();
    if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    const int r = control.Record("LIVESCAN_GetFPRawData", {c, P(image)});
    std::lock_guard<std::mutex> guard(control.mutex);
    if (r == 1 && control.fillRawImage) {
        std::vector<std::uint8_t> next;
        if (!control.images.empty()) {
            next = std::move(control.images.front());
            control.images.pop_front();
        } else {
            next = fakes::DefaultImage(control.captureIndex);
        }
        std::memcpy(image, next.data(), IMAGE_BYTES);
    }
    ++control.captureIndex;
    return r;
}

PYRANA_EXPORT int PYRANA_CALL LIVESCAN_GetFPBmpData(int c, unsigned char *bmp) {
    return TheControl().Record("LIVESCAN_GetFPBmpData", {c, P(bmp)});
}
PYRANA_EXPORT int PYRANA_CALL LIVESCAN_EndCapture(int c) { return TheControl().Record("LIVESCAN_EndCapture", {c}); }
PYRANA_EXPORT int PYRANA_CALL LIVESCAN_IsSupportSetup(void) { return TheControl().Record("LIVESCAN_IsSupportSetup", {}); }
PYRANA_EXPORT int PYRANA_CALL LIVESCAN_GetVersion(void) { return TheControl().Record("LIVESCAN_GetVersion", {}); }

PYRANA_EXPORT int PYRANA_CALL LIVESCAN_GetDesc(char *desc) {
    auto &control = TheControl();
    const int r = control.Record("LIVESCAN_GetDesc", {P(desc)});
    std::lock_guard<std::mutex> guard(control.mutex);
    std::memcpy(desc, control.description.data(), CAPTURE_DESC_BYTES);
    return r;
}

#ifndef FAKE_PARTIAL
PYRANA_EXPORT int PYRANA_CALL LIVESCAN_GetErrorInfo(int code, char *text) {
    const int r = TheControl().Record("LIVESCAN_GetErrorInfo", {code, P(text)});
    std::lock_guard<std::mutex> guard(TheControl().mutex);
    const std::string &error = TheControl().errorText;
    // At most the contract's buffer; a text that fills it has no terminator,
    // as a careless library might write it.
    std::memcpy(text, error.data(), std::min<std::size_t>(error.size() + 1, CAPTURE_ERROR_TEXT_BYTES));
    return r;
}
#endif

PYRANA_EXPORT int PYRANA_CALL LIVESCAN_SetBufferEmpty(unsigned char *image, unsigned char value) {
    return TheControl().Record("LIVESCAN_SetBufferEmpty", {P(image), value});
}

}  // extern "C"
