/* PyranaDemo's libfprint capture library (libID_FprCap in its own fprint/
 * folder): a USB fingerprint reader driven by libfprint 2, behind the twenty
 * entry points of components/capture_library.h.
 *
 * A libfprint reader gives one image per touch (press sensors when the
 * finger is lifted, swipe sensors at the end of the swipe), not a live
 * stream. A capture pass still gives a frame within one frame interval
 * (40 ms, paced at 25 frames/s like a live-scan device): the latest finger
 * image for FPRINT_FRESH_SECONDS after it arrived, white before the first
 * one and after that. Images are scaled to 500 dpi where the driver's
 * resolution is known (fprint_scanner/frame.cpp) and fitted into 256 x 360
 * around the finger, padded with white.
 *
 * Result codes (every entry point returns an int):
 *    1  FPRINT_OK
 *   -1  FPRINT_NOT_INITIALISED  a capture call before LIVESCAN_Init, or after
 *                               LIVESCAN_Close
 *   -2  FPRINT_NO_DEVICE        no image-capable reader (or not the one that
 *                               PYRANA_FPRINT_DEVICE names)
 *   -3  FPRINT_BAD_ARGUMENT     null pointer, channel other than 0, value out of range
 *   -4  FPRINT_NO_PASS          GetFPRawData/GetFPBmpData/EndCapture outside a
 *                               BeginCapture/EndCapture pass of the calling thread
 *   -6  FPRINT_NOT_SUPPORTED    a setting this reader does not have
 *   -8  FPRINT_DEVICE_FAILED    libfprint reported an error the reader does
 *                               not recover from; LIVESCAN_Init starts afresh
 *   -9  FPRINT_TOO_HOT          libfprint stopped the reader to let it cool
 *                               down; capturing resumes by itself once it has
 *  -10  FPRINT_REMOVED          the reader was unplugged; LIVESCAN_Init opens
 *                               it again once it is back
 *  -11  FPRINT_NO_ANSWER        the reader did not answer in time (open, or
 *                               the reader thread is still busy closing)
 *  -12  FPRINT_OPEN_FAILED      the reader was found but could not be opened
 *                               (often: no permission on the USB device)
 * LIVESCAN_GetErrorInfo(code, text) writes a zero-terminated UTF-8 text of
 * at most 1024 bytes: "<code>: <what it means>", and for the reader's own
 * errors libfprint's message and its last warning.
 *
 * Passes belong to their thread, as in the simulated scanner: two threads
 * may capture at once; LIVESCAN_Init and LIVESCAN_Close end every pass.
 * When no thread has asked for a frame for FPRINT_IDLE_SECONDS the reader
 * stops capturing (it heats up while it waits for a finger) and starts again
 * at the next request.
 *
 * Entry points the tool does not call (channel is 0):
 *   LIVESCAN_GetChannelCount()            -> 1
 *   LIVESCAN_SetBright / SetContrast      -> -6 (the readers have no such setting)
 *   LIVESCAN_GetBright / GetContrast      -> -6
 *   LIVESCAN_GetMaxImageSize(0, &w, &h)   -> 256, 360 (the frames' size)
 *   LIVESCAN_GetCaptWindow(0, &x,&y,&w,&h)-> 0, 0, 256, 360
 *   LIVESCAN_SetCaptWindow(0, 0, 0, 256, 360) -> 1; any other window -> -6
 *   LIVESCAN_Setup()                      -> -6
 *   LIVESCAN_IsSupportSetup()             -> 0
 *   LIVESCAN_GetFPBmpData(0, bmp)         the next frame as an 8-bit gray BMP file
 *                                         of CAPTURE_BMP_BYTES bytes
 *   LIVESCAN_SetBufferEmpty(image, value) fills IMAGE_BYTES bytes with value
 *   LIVESCAN_GetVersion()                 -> 100 (version 1.00)
 *   LIVESCAN_GetDesc(desc)                byte 0: tag 0x01; from byte 1 a
 *       zero-terminated UTF-16LE text naming the driver, the reader, the
 *       frame size and, once a touch was seen, the reader's own image size;
 *       before LIVESCAN_Init it describes the reader that Init would open
 *       (-2 and a text saying so when there is none)
 *
 * Environment, read at LIVESCAN_GetDesc/LIVESCAN_Init:
 *   PYRANA_FPRINT_DEVICE=ID|N   the reader to open: a libfprint driver id
 *                               (e.g. uru4000) or device id, or the index N
 *                               among the image-capable readers (default 0)
 *   PYRANA_FPRINT_LOG=1         libfprint's log messages also go to stderr
 *                               (they are always kept for the error texts)
 * libfprint's own variables apply too (FP_DRIVERS_WHITELIST, FP_VIRTUAL_IMAGE).
 */
#ifndef PYRANA_FPRINT_SCANNER_H
#define PYRANA_FPRINT_SCANNER_H

#include "components/capture_library.h"

enum {
    FPRINT_OK = 1,
    FPRINT_NOT_INITIALISED = -1,
    FPRINT_NO_DEVICE = -2,
    FPRINT_BAD_ARGUMENT = -3,
    FPRINT_NO_PASS = -4,
    FPRINT_NOT_SUPPORTED = -6,
    FPRINT_DEVICE_FAILED = -8,
    FPRINT_TOO_HOT = -9,
    FPRINT_REMOVED = -10,
    FPRINT_NO_ANSWER = -11,
    FPRINT_OPEN_FAILED = -12
};

#define FPRINT_VERSION 100
#define FPRINT_FRESH_SECONDS 10
#define FPRINT_IDLE_SECONDS 2

#endif
