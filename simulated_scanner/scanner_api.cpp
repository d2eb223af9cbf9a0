// The exported entry points: argument checks, scripted faults and result
// codes; the work is in device.cpp.
#include <cstring>
#include <string>

#include "components/capture_library.h"
#include "simulated_scanner/device.h"
#include "image_files/image_files.h"
#include "simulated_scanner/simulated_scanner.h"

using scanner::TheDevice;

namespace {

// A scripted fault for this call, else 0.
int Scripted(const char *entry) { return TheDevice().Fault(entry); }

#define SCRIPTED(name)                          \
    if (const int fault = Scripted(#name)) return fault

bool Channel(int channel) { return channel == 0; }

const char *ErrorText(int code) {
    switch (code) {
    case SCANNER_OK: return "success";
    case SCANNER_NOT_INITIALISED: return "device not initialised: call LIVESCAN_Init first";
    case SCANNER_NO_DEVICE: return "no device: the simulated scanner could not be opened";
    case SCANNER_BAD_ARGUMENT: return "bad argument: null buffer, channel other than 0, or value out of range";
    case SCANNER_NO_PASS: return "no capture pass open: call LIVESCAN_BeginCapture first";
    case SCANNER_BUSY: return "device busy: a capture pass is open";
    case SCANNER_NOT_SUPPORTED: return "not supported by this device";
    case SCANNER_INJECTED_FAULT: return "injected fault (PYRANA_SCANNER_FAULTS)";
    default: return "unknown result code";
    }
}

}  // namespace

extern "C" {

PYRANA_EXPORT int PYRANA_CALL LIVESCAN_Init(void) {
    SCRIPTED(LIVESCAN_Init);
    return TheDevice().Init();
}

PYRANA_EXPORT int PYRANA_CALL LIVESCAN_Close(void) {
    SCRIPTED(LIVESCAN_Close);
    return TheDevice().Close();
}

PYRANA_EXPORT int PYRANA_CALL LIVESCAN_GetChannelCount(void) {
    SCRIPTED(LIVESCAN_GetChannelCount);
    return 1;
}

PYRANA_EXPORT int PYRANA_CALL LIVESCAN_SetBright(int channel, int bright) {
    SCRIPTED(LIVESCAN_SetBright);
    if (!Channel(channel) || bright < 0 || bright > 255) return SCANNER_BAD_ARGUMENT;
    std::lock_guard<std::mutex> guard(TheDevice().settingsMutex);
    TheDevice().settings.brightness = bright;
    return SCANNER_OK;
}

PYRANA_EXPORT int PYRANA_CALL LIVESCAN_SetContrast(int channel, int contrast) {
    SCRIPTED(LIVESCAN_SetContrast);
    if (!Channel(channel) || contrast < 0 || contrast > 255) return SCANNER_BAD_ARGUMENT;
    std::lock_guard<std::mutex> guard(TheDevice().settingsMutex);
    TheDevice().settings.contrast = contrast;
    return SCANNER_OK;
}

PYRANA_EXPORT int PYRANA_CALL LIVESCAN_GetBright(int channel, int *bright) {
    SCRIPTED(LIVESCAN_GetBright);
    if (!Channel(channel) || bright == nullptr) return SCANNER_BAD_ARGUMENT;
    std::lock_guard<std::mutex> guard(TheDevice().settingsMutex);
    *bright = TheDevice().settings.brightness;
    return SCANNER_OK;
}

PYRANA_EXPORT int PYRANA_CALL LIVESCAN_GetContrast(int channel, int *contrast) {
    SCRIPTED(LIVESCAN_GetContrast);
    if (!Channel(channel) || contrast == nullptr) return SCANNER_BAD_ARGUMENT;
    std::lock_guard<std::mutex> guard(TheDevice().settingsMutex);
    *contrast = TheDevice().settings.contrast;
    return SCANNER_OK;
}

PYRANA_EXPORT int PYRANA_CALL LIVESCAN_GetMaxImageSize(int channel, int *width, int *height) {
    SCRIPTED(LIVESCAN_GetMaxImageSize);
    if (!Channel(channel) || width == nullptr || height == nullptr) return SCANNER_BAD_ARGUMENT;
    *width = IMAGE_WIDTH;
    *height = IMAGE_HEIGHT;
    return SCANNER_OK;
}

PYRANA_EXPORT int PYRANA_CALL LIVESCAN_GetCaptWindow(int channel, int *x, int *y, int *width, int *height) {
    SCRIPTED(LIVESCAN_GetCaptWindow);
    if (!Channel(channel) || !x || !y || !width || !height) return SCANNER_BAD_ARGUMENT;
    std::lock_guard<std::mutex> guard(TheDevice().settingsMutex);
    const auto &s = TheDevice().settings;
    *x = s.windowX;
    *y = s.windowY;
    *width = s.windowWidth;
    *height = s.windowHeight;
    return SCANNER_OK;
}

PYRANA_EXPORT int PYRANA_CALL LIVESCAN_SetCaptWindow(int channel, int x, int y, int width, int height) {
    SCRIPTED(LIVESCAN_SetCaptWindow);
    if (!Channel(channel) || x < 0 || y < 0 || width < 1 || height < 1 || x > IMAGE_WIDTH - width ||
        y > IMAGE_HEIGHT - height)
        return SCANNER_BAD_ARGUMENT;
    std::lock_guard<std::mutex> guard(TheDevice().settingsMutex);
    auto &s = TheDevice().settings;
    s.windowX = x;
    s.windowY = y;
    s.windowWidth = width;
    s.windowHeight = height;
    return SCANNER_OK;
}

PYRANA_EXPORT int PYRANA_CALL LIVESCAN_Setup(void) {
    SCRIPTED(LIVESCAN_Setup);
    return SCANNER_NOT_SUPPORTED;
}

PYRANA_EXPORT int PYRANA_CALL LIVESCAN_BeginCapture(int channel) {
    SCRIPTED(LIVESCAN_BeginCapture);
    if (!Channel(channel)) return SCANNER_BAD_ARGUMENT;
    return TheDevice().BeginCapture();
}

PYRANA_EXPORT int PYRANA_CALL LIVESCAN_GetFPRawData(int channel, unsigned char *image) {
    SCRIPTED(LIVESCAN_GetFPRawData);
    if (!Channel(channel) || image == nullptr) return SCANNER_BAD_ARGUMENT;
    return TheDevice().GetFrame(image);
}

PYRANA_EXPORT int PYRANA_CALL LIVESCAN_GetFPBmpData(int channel, unsigned char *bmp) {
    SCRIPTED(LIVESCAN_GetFPBmpData);
    if (!Channel(channel) || bmp == nullptr) return SCANNER_BAD_ARGUMENT;
    unsigned char image[IMAGE_BYTES];
    const int r = TheDevice().GetFrame(image);
    if (r != SCANNER_OK) return r;
    image_files::MakeBmpFile(image, bmp);
    return SCANNER_OK;
}

PYRANA_EXPORT int PYRANA_CALL LIVESCAN_EndCapture(int channel) {
    SCRIPTED(LIVESCAN_EndCapture);
    if (!Channel(channel)) return SCANNER_BAD_ARGUMENT;
    return TheDevice().EndCapture();
}

PYRANA_EXPORT int PYRANA_CALL LIVESCAN_IsSupportSetup(void) {
    SCRIPTED(LIVESCAN_IsSupportSetup);
    return 0;
}

PYRANA_EXPORT int PYRANA_CALL LIVESCAN_GetVersion(void) {
    SCRIPTED(LIVESCAN_GetVersion);
    return SCANNER_VERSION;
}

PYRANA_EXPORT int PYRANA_CALL LIVESCAN_GetDesc(char *desc) {
    SCRIPTED(LIVESCAN_GetDesc);
    if (desc == nullptr) return SCANNER_BAD_ARGUMENT;
    // Byte 0 is a tag; the text is UTF-16LE from byte 1, zero-terminated.
    static const char16_t text[] = u"PyranaDemo 模拟活体指纹采集器 (simulated live-scan scanner), 256 x 360, 500 dpi, v1.00";
    static_assert(1 + sizeof text <= CAPTURE_DESC_BYTES, "description fits the buffer");
    std::memset(desc, 0, CAPTURE_DESC_BYTES);
    desc[0] = 0x01;
    for (std::size_t i = 0; i < sizeof text / sizeof text[0]; ++i) {
        desc[1 + 2 * i] = static_cast<char>(text[i] & 0xFF);
        desc[2 + 2 * i] = static_cast<char>(text[i] >> 8);
    }
    return SCANNER_OK;
}

PYRANA_EXPORT int PYRANA_CALL LIVESCAN_GetErrorInfo(int errorCode, char *text) {
    SCRIPTED(LIVESCAN_GetErrorInfo);
    if (text == nullptr) return SCANNER_BAD_ARGUMENT;
    const std::string message = std::to_string(errorCode) + ": " + ErrorText(errorCode);
    const std::size_t n = std::min<std::size_t>(message.size(), CAPTURE_ERROR_TEXT_BYTES - 1);
    std::memcpy(text, message.data(), n);
    text[n] = 0;
    return SCANNER_OK;
}

PYRANA_EXPORT int PYRANA_CALL LIVESCAN_SetBufferEmpty(unsigned char *image, unsigned char value) {
    SCRIPTED(LIVESCAN_SetBufferEmpty);
    if (image == nullptr) return SCANNER_BAD_ARGUMENT;
    std::memset(image, value, IMAGE_BYTES);
    return SCANNER_OK;
}

}  // extern "C"
