// Smooth resizing of an 8-bit gray picture to a pane's pixel size, done once
// per new frame so that the pane itself only ever copies pixels 1:1. Both
// directions are what a smooth stretch (HALFTONE, Qt's smooth scaling) draws:
// a smaller picture averages the area of source pixels each target pixel
// covers, a larger one interpolates linearly between the nearest two rows
// and columns. Plain integer arithmetic, no toolkit, any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/window.h"

namespace platform {

// What an 8-bit DIB's palette makes of its indices: grays only (then the
// indices can be resized as levels once mapped), and each index its own
// level (the palette ShowGrayImage builds: no mapping at all).
struct PaletteGrays {
    bool gray = true;
    bool identity = true;
};
PaletteGrays ReadPaletteGrays(const BitmapInfo256 &info);

class GrayResampler {
public:
    // Reads srcWidth x srcHeight bytes (rows srcStride bytes apart, top row
    // first) and writes dstWidth x dstHeight bytes (rows dstStride apart).
    // Sizes below 1 or strides shorter than a row leave dst untouched.
    void Resize(const std::uint8_t *src, int srcWidth, int srcHeight, long srcStride, std::uint8_t *dst,
                int dstWidth, int dstHeight, long dstStride);
    // The same, written as opaque 32-bit gray pixels (0xffvvvvvv), ready for
    // a 32-bit surface.
    void ResizeToRgb32(const std::uint8_t *src, int srcWidth, int srcHeight, long srcStride, std::uint32_t *dst,
                       int dstWidth, int dstHeight, long dstStride);

private:
    // For each target column (row): the first source column (row) it reads
    // and `taps` weights in 1/16384ths that add up to exactly 16384.
    struct Axis {
        int from = -1, to = -1;  // the sizes the table was made for
        int taps = 0;
        std::vector<int> first;
        std::vector<std::int16_t> weights;
    };
    static void Build(Axis &axis, int from, int to);
    template <typename Out>
    void Run(const std::uint8_t *src, int srcWidth, int srcHeight, long srcStride, std::uint8_t *dst, int dstWidth,
             int dstHeight, long dstStride);
    void Across(const std::uint8_t *in, std::int16_t *out, int width) const;
    void AcrossFour(const std::uint8_t *in, long stride, std::int16_t *out, int width) const;
    template <int Taps>
    void AcrossWith(const std::uint8_t *in, std::int16_t *out, int width) const;
    Axis columns_, rows_;
    std::vector<std::int16_t> between_;   // the frame resized across, not yet down
    std::vector<std::int32_t> sums_;      // one target row being summed
};

}  // namespace platform
