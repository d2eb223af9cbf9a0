#include "fingerprint_algorithm/wsq/wsq.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "fingerprint_algorithm/wsq/geometry.h"
#include "fingerprint_algorithm/wsq/huffman.h"
#include "fingerprint_algorithm/wsq/transform.h"

namespace wsq {
namespace {

enum Marker : std::uint16_t {
    SOI = 0xFFA0, EOI = 0xFFA1, SOF = 0xFFA2, SOB = 0xFFA3, DTT = 0xFFA4,
    DQT = 0xFFA5, DHT = 0xFFA6, DRT = 0xFFA7, COM = 0xFFA8
};

// ---------------------------------------------------------------- reading

// Bytes in order. With no end given, the data's end is found from its
// markers: the reader never goes past where a valid stream (or the
// export's guard) stops it.
class Reader {
public:
    Reader(const std::uint8_t *data, const std::uint8_t *end) : p_(data), end_(end) {}
    bool Byte(std::uint8_t &b) {
        if (end_ && p_ >= end_) return false;
        b = *p_++;
        return true;
    }
    bool U16(unsigned &v) {
        std::uint8_t a, b;
        if (!Byte(a) || !Byte(b)) return false;
        v = static_cast<unsigned>(a) << 8 | b;
        return true;
    }
    bool U32(std::uint32_t &v) {
        unsigned hi, lo;
        if (!U16(hi) || !U16(lo)) return false;
        v = static_cast<std::uint32_t>(hi) << 16 | lo;
        return true;
    }
    bool Skip(std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            std::uint8_t b;
            if (!Byte(b)) return false;
        }
        return true;
    }
    bool Peek(std::uint8_t &b) const {
        if (end_ && p_ >= end_) return false;
        b = *p_;
        return true;
    }

private:
    const std::uint8_t *p_;
    const std::uint8_t *end_;
};

double ScaledValue(unsigned exponent, double mantissa) {
    double v = mantissa;
    for (unsigned i = 0; i < exponent; ++i) v /= 10.0;
    return v;
}

bool ReadScaled16(Reader &r, double &v) {
    std::uint8_t e;
    unsigned m;
    if (!r.Byte(e) || !r.U16(m)) return false;
    v = ScaledValue(e, m);
    return true;
}

struct Tables {
    FilterBank filters;
    bool haveFilters = false;
    double binCentre = 0.44;
    std::array<double, 64> q{}, z{};
    bool haveQuant = false;
    std::array<HuffmanTable, 8> huffman;
};

Status ReadDtt(Reader &r, Tables &t) {
    unsigned length;
    std::uint8_t l0, l1;
    if (!r.U16(length) || !r.Byte(l0) || !r.Byte(l1)) return Status::Truncated;
    FilterBank b;
    b.lowLength = l0;
    b.highLength = l1;
    for (int half = 0; half < 2; ++half) {
        const int count = ((half == 0 ? l0 : l1) + 1) / 2;
        for (int i = 0; i < count; ++i) {
            std::uint8_t sign, e;
            std::uint32_t m;
            if (!r.Byte(sign) || !r.Byte(e) || !r.U32(m)) return Status::Truncated;
            const double v = ScaledValue(e, m) * (sign ? -1.0 : 1.0);
            (half == 0 ? b.lowHalf : b.highHalf).push_back(v);
        }
    }
    if (!ValidFilters(b)) return Status::BadTable;
    t.filters = b;
    t.haveFilters = true;
    return Status::Ok;
}

Status ReadDqt(Reader &r, Tables &t) {
    unsigned length;
    if (!r.U16(length)) return Status::Truncated;
    if (!ReadScaled16(r, t.binCentre)) return Status::Truncated;
    for (int k = 0; k < 64; ++k) {
        double q, z;
        if (!ReadScaled16(r, q) || !ReadScaled16(r, z)) return Status::Truncated;
        t.q[k] = k < 60 ? q : 0.0;
        t.z[k] = k < 60 ? z : 0.0;
    }
    t.haveQuant = true;
    return Status::Ok;
}

Status ReadDht(Reader &r, Tables &t) {
    unsigned length;
    if (!r.U16(length)) return Status::Truncated;
    if (length < 2 + 17) return Status::BadSegment;
    int left = static_cast<int>(length) - 2;
    while (left > 0) {
        std::uint8_t id;
        if (!r.Byte(id)) return Status::Truncated;
        if (id >= 8 || left < 17) return Status::BadTable;
        HuffmanTable h;
        int total = 0;
        for (int l = 1; l <= 16; ++l) {
            if (!r.Byte(h.bits[l])) return Status::Truncated;
            total += h.bits[l];
        }
        left -= 17;
        if (total == 0 || total > 256 || total > left) return Status::BadTable;
        h.values.resize(static_cast<std::size_t>(total));
        for (auto &v : h.values)
            if (!r.Byte(v)) return Status::Truncated;
        left -= total;
        if (!h.Prepare()) return Status::BadTable;
        t.huffman[id] = std::move(h);
    }
    return left == 0 ? Status::Ok : Status::BadSegment;
}

Status ReadCom(Reader &r, std::string *text) {
    unsigned length;
    if (!r.U16(length)) return Status::Truncated;
    if (length < 2) return Status::BadSegment;
    for (unsigned i = 0; i < length - 2; ++i) {
        std::uint8_t b;
        if (!r.Byte(b)) return Status::Truncated;
        if (text) *text += static_cast<char>(b);
    }
    return Status::Ok;
}

Status ReadMarker(Reader &r, unsigned &marker) {
    std::uint8_t a, b;
    if (!r.Byte(a)) return Status::Truncated;
    // A zero byte (the export's guard) or anything else where a marker must be.
    if (a != 0xFF) return Status::BadMarker;
    if (!r.Byte(b)) return Status::Truncated;
    marker = 0xFF00u | b;
    if (marker < SOI || marker > COM) return Status::BadMarker;
    return Status::Ok;
}

// Reads tables and comments until a marker that is not one; returns it.
Status ReadTablesUntil(Reader &r, Tables &t, unsigned &marker, std::string *comments) {
    for (;;) {
        Status s = ReadMarker(r, marker);
        if (s != Status::Ok) return s;
        switch (marker) {
        case DTT: s = ReadDtt(r, t); break;
        case DQT: s = ReadDqt(r, t); break;
        case DHT: s = ReadDht(r, t); break;
        case COM: s = ReadCom(r, comments); break;
        case DRT: {
            // The restart interval itself is not needed: the data carries
            // its restart markers, and nothing is predicted across them.
            unsigned length, interval;
            if (!r.U16(length) || !r.U16(interval)) return Status::Truncated;
            if (length != 4) return Status::BadSegment;
            break;
        }
        default: return Status::Ok;
        }
        if (s != Status::Ok) return s;
    }
}

// Entropy-coded data: bits MSB first, FF 00 is a data FF, FF followed by
// anything else is a marker that ends the data.
class BitReader {
public:
    explicit BitReader(Reader &r) : r_(r) {}
    // False at a marker (left unread for the caller) or at the data's end.
    bool Bit(int &bit) {
        if (count_ == 0) {
            std::uint8_t b;
            if (!r_.Peek(b)) return false;
            if (b == 0xFF) {
                // Look at the byte after it without consuming a marker.
                Reader copy = r_;
                std::uint8_t ff, next;
                copy.Byte(ff);
                if (!copy.Byte(next)) return false;
                if (next >= 0xB0 && next <= 0xB7) {
                    // A restart marker: the bits before it were padding;
                    // coding starts afresh on the next byte.
                    r_.Skip(2);
                    restarted_ = true;
                    return false;
                }
                if (next != 0x00) {
                    atMarker_ = true;
                    return false;
                }
                r_.Skip(2);
                byte_ = 0xFF;
            } else {
                r_.Byte(byte_);
            }
            count_ = 8;
        }
        bit = (byte_ >> --count_) & 1;
        return true;
    }
    bool Bits(int n, unsigned &v) {
        v = 0;
        for (int i = 0; i < n; ++i) {
            int b;
            if (!Bit(b)) return false;
            v = v << 1 | static_cast<unsigned>(b);
        }
        return true;
    }
    bool AtMarker() const { return atMarker_; }
    // True once after a restart marker was passed.
    bool TakeRestart() {
        const bool r = restarted_;
        restarted_ = false;
        return r;
    }
    // Drops the rest of the current byte (padding); true when a marker
    // follows at once. Whole bytes after the last coefficient are not
    // padding: the data is damaged (or a truncated file runs on into zeros).
    bool PaddingThenMarker() {
        count_ = 0;
        int b;
        return !Bit(b) && atMarker_;
    }

private:
    Reader &r_;
    std::uint8_t byte_ = 0;
    int count_ = 0;
    bool atMarker_ = false;
    bool restarted_ = false;
};

// Where a block's coefficients go: its coded subbands in order, each in
// raster order, dequantised with the tables in force when the block is read.
// The image starts all zero, so a run of zeros only moves on.
class BlockSink {
public:
    BlockSink(ImageBuffer &img, int width, const Geometry &g, const Tables &t, int block)
        : img_(img), width_(width), g_(g), t_(t), block_(block) {
        NextSubband(0);
    }
    long Expected() const {
        long n = 0;
        for (int k = 0; k < 60; ++k)
            if (Coded(k)) n += static_cast<long>(g_.subband[k].w) * g_.subband[k].h;
        return n;
    }
    void Zeros(long run) {
        while (run > 0 && k_ < 60) {
            const long step = std::min(run, size_ - i_);
            i_ += step;
            run -= step;
            if (i_ == size_) NextSubband(k_ + 1);
        }
    }
    void Value(int p) {
        if (k_ >= 60) return;
        const Rect &b = g_.subband[k_];
        double c = 0.0;
        if (p > 0) c = t_.q[k_] * (p - t_.binCentre) + t_.z[k_] / 2.0;
        if (p < 0) c = t_.q[k_] * (p + t_.binCentre) - t_.z[k_] / 2.0;
        img_[static_cast<std::size_t>(b.y + i_ / b.w) * width_ + b.x + i_ % b.w] = c;
        if (++i_ == size_) NextSubband(k_ + 1);
    }

private:
    bool Coded(int k) const { return BlockOf(k) == block_ && t_.q[k] != 0.0; }
    void NextSubband(int from) {
        k_ = from;
        while (k_ < 60 && (!Coded(k_) || g_.subband[k_].w * g_.subband[k_].h == 0)) ++k_;
        i_ = 0;
        size_ = k_ < 60 ? static_cast<long>(g_.subband[k_].w) * g_.subband[k_].h : 0;
    }
    ImageBuffer &img_;
    int width_;
    const Geometry &g_;
    const Tables &t_;
    int block_;
    int k_ = 0;
    long i_ = 0, size_ = 0;
};

// Decodes one block's `expected` coefficients.
Status DecodeBlock(Reader &r, const HuffmanTable &h, long expected, BlockSink &out) {
    BitReader bits(r);
    long got = 0;
    int restarts = 0;
    while (got < expected) {
        int bit;
        if (!bits.Bit(bit)) {
            if (bits.TakeRestart() && ++restarts < 1 << 20) continue;
            return Status::Truncated;
        }
        int code = bit, l = 1;
        bool restarted = false;
        while (code > h.maxCode[l]) {
            if (++l > 16) return Status::BadData;
            if (!bits.Bit(bit)) {
                // A code cut by a restart marker was padding: start over.
                restarted = bits.TakeRestart();
                if (restarted) break;
                return Status::Truncated;
            }
            code = code << 1 | bit;
        }
        if (restarted) continue;
        const int symbol = h.values[static_cast<std::size_t>(h.valPtr[l] + code - h.minCode[l])];
        unsigned extra = 0;
        long run = 0;
        int value = 0;
        if (symbol >= 1 && symbol <= 100) {
            run = symbol;
        } else if (symbol == 101 || symbol == 102) {
            if (!bits.Bits(8, extra)) return bits.TakeRestart() ? Status::BadData : Status::Truncated;
            value = symbol == 101 ? static_cast<int>(extra) : -static_cast<int>(extra);
        } else if (symbol == 103 || symbol == 104) {
            if (!bits.Bits(16, extra)) return bits.TakeRestart() ? Status::BadData : Status::Truncated;
            value = symbol == 103 ? static_cast<int>(extra) : -static_cast<int>(extra);
        } else if (symbol == 105 || symbol == 106) {
            if (!bits.Bits(symbol == 105 ? 8 : 16, extra)) return bits.TakeRestart() ? Status::BadData : Status::Truncated;
            run = extra;
        } else if (symbol >= 107 && symbol <= 254) {
            value = symbol - 180;
        } else {
            return Status::BadData;  // symbol 0 (a table's dummy) or 255
        }
        if (run > 0) {
            if (got + run > expected) return Status::BadData;
            out.Zeros(run);
            got += run;
        } else {
            out.Value(value);
            ++got;
        }
    }
    if (bits.PaddingThenMarker()) return Status::Ok;
    return bits.AtMarker() ? Status::BadData : Status::Truncated;
}

Status DecodeStream(Reader &r, Image &image, Info *infoOnly) {
    Tables t;
    std::string comments;
    unsigned marker;
    Status s = ReadMarker(r, marker);
    if (s != Status::Ok) return s;
    if (marker != SOI) return Status::BadMarker;
    s = ReadTablesUntil(r, t, marker, &comments);
    if (s != Status::Ok) return s;
    if (marker != SOF) return Status::BadMarker;

    unsigned length, height, width;
    std::uint8_t black, white, encoder;
    double m, scale;
    unsigned software;
    if (!r.U16(length) || !r.Byte(black) || !r.Byte(white) || !r.U16(height) || !r.U16(width) ||
        !ReadScaled16(r, m) || !ReadScaled16(r, scale) || !r.Byte(encoder) || !r.U16(software))
        return Status::Truncated;
    if (width == 0 || height == 0) return Status::BadSegment;

    int ppi = -1;
    const auto nist = comments.find("NIST_COM");
    if (nist != std::string::npos) {
        const auto at = comments.find("\nPPI ", nist);
        if (at != std::string::npos) ppi = std::atoi(comments.c_str() + at + 5);
    }
    if (infoOnly) {
        infoOnly->width = static_cast<int>(width);
        infoOnly->height = static_cast<int>(height);
        infoOnly->ppi = ppi;
        infoOnly->comment = comments;
        const auto rate = comments.find("WSQ_BITRATE ");
        if (rate != std::string::npos) infoOnly->bitrate = std::atof(comments.c_str() + rate + 12);
        infoOnly->filterLow = t.filters.lowLength;
        infoOnly->filterHigh = t.filters.highLength;
        return Status::Ok;
    }
    if (static_cast<int>(width) < kMinSide || static_cast<int>(height) < kMinSide) return Status::Unsupported;
    if (static_cast<long long>(width) * height > kMaxDecodePixels) return Status::Unsupported;

    const Geometry g = MakeGeometry(static_cast<int>(width), static_cast<int>(height));
    // Sized to this image, kept per thread for the next (see InverseTransform).
    static thread_local ImageBuffer img;
    img.assign(static_cast<std::size_t>(width) * height, 0.0);
    for (int block = 0; block < 3; ++block) {
        s = ReadTablesUntil(r, t, marker, nullptr);
        if (s != Status::Ok) return s;
        if (marker != SOB) return marker == EOI ? Status::Truncated : Status::BadMarker;
        std::uint8_t id;
        if (!r.U16(length) || !r.Byte(id)) return Status::Truncated;
        if (id >= 8 || !t.huffman[id].defined || !t.haveQuant) return Status::BadTable;
        BlockSink sink(img, static_cast<int>(width), g, t, block);
        s = DecodeBlock(r, t.huffman[id], sink.Expected(), sink);
        if (s != Status::Ok) return s;
    }
    // After the last block only comments may come, then the end.
    for (;;) {
        s = ReadMarker(r, marker);
        if (s != Status::Ok) return s;
        if (marker == EOI) break;
        if (marker != COM) return Status::BadMarker;
        s = ReadCom(r, nullptr);
        if (s != Status::Ok) return s;
    }
    if (!t.haveFilters) return Status::BadTable;

    InverseTransform(img, static_cast<int>(width), g, t.filters);
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.ppi = ppi;
    image.pixels.resize(img.size());
    for (std::size_t i = 0; i < img.size(); ++i) {
        const double v = std::floor(img[i] * scale + m + 0.5);
        image.pixels[i] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
    }
    return Status::Ok;
}

// ---------------------------------------------------------------- writing

class Writer {
public:
    std::vector<std::uint8_t> out;
    void U8(unsigned v) { out.push_back(static_cast<std::uint8_t>(v)); }
    void U16(unsigned v) {
        U8(v >> 8);
        U8(v & 0xFF);
    }
    void U32(std::uint32_t v) {
        U16(v >> 16);
        U16(v & 0xFFFF);
    }
    // value = mantissa / 10^exponent, with the largest exponent that keeps
    // the mantissa under `limit`.
    void Scaled(double v, double limit, bool wide) {
        if (v <= 0) {
            U8(0);
            wide ? U32(0) : U16(0);
            return;
        }
        int e = 0;
        while (e < 20 && v * std::pow(10.0, e + 1) < limit) ++e;
        const double mantissa = std::floor(v * std::pow(10.0, e) + 0.5);
        U8(static_cast<unsigned>(e));
        wide ? U32(static_cast<std::uint32_t>(mantissa)) : U16(static_cast<unsigned>(mantissa));
    }
};

class BitWriter {
public:
    explicit BitWriter(std::vector<std::uint8_t> &out) : out_(out) {}
    void Put(unsigned value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            byte_ = static_cast<std::uint8_t>(byte_ << 1 | ((value >> i) & 1));
            if (++count_ == 8) Flush();
        }
    }
    void Finish() {
        while (count_ != 0) {
            byte_ = static_cast<std::uint8_t>(byte_ << 1 | 1);
            if (++count_ == 8) Flush();
        }
    }

private:
    void Flush() {
        out_.push_back(byte_);
        if (byte_ == 0xFF) out_.push_back(0x00);
        byte_ = 0;
        count_ = 0;
    }
    std::vector<std::uint8_t> &out_;
    std::uint8_t byte_ = 0;
    int count_ = 0;
};

