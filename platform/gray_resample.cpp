/*
 * Resizes an 8-bit gray image in two separable fixed-point passes, and tests whether a 256-entry
 * palette is gray or maps each index to its own level. Build turns a source and target length into
 * a window of weights per target pixel: an area average when shrinking, linear interpolation when
 * growing. Those weights are cached per axis until the lengths change. Run first resamples every
 * source row to the target width into the 16-bit buffer between_. It then combines rows of that
 * buffer into each target row, written as bytes or as opaque 32-bit gray pixels. The buffers are
 * reused members, so one resampler must not run on two threads at once.
 */
#include "platform/gray_resample.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {
constexpr int kOne = 16384;  // weights are in 1/16384ths
}

// Each flag can only fall from its starting value: gray once any entry has unequal channels,
// identity once any entry is not gray or its level differs from its index.
PaletteGrays ReadPaletteGrays(const BitmapInfo256 &info) {
    PaletteGrays p;
    for (int i = 0; i < 256; ++i) {
        const RgbQuad &q = info.bmiColors[i];
        p.gray = p.gray && q.rgbRed == q.rgbGreen && q.rgbGreen == q.rgbBlue;
        p.identity = p.identity && p.gray && q.rgbRed == i;
    }
    return p;
}

void GrayResampler::Build(Axis &axis, int from, int to) {
    // The weights stay valid while both lengths are unchanged, so repeated frames of one size skip
    // the rebuild.
    if (axis.from == from && axis.to == to) return;
    const double scale = static_cast<double>(from) / to;
    // Shrinking: each target pixel averages the source span it covers, at
    // most ceil(scale) + 1 pixels. Growing: the nearest two.
    const int taps = std::min(from, scale > 1.0 ? static_cast<int>(std::ceil(scale)) + 1 : 2);
    // For example, 640 source pixels to 200 gives scale 3.2 and 5 taps, and 100 to 200 gives 2
    // taps. A one-pixel source limits taps to 1, so a window never holds more pixels than the
    // source.
    axis.taps = taps;
    axis.first.assign(static_cast<std::size_t>(to), 0);
    axis.weights.assign(static_cast<std::size_t>(to) * taps, 0);
    std::vector<double> w(static_cast<std::size_t>(from));
    for (int x = 0; x < to; ++x) {
        std::fill(w.begin(), w.end(), 0.0);
        int lo = from;  // the first source pixel with a weight
        auto add = [&](long i, double weight) {
            const int c = static_cast<int>(std::clamp<long>(i, 0, from - 1));  // edges repeat
            w[static_cast<std::size_t>(c)] += weight;
            lo = std::min(lo, c);
        };
        if (scale > 1.0) {
            // Each source pixel gets the share of [begin, end) it covers, divided by scale. At
            // scale 3.2 and x = 1, the span 3.2 to 6.4 covers pixels 3 to 6 by 0.8, 1, 1 and 0.4.
            // That gives weights 0.25, 0.3125, 0.3125 and 0.125.
            const double begin = x * scale, end = (x + 1) * scale;
            for (long i = static_cast<long>(std::floor(begin)); i < end && i < from; ++i) {
                const double overlap = std::min(end, static_cast<double>(i + 1)) - std::max(begin, static_cast<double>(i));
                if (overlap > 0) add(i, overlap / scale);
            }
        } else {
            // Pixel centres line up as in any smooth stretch: target centre
            // x + 1/2 sits at source position (x + 1/2) * scale.
            const double centre = (x + 0.5) * scale - 0.5;
            // Growing 100 to 200 (scale 0.5), x = 0 gives centre -0.25, so pixel -1 gets 0.25 and
            // pixel 0 gets 0.75. Clamping -1 to 0 leaves pixel 0 with all the weight.
            const double below = std::floor(centre);
            const double frac = centre - below;
            add(static_cast<long>(below), 1.0 - frac);
            add(static_cast<long>(below) + 1, frac);
        }
        // The weighted pixels span at most `taps`; near the far edge the
        // window starts early and its first weights are zero.
        const int first = std::clamp(lo, 0, from - taps);
        // Since first never exceeds from - taps, first + k below stays inside the source and
        // inside w. Growing 100 to 200, the last target pixel weighs only pixel 99, so its window
        // starts at 98 with weights 0 and 16384.
        axis.first[static_cast<std::size_t>(x)] = first;
        std::int16_t *out = &axis.weights[static_cast<std::size_t>(x) * taps];
        int sum = 0, biggest = 0;
        for (int k = 0; k < taps; ++k) {
            out[k] = static_cast<std::int16_t>(std::lround(w[static_cast<std::size_t>(first + k)] * kOne));
            sum += out[k];
            if (out[k] > out[biggest]) biggest = k;
        }
        // Exactly one in all, so rounding never brightens or darkens a flat area.
        out[biggest] = static_cast<std::int16_t>(out[biggest] + kOne - sum);
    }
    axis.from = from;
    axis.to = to;
}

