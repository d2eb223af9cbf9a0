// WSQ gray-scale fingerprint image compression: a general codec for 8-bit
// images of any size the format allows (both sides at least 128 pixels
// here; smaller lines need boundary rules the format leaves to chance).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wsq {

enum class Status {
    Ok,
    Truncated,       // the data ends (or a marker comes) before the image is complete
    BadMarker,       // a byte where a marker must be is not one, or a marker out of place
    BadSegment,      // a segment's fields are inconsistent
    BadTable,        // a Huffman, quantisation or transform table is unusable
    BadData,         // entropy-coded data that decodes to nonsense
    Unsupported,     // image too small or too large
};
const char *StatusText(Status status);

struct Image {
    int width = 0;
    int height = 0;
    int ppi = -1;  // from the NISTCOM comment, -1 if none
    std::vector<std::uint8_t> pixels;  // rows top to bottom
};

// Decodes `size` bytes; never reads outside them.
Status Decode(const std::uint8_t *data, std::size_t size, Image &image);

// Decodes data whose end is found from its markers alone. Reads byte by
// byte and stops at the end-of-image marker or the first error; a zero byte
// where a marker must be is an error, and entropy-coded data ends at any
// marker, so data followed by 65536 zero bytes and FF A1 is never read
// beyond that guard.
Status DecodeUnbounded(const std::uint8_t *data, Image &image);

// Reads the frame header and comment only (for `wsq info`).
struct Info {
    int width = 0;
    int height = 0;
    int ppi = -1;
    double bitrate = -1;  // from NISTCOM WSQ_BITRATE
    std::string comment;
    int filterLow = 0, filterHigh = 0;
};
Status ReadInfo(const std::uint8_t *data, std::size_t size, Info &info);

// Every encoder records the bit rate it was asked for in the NISTCOM comment
// (WSQ_BITRATE), not the rate its model was run at in the end.
//
// Encodes at a target bit rate (bits per pixel, e.g. 0.75 or 2.25). With a
// restart interval, a DRT segment is written and a restart marker follows
// every `restartInterval` coded symbols of a block (the decoder needs neither:
// it resynchronises at each marker).
bool Encode(const std::uint8_t *pixels, int width, int height, double bitrate, int ppi, std::vector<std::uint8_t> &out,
            int restartInterval = 0);

// Encodes at `bitrate`, then, while the result is larger than `cap`
// bytes, quantises more coarsely and tries again.
bool EncodeCapped(const std::uint8_t *pixels, int width, int height, double bitrate, std::size_t cap, int ppi,
                  std::vector<std::uint8_t> &out);

// Closed-loop rate control: the bit-allocation model undershoots its target
// (as the reference encoder's does), so the model's rate is adjusted until
// the file is within a few percent of `bitrate`, never above `cap` bytes.
bool EncodeToRate(const std::uint8_t *pixels, int width, int height, double bitrate, std::size_t cap, int ppi,
                  std::vector<std::uint8_t> &out);

constexpr int kMinSide = 128;
constexpr int kMaxSide = 65535;
// The most pixels a file may declare for decoding. A frame header can ask for
// 65535 x 65535 (34 GB of work buffer) in a few bytes; fingerprint images,
// even 1000 ppi four-finger slaps, stay far below 2^24.
constexpr long long kMaxDecodePixels = 1LL << 24;

}  // namespace wsq