struct Symbol {
    std::uint8_t symbol;
    std::uint16_t extra;
    std::uint8_t extraBits;
};

// Turns a block's quantised coefficients, fed in order, into symbols: runs
// of zeros (at most 65535 in one symbol) and values.
class SymbolCoder {
public:
    explicit SymbolCoder(std::vector<Symbol> &out) : out_(out) {}
    void Put(int v) {
        if (v == 0) {
            if (++run_ == 65535) EndRun();
            return;
        }
        EndRun();
        if (v >= -73 && v <= 74) out_.push_back({static_cast<std::uint8_t>(v + 180), 0, 0});
        else if (v > 0 && v <= 255) out_.push_back({101, static_cast<std::uint16_t>(v), 8});
        else if (v > 0) out_.push_back({103, static_cast<std::uint16_t>(std::min(v, 65535)), 16});
        else if (v >= -255) out_.push_back({102, static_cast<std::uint16_t>(-v), 8});
        else out_.push_back({104, static_cast<std::uint16_t>(std::min(-v, 65535)), 16});
    }
    void EndRun() {
        if (run_ == 0) return;
        if (run_ <= 100) out_.push_back({static_cast<std::uint8_t>(run_), 0, 0});
        else if (run_ <= 255) out_.push_back({105, static_cast<std::uint16_t>(run_), 8});
        else out_.push_back({106, static_cast<std::uint16_t>(run_), 16});
        run_ = 0;
    }

private:
    std::vector<Symbol> &out_;
    long run_ = 0;
};