void GrayResampler::Resize(const std::uint8_t *src, int srcWidth, int srcHeight, long srcStride, std::uint8_t *dst,
                           int dstWidth, int dstHeight, long dstStride) {
    // dstStride counts bytes, so a byte image needs at least one byte per pixel in each row.
    if (dstStride < dstWidth) return;
    Run<std::uint8_t>(src, srcWidth, srcHeight, srcStride, dst, dstWidth, dstHeight, dstStride);
}

void GrayResampler::ResizeToRgb32(const std::uint8_t *src, int srcWidth, int srcHeight, long srcStride,
                                  std::uint32_t *dst, int dstWidth, int dstHeight, long dstStride) {
    // Four bytes per 32-bit pixel.
    if (dstStride < 4l * dstWidth) return;
    Run<std::uint32_t>(src, srcWidth, srcHeight, srcStride, reinterpret_cast<std::uint8_t *>(dst), dstWidth, dstHeight,
                       dstStride);
}

template <typename Out>
void GrayResampler::Run(const std::uint8_t *src, int srcWidth, int srcHeight, long srcStride, std::uint8_t *dst,
                        int dstWidth, int dstHeight, long dstStride) {
    // A null buffer or an empty size leaves dst untouched.
    if (src == nullptr || dst == nullptr || srcWidth < 1 || srcHeight < 1 || dstWidth < 1 || dstHeight < 1 ||
        srcStride < srcWidth)
        return;
    Build(columns_, srcWidth, dstWidth);
    Build(rows_, srcHeight, dstHeight);
    const std::size_t across = static_cast<std::size_t>(dstWidth);
    // Holds srcHeight rows of dstWidth values; every source row is resampled across before any
    // target row is made.
    between_.resize(across * static_cast<std::size_t>(srcHeight));

    // Across: every source row to the target width, kept with 6 bits more
    // than a byte so that the second pass rounds only once.
    int y = 0;
    // Weights sum to 16384 (2^14), and the shift by 8 keeps 6 of those bits, so white 255 becomes
    // 16320, which fits int16. AcrossFour rounds exactly like AcrossWith<2>, so the result does
    // not depend on the path. With 10 rows, rows 0 to 7 go four at a time and rows 8 and 9 go
    // singly.
    if (columns_.taps == 2) {
        // Four rows at a time share each column's position and weights.
        for (; y + 4 <= srcHeight; y += 4)
            AcrossFour(src + y * srcStride, srcStride, &between_[static_cast<std::size_t>(y) * across], dstWidth);
    }
    for (; y < srcHeight; ++y)
        Across(src + y * srcStride, &between_[static_cast<std::size_t>(y) * across], dstWidth);


    // Down: each target row from the few rows of the first pass it covers.
    const int rt = rows_.taps;
    sums_.resize(across);
    for (int y = 0; y < dstHeight; ++y) {
        // The rt consecutive rows of between_ starting at rows_.first[y]; Build keeps them within
        // srcHeight.
        const std::int16_t *in = &between_[static_cast<std::size_t>(rows_.first[static_cast<std::size_t>(y)]) * across];
        const std::int16_t *w = &rows_.weights[static_cast<std::size_t>(y) * rt];
        std::int32_t *__restrict sum = sums_.data();
        {
            const std::int16_t w0 = w[0];
            const std::int16_t *__restrict row = in;
            // 1 << 19 is half the final 2^20 divisor (2^14 of row weights times the 2^6 kept
            // across), so the shift rounds to nearest. Products stay below 2^28 and fit int32. A
            // flat 200 becomes 12800 across, and 12800 × 16384 plus 2^19, shifted by 20, gives 200
            // again.
            for (int x = 0; x < dstWidth; ++x) sum[x] = (1 << 19) + std::int32_t{w0} * row[x];
        }
        for (int k = 1; k < rt; ++k) {
            const std::int16_t wk = w[k];
            const std::int16_t *__restrict row = in + static_cast<std::size_t>(k) * across;
            for (int x = 0; x < dstWidth; ++x) sum[x] += std::int32_t{wk} * row[x];
        }
        Out *__restrict out = reinterpret_cast<Out *>(dst + y * dstStride);
        for (int x = 0; x < dstWidth; ++x) {
            const auto v = static_cast<std::uint32_t>(sum[x] >> 20);
            // For 32-bit output the level is copied into red, green and blue with alpha set: 0x80
            // becomes 0xff808080.
            if constexpr (sizeof(Out) == 1)
                out[x] = static_cast<Out>(v);
            else
                out[x] = 0xff000000u | v * 0x010101u;
        }
    }
}

