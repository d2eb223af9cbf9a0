// Image files shared by the simulated scanner (replay mode and the BMP of
// LIVESCAN_GetFPBmpData), the command-line tools, the evaluation harness and
// the tests: reading 8-bit gray PGM and BMP files, and putting an image of
// any size into the sensor's 256 x 360 frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace image_files {

struct GrayImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // top-down
};

// False for anything that is not a well-formed binary PGM (P5, maxval <= 255)
// or an uncompressed 8-bit palette BMP.
bool ReadGrayImage(const std::string &path, GrayImage &image);

// Centres `image` into IMAGE_WIDTH x IMAGE_HEIGHT: cropped, or padded with white.
void CentreInto(const GrayImage &image, std::uint8_t *out);

// Crops or pads (white) `image` to IMAGE_WIDTH x IMAGE_HEIGHT where the
// window holds the most of its foreground (16 x 16 blocks with a gray-level
// spread), not around its centre: how larger images from other sensors are
// put into this sensor's frame.
std::vector<std::uint8_t> FitToSensor(const GrayImage &image);

// A complete BMP file (CAPTURE_BMP_BYTES) of one 256 x 360 image.
void MakeBmpFile(const std::uint8_t *image, std::uint8_t *bmp);

}  // namespace image_files