double Variance(const ImageBuffer &img, int width, const Rect &r, bool central) {
    Rect a = r;
    if (central) a = Rect{r.x + r.w / 8, r.y + 9 * r.h / 32, 3 * r.w / 4, 7 * r.h / 16};
    double sum = 0, sq = 0;
    long n = 0;
    for (int y = a.y; y < a.y + a.h; ++y)
        for (int x = a.x; x < a.x + a.w; ++x) {
            const double v = img[static_cast<std::size_t>(y) * width + x];
            sum += v;
            sq += v * v;
            ++n;
        }
    return n > 1 ? (sq - sum * sum / n) / (n - 1) : 0.0;
}

// Bin widths for a target bit rate.
void BinWidths(const ImageBuffer &img, int width, const Geometry &g, double rate, std::array<double, 64> &q) {
    std::array<double, 64> var{};
    double low = 0;
    for (int k = 0; k < 4; ++k) low += var[k] = Variance(img, width, g.subband[k], true);
    for (int k = (low < 20000.0 ? 0 : 4); k < 60; ++k) var[k] = Variance(img, width, g.subband[k], low >= 20000.0);
    static const double weight8[8] = {1.32, 1.08, 1.42, 1.08, 1.32, 1.42, 1.08, 1.08};
    std::array<double, 64> qp{}, m{};
    std::array<bool, 64> in{}, inK{};
    for (int k = 0; k < 60; ++k) {
        m[k] = k < 4 ? 1.0 / 1024 : k < 51 ? 1.0 / 256 : 1.0 / 16;
        in[k] = var[k] >= 1.01;
        if (!in[k]) continue;
        const double a = k < 52 ? 1.0 : weight8[k - 52];
        qp[k] = k < 4 ? 1.0 : 10.0 / (a * std::log(var[k]));
    }
    inK = in;
    double quotient = 1.0;
    for (int round = 0; round < 64; ++round) {
        double s = 0, logP = 0;
        for (int k = 0; k < 60; ++k)
            if (inK[k]) {
                s += m[k];
                logP += m[k] * std::log(std::sqrt(var[k]) / qp[k]);
            }
        if (s <= 0) break;
        quotient = (std::pow(2.0, rate / s - 1.0) / 2.5) / std::exp(logP / s);
        bool removed = false;
        for (int k = 0; k < 60; ++k)
            if (inK[k] && qp[k] / quotient >= 5.0 * std::sqrt(var[k])) {
                inK[k] = false;
                removed = true;
            }
        if (!removed) break;
    }
    for (int k = 0; k < 64; ++k) q[k] = (k < 60 && in[k]) ? qp[k] / quotient : 0.0;
}