// The tap count is a template argument, so the inner loop has a fixed length the compiler can
// unroll; the arithmetic matches the general loop in Across.
template <int Taps>
void GrayResampler::AcrossWith(const std::uint8_t *__restrict in, std::int16_t *__restrict out, int width) const {
    const int *__restrict first = columns_.first.data();
    const std::int16_t *__restrict w = columns_.weights.data();
    for (int x = 0; x < width; ++x, w += Taps) {
        const std::uint8_t *p = in + first[x];
        std::int32_t sum = 128;
        for (int k = 0; k < Taps; ++k) sum += w[k] * p[k];
        out[x] = static_cast<std::int16_t>(sum >> 8);
    }
}

// Reads four source rows stride bytes apart and writes four consecutive rows of between_ width
// values apart; only valid while columns_ has two taps.
void GrayResampler::AcrossFour(const std::uint8_t *in, long stride, std::int16_t *out, int width) const {
    const int *__restrict first = columns_.first.data();
    const std::int16_t *__restrict w = columns_.weights.data();
    const std::uint8_t *r0 = in, *r1 = in + stride, *r2 = in + 2 * stride, *r3 = in + 3 * stride;
    std::int16_t *__restrict o0 = out;
    std::int16_t *__restrict o1 = out + width;
    std::int16_t *__restrict o2 = out + 2 * width;
    std::int16_t *__restrict o3 = out + 3 * width;
    for (int x = 0; x < width; ++x, w += 2) {
        const int f = first[x];
        const std::int32_t a = w[0], b = w[1];
        o0[x] = static_cast<std::int16_t>((128 + a * r0[f] + b * r0[f + 1]) >> 8);
        o1[x] = static_cast<std::int16_t>((128 + a * r1[f] + b * r1[f + 1]) >> 8);
        o2[x] = static_cast<std::int16_t>((128 + a * r2[f] + b * r2[f + 1]) >> 8);
        o3[x] = static_cast<std::int16_t>((128 + a * r3[f] + b * r3[f + 1]) >> 8);
    }
}

void GrayResampler::Across(const std::uint8_t *in, std::int16_t *out, int width) const {
    // The usual tap counts unrolled; a steep shrink takes the general loop.
    switch (columns_.taps) {
    case 1: AcrossWith<1>(in, out, width); return;
    case 2: AcrossWith<2>(in, out, width); return;
    case 3: AcrossWith<3>(in, out, width); return;
    case 4: AcrossWith<4>(in, out, width); return;
    default: break;
    }
    // Reached only with more than four taps, which Build gives when shrinking by more than a
    // factor of 3.
    const int taps = columns_.taps;
    for (int x = 0; x < width; ++x) {
        const std::uint8_t *p = in + columns_.first[static_cast<std::size_t>(x)];
        const std::int16_t *w = &columns_.weights[static_cast<std::size_t>(x) * taps];
        std::int32_t sum = 128;
        for (int k = 0; k < taps; ++k) sum += w[k] * p[k];
        out[x] = static_cast<std::int16_t>(sum >> 8);
    }
}

}  // namespace platform
