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

// A whole file's bytes; false when it cannot be opened or read.
bool ReadFile(const std::string &path, std::vector<std::uint8_t> &data);

// False for anything that is not a well-formed binary PGM (P5, maxval <= 255)
// or an uncompressed 8-bit palette BMP.
bool ReadGrayImage(const std::string &path, GrayImage &image);
// The same from a file's bytes (taken over: a PGM's pixels stay where they are).
bool ParseGrayImage(std::vector<std::uint8_t> &&data, GrayImage &image);

// Files of any size: binary PGM (P5, maxval 255), 8-bit gray BMP (bottom-up,
// 256-entry gray palette) and headerless raw rows. False when the file
// cannot be written completely.
enum class Format { Pgm, Bmp, Raw };
bool WriteGrayImage(const std::string &path, const GrayImage &image, Format format);

// `image` resampled to `width` x `height`: each new pixel the mean of the
// source area it covers (weighted by overlap, separably by rows and
// columns), so a smaller image keeps the ridges' gray levels rather than
// aliasing them; rounded to the nearest level.
GrayImage Resample(const GrayImage &image, int width, int height);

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