// An image's wavelet transform: computed once, quantised and coded at as
// many rates as rate control asks for.
struct Transformed {
    int width = 0, height = 0;
    Geometry g;
    FilterBank bank;
    std::vector<std::uint8_t> shift;  // the mean and scale of SOF, as written
    ImageBuffer img;
};

bool Transform(const std::uint8_t *pixels, int width, int height, Transformed &t) {
    if (pixels == nullptr || width < kMinSide || height < kMinSide || width > kMaxSide || height > kMaxSide) return false;
    const std::size_t n = static_cast<std::size_t>(width) * height;
    double sum = 0;
    int lo = 255, hi = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sum += pixels[i];
        lo = std::min<int>(lo, pixels[i]);
        hi = std::max<int>(hi, pixels[i]);
    }
    const double mean = sum / n;
    double scale = std::max(mean - lo, hi - mean) / 128.0;
    if (scale <= 0) scale = 1.0;  // a flat image: any scale reproduces it
    // What the decoder will use: the values as written.
    Writer probe;
    probe.Scaled(mean, 65535.0, false);
    probe.Scaled(scale, 65535.0, false);
    const double mWritten = ScaledValue(probe.out[0], probe.out[1] << 8 | probe.out[2]);
    const double rWritten = ScaledValue(probe.out[3], probe.out[4] << 8 | probe.out[5]);

    t.width = width;
    t.height = height;
    t.shift = std::move(probe.out);
    // Every element is written here: no clearing first.
    t.img.resize(n);
    for (std::size_t i = 0; i < n; ++i) t.img[i] = (pixels[i] - mWritten) / rWritten;
    t.g = MakeGeometry(width, height);
    t.bank = StandardFilters();
    ForwardTransform(t.img, width, t.g, t.bank);
    return true;
}

