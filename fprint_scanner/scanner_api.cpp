// The exported entry points: argument checks and result codes; the work is
// in reader.cpp.
#include <algorithm>
#include <cstring>
#include <string>

#include <glib.h>

#include "components/capture_library.h"
#include "fprint_scanner/fprint_scanner.h"
#include "fprint_scanner/reader.h"
#include "image_files/image_files.h"

using fprint::TheReader;

namespace {

bool Channel(int channel) { return channel == 0; }

// Byte 0 a tag, then zero-terminated UTF-16LE, never past the buffer (a
// surrogate pair is never split).
void WriteDescription(const std::string &utf8, char *desc) {
    std::memset(desc, 0, CAPTURE_DESC_BYTES);
    desc[0] = 0x01;
    glong units = 0;
    gunichar2 *text = g_utf8_to_utf16(utf8.c_str(), -1, nullptr, &units, nullptr);
    if (text == nullptr) return;
    const glong room = (CAPTURE_DESC_BYTES - 1) / 2 - 1;
    glong n = std::min(units, room);
    if (n > 0 && n < units && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    for (glong i = 0; i < n; ++i) {
        desc[1 + 2 * i] = static_cast<char>(text[i] & 0xFF);
        desc[2 + 2 * i] = static_cast<char>(text[i] >> 8);
    }
    g_free(text);
}

// At most CAPTURE_ERROR_TEXT_BYTES - 1 bytes, cut at a character boundary.
void WriteText(const std::string &utf8, char *out) {
    std::size_t n = std::min<std::size_t>(utf8.size(), CAPTURE_ERROR_TEXT_BYTES - 1);
    while (n > 0 && n < utf8.size() && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;
    std::memcpy(out, utf8.data(), n);
    out[n] = 0;
}

}  // namespace

extern "C" {

PYRANA_EXPORT int PYRANA_CALL LIVESCAN_Init(void) { return TheReader().Init(); }

PYRANA_EXPORT int PYRANA_CALL LIVESCAN_Close(void) { return TheReader().Close(); }

PYRANA_EXPORT int PYRANA_CALL LIVESCAN_GetChannelCount(void) { return 1; }

// The readers libfprint drives have no brightness or contrast to set.
PYRANA_EXPORT int PYRANA_CALL LIVESCAN_SetBright(int channel, int bright) {
    if (!Channel(channel) || bright < 0 || bright > 255) return FPRINT_BAD_ARGUMENT;
    return FPRINT_NOT_SUPPORTED;
}

PYRANA_EXPORT int PYRANA_CALL LIVESCAN_SetContrast(int channel, int contrast) {
    if (!Channel(channel) || contrast < 0 || contrast > 255) return FPRINT_BAD_ARGUMENT;
    return FPRINT_NOT_SUPPORTED;
}

PYRANA_EXPORT int PYRANA_CALL LIVESCAN_GetBright(int channel, int *bright) {
    if (!Channel(channel) || bright == nullptr) return FPRINT_BAD_ARGUMENT;
    return FPRINT_NOT_SUPPORTED;
}

PYRANA_EXPORT int PYRANA_CALL LIVESCAN_GetContrast(int channel, int *contrast) {
    if (!Channel(channel) || contrast == nullptr) return FPRINT_BAD_ARGUMENT;
    return FPRINT_NOT_SUPPORTED;
}

PYRANA_EXPORT int PYRANA_CALL LIVESCAN_GetMaxImageSize(int channel, int *width, int *height) {
    if (!Channel(channel) || width == nullptr || height == nullptr) return FPRINT_BAD_ARGUMENT;
    *width = IMAGE_WIDTH;
    *height = IMAGE_HEIGHT;
    return FPRINT_OK;
}

// The frame is always the whole 256 x 360 window.
PYRANA_EXPORT int PYRANA_CALL LIVESCAN_GetCaptWindow(int channel, int *x, int *y, int *width, int *height) {
    if (!Channel(channel) || !x || !y || !width || !height) return FPRINT_BAD_ARGUMENT;
    *x = 0;
    *y = 0;
    *width = IMAGE_WIDTH;
    *height = IMAGE_HEIGHT;
    return FPRINT_OK;
}

PYRANA_EXPORT int PYRANA_CALL LIVESCAN_SetCaptWindow(int channel, int x, int y, int width, int height) {
    if (!Channel(channel) || x < 0 || y < 0 || width < 1 || height < 1 || x > IMAGE_WIDTH - width ||
        y > IMAGE_HEIGHT - height)
        return FPRINT_BAD_ARGUMENT;
    return x == 0 && y == 0 && width == IMAGE_WIDTH && height == IMAGE_HEIGHT ? FPRINT_OK : FPRINT_NOT_SUPPORTED;
}

PYRANA_EXPORT int PYRANA_CALL LIVESCAN_Setup(void) { return FPRINT_NOT_SUPPORTED; }

PYRANA_EXPORT int PYRANA_CALL LIVESCAN_BeginCapture(int channel) {
    if (!Channel(channel)) return FPRINT_BAD_ARGUMENT;
    return TheReader().BeginCapture();
}

PYRANA_EXPORT int PYRANA_CALL LIVESCAN_GetFPRawData(int channel, unsigned char *image) {
    if (!Channel(channel) || image == nullptr) return FPRINT_BAD_ARGUMENT;
    return TheReader().GetFrame(image);
}

PYRANA_EXPORT int PYRANA_CALL LIVESCAN_GetFPBmpData(int channel, unsigned char *bmp) {
    if (!Channel(channel) || bmp == nullptr) return FPRINT_BAD_ARGUMENT;
    unsigned char image[IMAGE_BYTES];
    const int r = TheReader().GetFrame(image);
    if (r != FPRINT_OK) return r;
    image_files::MakeBmpFile(image, bmp);
    return FPRINT_OK;
}

PYRANA_EXPORT int PYRANA_CALL LIVESCAN_EndCapture(int channel) {
    if (!Channel(channel)) return FPRINT_BAD_ARGUMENT;
    return TheReader().EndCapture();
}

PYRANA_EXPORT int PYRANA_CALL LIVESCAN_IsSupportSetup(void) { return 0; }

PYRANA_EXPORT int PYRANA_CALL LIVESCAN_GetVersion(void) { return FPRINT_VERSION; }

PYRANA_EXPORT int PYRANA_CALL LIVESCAN_GetDesc(char *desc) {
    if (desc == nullptr) return FPRINT_BAD_ARGUMENT;
    std::string text;
    const int r = TheReader().Describe(text);
    WriteDescription(text, desc);
    return r;
}

PYRANA_EXPORT int PYRANA_CALL LIVESCAN_GetErrorInfo(int errorCode, char *text) {
    if (text == nullptr) return FPRINT_BAD_ARGUMENT;
    WriteText(TheReader().ErrorText(errorCode), text);
    return FPRINT_OK;
}

PYRANA_EXPORT int PYRANA_CALL LIVESCAN_SetBufferEmpty(unsigned char *image, unsigned char value) {
    if (image == nullptr) return FPRINT_BAD_ARGUMENT;
    std::memset(image, value, IMAGE_BYTES);
    return FPRINT_OK;
}

}  // extern "C"
