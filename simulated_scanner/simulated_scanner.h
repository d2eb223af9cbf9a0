/* PyranaDemo simulated live-scan scanner (libID_FprCap): what its twenty
 * entry points do, the result codes, and the environment variables that
 * steer it. The function types are those of components/capture_library.h.
 *
 * Result codes (every entry point returns an int):
 *    1  SCANNER_OK
 *   -1  SCANNER_NOT_INITIALISED  a capture call before LIVESCAN_Init
 *   -2  SCANNER_NO_DEVICE        the device could not be opened (replay folder
 *                                unreadable or empty)
 *   -3  SCANNER_BAD_ARGUMENT     null pointer, channel other than 0, value out of range
 *   -4  SCANNER_NO_PASS          LIVESCAN_GetFPRawData/GetFPBmpData/EndCapture
 *                                outside a BeginCapture/EndCapture pass of the
 *                                calling thread
 *   -5  SCANNER_BUSY             not returned any more (LIVESCAN_Init used to
 *                                refuse while a pass was open); kept so that
 *                                its text stays defined
 *   -6  SCANNER_NOT_SUPPORTED    LIVESCAN_Setup (no setup dialog)
 *   -7  SCANNER_INJECTED_FAULT   default code of a scripted fault
 * Capture passes belong to the calling thread, so two threads can capture at
 * once. LIVESCAN_BeginCapture on a thread whose pass is still open begins it
 * anew; LIVESCAN_Init is a fresh start and, like LIVESCAN_Close, closes every
 * pass left open (a caller that gave up after a failed frame never ends its
 * pass).
 * LIVESCAN_GetErrorInfo(code, text) writes a zero-terminated UTF-8 text
 * of at most 1024 bytes for each of them (an unknown code gets one too).
 *
 * Entry points the tool does not call, as defined here (channel is 0):
 *   LIVESCAN_GetChannelCount()                 -> 1
 *   LIVESCAN_SetBright(channel, 0..255)        default 128; shifts the gray levels
 *   LIVESCAN_SetContrast(channel, 0..255)      default 128; scales them around mid-gray
 *   LIVESCAN_GetBright(channel, int*)          / LIVESCAN_GetContrast(channel, int*)
 *   LIVESCAN_GetMaxImageSize(channel, int *w, int *h) -> 256, 360
 *   LIVESCAN_GetCaptWindow(channel, &x, &y, &w, &h)   default 0, 0, 256, 360
 *   LIVESCAN_SetCaptWindow(channel, x, y, w, h)   a window inside 256 x 360;
 *       pixels outside it are delivered white (255)
 *   LIVESCAN_Setup()                           -> -6
 *   LIVESCAN_GetFPBmpData(channel, bmp)        the next frame as a complete 8-bit
 *       gray BMP file of CAPTURE_BMP_BYTES (93238) bytes
 *   LIVESCAN_IsSupportSetup()                  -> 0
 *   LIVESCAN_SetBufferEmpty(image, value)      fills IMAGE_BYTES bytes with value
 *   LIVESCAN_GetVersion()                      -> 100 (version 1.00)
 *   LIVESCAN_GetDesc(desc)                     byte 0: tag 0x01; from byte 1 a
 *       zero-terminated UTF-16LE description; never more than 1024 bytes
 *
 * Environment variables, read at LIVESCAN_Init (faults: see below):
 *   PYRANA_SCANNER_SEED=N          the finger (default 1); same seed and
 *                                  capture index give the same image
 *   PYRANA_SCANNER_CHANGE_FINGER=1 a different finger at each placement
 *   PYRANA_SCANNER_FPS=F           frame pacing (default 25); 0 = no waiting
 *   PYRANA_SCANNER_SEQUENCE=live|pressed
 *                                  live (default): the finger approaches,
 *                                  presses, stays, lifts and comes back (now
 *                                  and then hurried, sliding or lifted early);
 *                                  pressed: always down, new placement each cycle
 *   PYRANA_SCANNER_CONDITION=NAME  every placement in this capture condition:
 *                                  normal, dry, wet, light, heavy, partial,
 *                                  smudged, moving or scarred; unset, or any
 *                                  other value (ignored): each placement's
 *                                  condition drawn in natural proportions
 *                                  (docs/scanner.md). normal is a good finger
 *                                  with no scars
 *   PYRANA_SCANNER_FAULTS=LIST     scripted faults, read at the first call and
 *                                  whenever the variable changed (counts restart);
 *                                  entries separated by ';':
 *                                  NAME=CODE      every call of NAME returns CODE
 *                                  NAME@N=CODE    only the N-th call (1-based)
 *                                  NAME@N+=CODE   the N-th call and all after it
 *                                  NAME without LIVESCAN_ is accepted too;
 *                                  CODE hang:MS: the call blocks MS ms (or
 *                                  until LIVESCAN_Close), then does its work
 *   PYRANA_SCANNER_REPLAY=FOLDER   serve the folder's 8-bit PGM / BMP images in
 *                                  name order (cycling), centred into 256 x 360
 *                                  (cropped, or padded with white)
 */
#ifndef PYRANA_SIMULATED_SCANNER_H
#define PYRANA_SIMULATED_SCANNER_H

#include "components/capture_library.h"

enum {
    SCANNER_OK = 1,
    SCANNER_NOT_INITIALISED = -1,
    SCANNER_NO_DEVICE = -2,
    SCANNER_BAD_ARGUMENT = -3,
    SCANNER_NO_PASS = -4,
    SCANNER_BUSY = -5,
    SCANNER_NOT_SUPPORTED = -6,
    SCANNER_INJECTED_FAULT = -7
};

#define SCANNER_VERSION 100

#endif