// The transform of the calling thread's last image: sized to that image and
// reused, so repeated compressions do not fault in fresh pages each time.
Transformed &ThreadTransform() {
    static thread_local Transformed t;
    return t;
}

// Quantises at `rate` (the bit-allocation model's rate) and codes; the
// NISTCOM comment records `recordedRate`, the rate the caller asked for.
void Code(const Transformed &tr, double rate, double recordedRate, int ppi, std::vector<std::uint8_t> &out,
          int restartInterval) {
    const int width = tr.width, height = tr.height;
    const Geometry &g = tr.g;
    std::array<double, 64> q{};
    BinWidths(tr.img, width, g, rate, q);
    // Quantise, block by block, in subband raster order, straight into symbols.
    std::array<std::vector<Symbol>, 3> symbols;
    std::array<SymbolCoder, 3> coders{SymbolCoder(symbols[0]), SymbolCoder(symbols[1]), SymbolCoder(symbols[2])};
    for (int k = 0; k < 60; ++k) {
        if (q[k] == 0.0) continue;
        const double z = 1.2 * q[k];
        const Rect &b = g.subband[k];
        SymbolCoder &coder = coders[static_cast<std::size_t>(BlockOf(k))];
        for (int y = b.y; y < b.y + b.h; ++y)
            for (int x = b.x; x < b.x + b.w; ++x) {
                const double c = tr.img[static_cast<std::size_t>(y) * width + x];
                int p = 0;
                if (c > z / 2) p = static_cast<int>(std::floor((c - z / 2) / q[k])) + 1;
                else if (c < -z / 2) p = static_cast<int>(std::ceil((c + z / 2) / q[k])) - 1;
                coder.Put(std::clamp(p, -65535, 65535));
            }
    }
    for (SymbolCoder &coder : coders) coder.EndRun();
    std::array<std::array<long, 256>, 2> freq{};
    for (int b = 0; b < 3; ++b)
        for (const Symbol &s : symbols[b]) ++freq[b == 0 ? 0 : 1][s.symbol];
    std::array<HuffmanTable, 2> tables;
    std::array<HuffmanCodes, 2> codes;
    for (int t = 0; t < 2; ++t) {
        bool any = false;
        for (long f : freq[t]) any = any || f > 0;
        if (!any) freq[t][1] = 1;  // an empty block still names a valid table
        tables[t] = BuildTable(freq[t]);
        codes[t] = MakeCodes(tables[t]);
    }

    Writer w;
    w.out.reserve(2048 + 3 * (symbols[0].size() + symbols[1].size() + symbols[2].size()));
    w.U16(SOI);
    char comment[256];
    std::snprintf(comment, sizeof comment,
                  "NIST_COM 9\nPIX_WIDTH %d\nPIX_HEIGHT %d\nPIX_DEPTH 8\nPPI %d\nLOSSY 1\nCOLORSPACE GRAY\n"
                  "COMPRESSION WSQ\nWSQ_BITRATE %f",
                  width, height, ppi, recordedRate);
    const std::size_t clen = std::strlen(comment);
    w.U16(COM);
    w.U16(static_cast<unsigned>(clen + 2));
    for (std::size_t i = 0; i < clen; ++i) w.U8(static_cast<unsigned char>(comment[i]));

    w.U16(DTT);
    w.U16(4 + 6 * (5 + 4));
    w.U8(9);
    w.U8(7);
    for (const auto *half : {&tr.bank.lowHalf, &tr.bank.highHalf})
        for (double v : *half) {
            w.U8(v < 0 ? 1 : 0);
            w.Scaled(std::fabs(v), 4294967295.0, true);
        }
    w.U16(DQT);
    w.U16(389);
    w.Scaled(0.44, 65535.0, false);
    for (int k = 0; k < 64; ++k) {
        w.Scaled(q[k], 65535.0, false);
        w.Scaled(1.2 * q[k], 65535.0, false);
    }
    if (restartInterval > 0) {
        w.U16(DRT);
        w.U16(4);
        w.U16(static_cast<unsigned>(std::min(restartInterval, 65535)));
    }
    w.U16(SOF);
    w.U16(17);
    w.U8(0);
    w.U8(255);
    w.U16(static_cast<unsigned>(height));
    w.U16(static_cast<unsigned>(width));
    w.out.insert(w.out.end(), tr.shift.begin(), tr.shift.end());
    w.U8(2);
    w.U16(0);
    for (int b = 0; b < 3; ++b) {
        const int t = b == 0 ? 0 : 1;
        if (b < 2) {
            w.U16(DHT);
            w.U16(static_cast<unsigned>(2 + 17 + tables[t].values.size()));
            w.U8(static_cast<unsigned>(t));
            for (int l = 1; l <= 16; ++l) w.U8(tables[t].bits[l]);
            for (std::uint8_t v : tables[t].values) w.U8(v);
        }
        w.U16(SOB);
        w.U16(3);
        w.U8(static_cast<unsigned>(t));
        BitWriter bits(w.out);
        std::size_t written = 0;
        int restart = 0;
        for (const Symbol &s : symbols[b]) {
            if (restartInterval > 0 && written > 0 && written % static_cast<std::size_t>(restartInterval) == 0) {
                bits.Finish();
                w.U8(0xFF);
                w.U8(0xB0 + (restart++ & 7));
            }
            bits.Put(codes[t].code[s.symbol], codes[t].length[s.symbol]);
            if (s.extraBits) bits.Put(s.extra, s.extraBits);
            ++written;
        }
        bits.Finish();
    }
    w.U16(EOI);
    out = std::move(w.out);
}

