/* Contract of the capture-device library (ID_FprCap.dll / libID_FprCap.so).
 *
 * The tool calls eight of these: GetDesc, Init, GetVersion, BeginCapture,
 * GetFPRawData, EndCapture, GetErrorInfo and Close. The remaining twelve are
 * resolved but never called by the tool; their arguments are the ones our
 * own simulated scanner defines (see simulated_scanner/).
 *
 * Buffers carry no size: the library writes at most the sizes given here.
 *
 * When the tool calls through its entry table (components/entry_tables.h),
 * an entry point that the library does not export is never called: such a
 * call behaves as one that returned 0 and wrote nothing. */
#ifndef PYRANA_CAPTURE_LIBRARY_H
#define PYRANA_CAPTURE_LIBRARY_H

#include "library_contract.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    CAPTURE_DESC_BYTES = 1024,       /* description: zero-terminated UTF-16LE from byte 1 */
    CAPTURE_ERROR_TEXT_BYTES = 1024, /* error text buffer */
    CAPTURE_BMP_BYTES = 1078 + IMAGE_BYTES /* LIVESCAN_GetFPBmpData: 8-bit gray BMP file */
};

/* Called by the tool. */
typedef int (PYRANA_CALL *LIVESCAN_Init_t)(void);
typedef int (PYRANA_CALL *LIVESCAN_Close_t)(void);
typedef int (PYRANA_CALL *LIVESCAN_BeginCapture_t)(int channel);
typedef int (PYRANA_CALL *LIVESCAN_GetFPRawData_t)(int channel, unsigned char *image /* IMAGE_BYTES */);
typedef int (PYRANA_CALL *LIVESCAN_EndCapture_t)(int channel);
typedef int (PYRANA_CALL *LIVESCAN_GetVersion_t)(void);
typedef int (PYRANA_CALL *LIVESCAN_GetDesc_t)(char *desc /* CAPTURE_DESC_BYTES */);
typedef int (PYRANA_CALL *LIVESCAN_GetErrorInfo_t)(int errorCode, char *text /* CAPTURE_ERROR_TEXT_BYTES */);

/* Resolved, never called by the tool. */
typedef int (PYRANA_CALL *LIVESCAN_GetChannelCount_t)(void);
typedef int (PYRANA_CALL *LIVESCAN_SetBright_t)(int channel, int bright /* 0..255 */);
typedef int (PYRANA_CALL *LIVESCAN_SetContrast_t)(int channel, int contrast /* 0..255 */);
typedef int (PYRANA_CALL *LIVESCAN_GetBright_t)(int channel, int *bright);
typedef int (PYRANA_CALL *LIVESCAN_GetContrast_t)(int channel, int *contrast);
typedef int (PYRANA_CALL *LIVESCAN_GetMaxImageSize_t)(int channel, int *width, int *height);
typedef int (PYRANA_CALL *LIVESCAN_GetCaptWindow_t)(int channel, int *x, int *y, int *width, int *height);
typedef int (PYRANA_CALL *LIVESCAN_SetCaptWindow_t)(int channel, int x, int y, int width, int height);
typedef int (PYRANA_CALL *LIVESCAN_Setup_t)(void);
typedef int (PYRANA_CALL *LIVESCAN_GetFPBmpData_t)(int channel, unsigned char *bmp /* CAPTURE_BMP_BYTES */);
typedef int (PYRANA_CALL *LIVESCAN_IsSupportSetup_t)(void);
typedef int (PYRANA_CALL *LIVESCAN_SetBufferEmpty_t)(unsigned char *image /* IMAGE_BYTES */, unsigned char value);

#ifdef __cplusplus
}
#endif

/* All twenty entry points in the order the tool resolves them. */
#define PYRANA_CAPTURE_ENTRIES(X) \
    X(LIVESCAN_Init) X(LIVESCAN_Close) X(LIVESCAN_GetChannelCount) X(LIVESCAN_SetBright) \
    X(LIVESCAN_SetContrast) X(LIVESCAN_GetBright) X(LIVESCAN_GetContrast) \
    X(LIVESCAN_GetMaxImageSize) X(LIVESCAN_GetCaptWindow) X(LIVESCAN_SetCaptWindow) \
    X(LIVESCAN_Setup) X(LIVESCAN_BeginCapture) X(LIVESCAN_GetFPRawData) \
    X(LIVESCAN_GetFPBmpData) X(LIVESCAN_EndCapture) X(LIVESCAN_IsSupportSetup) \
    X(LIVESCAN_GetVersion) X(LIVESCAN_GetDesc) X(LIVESCAN_GetErrorInfo) \
    X(LIVESCAN_SetBufferEmpty)

#endif
