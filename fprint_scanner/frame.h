// From a libfprint image to one 256 x 360 frame at 500 dpi.
#pragma once

#include <cstdint>
#include <string>

namespace fprint {

// The resolution, in dots per inch, of the images a libfprint driver hands
// out (after its own enlargement), from the table in frame.cpp; 500 for a
// driver the table does not list (libfprint assumes ~500 for most).
double DriverDpi(const std::string &driver);

// Scales a width x height gray image (rows top to bottom) taken at `dpi` to
// 500 dpi and fits it into IMAGE_WIDTH x IMAGE_HEIGHT around the finger,
// white where the image does not reach. An image that is already 256 x 360
// at 500 dpi is copied byte for byte. False (and a white frame) for an
// empty or absurd image.
bool MakeFrame(const std::uint8_t *pixels, int width, int height, double dpi, std::uint8_t *frame);

}  // namespace fprint