// Codes at `rate`, then, while the result is larger than `cap` bytes,
// quantises more coarsely and tries again.
bool CodeCapped(const Transformed &tr, double rate, std::size_t cap, int ppi, std::vector<std::uint8_t> &out) {
    const double asked = rate;
    for (int attempt = 0; attempt < 40; ++attempt) {
        Code(tr, rate, asked, ppi, out, 0);
        if (out.size() <= cap) return true;
        // Scale the rate by how far over the cap we are, with a margin.
        rate *= std::min(0.9, 0.97 * static_cast<double>(cap) / out.size());
    }
    out.clear();
    return false;
}

}  // namespace

const char *StatusText(Status s) {
    switch (s) {
    case Status::Ok: return "ok";
    case Status::Truncated: return "data ends before the image is complete";
    case Status::BadMarker: return "a marker is missing or out of place";
    case Status::BadSegment: return "a segment is inconsistent";
    case Status::BadTable: return "a table is unusable";
    case Status::BadData: return "the coded data is damaged";
    case Status::Unsupported: return "not supported (restart intervals, an image side under 128 pixels, or more than 16777216 pixels)";
    }
    return "unknown";
}

Status Decode(const std::uint8_t *data, std::size_t size, Image &image) {
    if (data == nullptr) return Status::Truncated;
    Reader r(data, data + size);
    return DecodeStream(r, image, nullptr);
}

