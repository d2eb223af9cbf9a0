// The one way grayscale images reach the screen, and the one way they reach
// a file. Pixels: width x height bytes, 0 black .. 255 white, rows top to
// bottom, no padding.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window.h"

namespace imaging {

// Size of ShowGrayImage's scratch area, kept on the calling thread's stack.
constexpr int kDisplayScratchBytes = 409600;
// Size of WriteGrayBmp's heap scratch buffer.
constexpr int kBmpScratchBytes = 640000;

// Draws the image into `window`, stretched over its whole client area when
// `fit` is nonzero, else at its own size at the top-left corner. An image
// whose padded block would not fit the scratch area is not drawn.
void ShowGrayImage(platform::Window *window, const std::uint8_t *pixels, int width, int height, int fit);

// Writes an uncompressed 8-bit palette BMP whose header width is the padded
// row length; padding columns are white. Returns 0 when the file was written
// completely, 1 otherwise. It refuses what a plain open for writing would
// refuse (a read-only file, a missing folder, no rights: 1, nothing changed)
// and writes through a symbolic link to the file it names. The new file is
// written beside the target under a unique temporary name and replaces it,
// keeping its permission bits, only once complete, so a failed write never
// loses an existing file. Exception: where the folder does not let the user
// create that temporary file but the file itself is writable (and for a file
// that is not a regular file, has several names or an owner the user cannot
// give away), the file is written in place as the plain open would, and a
// failed write then leaves it short (see platform::FileReplacement).
int WriteGrayBmp(std::string path, const std::uint8_t *pixels, int width, int height);

}  // namespace imaging