Status DecodeUnbounded(const std::uint8_t *data, Image &image) {
    if (data == nullptr) return Status::Truncated;
    Reader r(data, nullptr);
    return DecodeStream(r, image, nullptr);
}

Status ReadInfo(const std::uint8_t *data, std::size_t size, Info &info) {
    Reader r(data, data + size);
    Image unused;
    return DecodeStream(r, unused, &info);
}

bool Encode(const std::uint8_t *pixels, int width, int height, double rate, int ppi, std::vector<std::uint8_t> &out,
            int restartInterval) {
    if (!(rate > 0)) return false;
    Transformed &tr = ThreadTransform();
    if (!Transform(pixels, width, height, tr)) return false;
    Code(tr, rate, rate, ppi, out, restartInterval);
    return true;
}

bool EncodeCapped(const std::uint8_t *pixels, int width, int height, double rate, std::size_t cap, int ppi,
                  std::vector<std::uint8_t> &out) {
    if (!(rate > 0)) return false;
    Transformed &tr = ThreadTransform();
    if (!Transform(pixels, width, height, tr)) return false;
    return CodeCapped(tr, rate, cap, ppi, out);
}

bool EncodeToRate(const std::uint8_t *pixels, int width, int height, double bitrate, std::size_t cap, int ppi,
                  std::vector<std::uint8_t> &out) {
    if (!(bitrate > 0)) return false;
    Transformed &tr = ThreadTransform();
    if (!Transform(pixels, width, height, tr)) return false;
    const double pixelsCount = static_cast<double>(width) * height;
    const std::size_t target = std::min(cap, static_cast<std::size_t>(bitrate * pixelsCount / 8.0));
    std::vector<std::uint8_t> best, trial;
    double rate = bitrate;
    for (int attempt = 0; attempt < 8; ++attempt) {
        Code(tr, rate, bitrate, ppi, trial, 0);
        if (trial.size() <= cap && (best.empty() || (trial.size() <= target * 1.02 && trial.size() > best.size()) ||
                                    (best.size() > target * 1.02 && trial.size() < best.size())))
            best = trial;
        const double ratio = static_cast<double>(target) / static_cast<double>(trial.size());
        if (std::fabs(ratio - 1.0) < 0.03 && trial.size() <= cap) break;
        // Size grows a little faster than linearly with the model's rate.
        rate *= std::clamp(std::pow(ratio, 0.9), 0.3, 3.0);
        if (rate > 8.0 * 4) break;
    }
    if (best.empty()) return CodeCapped(tr, bitrate, cap, ppi, out);
    out = std::move(best);
    return true;
}

}  // namespace wsq
