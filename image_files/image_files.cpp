#include "image_files/image_files.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "components/capture_library.h"

namespace image_files {
namespace {

std::uint32_t Le32(const std::vector<std::uint8_t> &d, std::size_t at) {
    return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<std::uint32_t>(d[at + 3]) << 24;
}
std::uint16_t Le16(const std::vector<std::uint8_t> &d, std::size_t at) {
    return static_cast<std::uint16_t>(d[at] | d[at + 1] << 8);
}

bool ReadPgm(std::vector<std::uint8_t> &d, GrayImage &img) {
    std::size_t pos = 2;
    long fields[3];
    for (long &field : fields) {
        // Whitespace and comments between header fields.
        for (;;) {
            while (pos < d.size() && std::isspace(d[pos])) ++pos;
            if (pos < d.size() && d[pos] == '#') {
                while (pos < d.size() && d[pos] != '\n') ++pos;
                continue;
            }
            break;
        }
        if (pos >= d.size() || !std::isdigit(d[pos])) return false;
        field = 0;
        while (pos < d.size() && std::isdigit(d[pos]) && field < 100000) field = field * 10 + (d[pos++] - '0');
    }
    if (pos >= d.size() || !std::isspace(d[pos])) return false;
    ++pos;
    const long w = fields[0], h = fields[1], maxval = fields[2];
    if (w < 1 || h < 1 || w > 20000 || h > 20000 || maxval < 1 || maxval > 255) return false;
    if (d.size() - pos < static_cast<std::size_t>(w) * h) return false;
    img.width = static_cast<int>(w);
    img.height = static_cast<int>(h);
    // The pixels move to the front of the file's own buffer: no second copy.
    d.erase(d.begin(), d.begin() + static_cast<long>(pos));
    d.resize(static_cast<std::size_t>(w) * h);
    img.pixels = std::move(d);
    if (maxval != 255)
        for (auto &p : img.pixels) p = static_cast<std::uint8_t>(std::min<long>(255, p * 255 / maxval));
    return true;
}

bool ReadBmp(const std::vector<std::uint8_t> &d, GrayImage &img) {
    if (d.size() < 54) return false;
    const std::uint32_t offset = Le32(d, 10), header = Le32(d, 14);
    const std::int32_t w = static_cast<std::int32_t>(Le32(d, 18)), hRaw = static_cast<std::int32_t>(Le32(d, 22));
    if (header < 40 || Le16(d, 28) != 8 || Le32(d, 30) != 0 || w < 1 || w > 20000 || hRaw == 0 || hRaw < -20000 ||
        hRaw > 20000)
        return false;
    const int h = hRaw < 0 ? -hRaw : hRaw;
    std::uint32_t colours = Le32(d, 46);
    if (colours == 0 || colours > 256) colours = 256;
    const std::size_t paletteAt = 14 + header;
    if (paletteAt + 4 * colours > d.size()) return false;
    const std::size_t stride = (static_cast<std::size_t>(w) + 3) / 4 * 4;
    if (offset > d.size() || d.size() - offset < stride * h) return false;
    img.width = w;
    img.height = h;
    img.pixels.resize(static_cast<std::size_t>(w) * h);
    for (int r = 0; r < h; ++r) {
        const std::size_t src = offset + stride * static_cast<std::size_t>(hRaw > 0 ? h - 1 - r : r);
        for (int c = 0; c < w; ++c) {
            const std::uint32_t index = std::min<std::uint32_t>(d[src + c], colours - 1);
            const std::size_t e = paletteAt + 4 * index;
            img.pixels[static_cast<std::size_t>(r) * w + c] =
                static_cast<std::uint8_t>((d[e] * 114 + d[e + 1] * 587 + d[e + 2] * 299) / 1000);
        }
    }
    return true;
}

}  // namespace

bool ReadFile(const std::string &path, std::vector<std::uint8_t> &data) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
#ifndef _WIN32
    // A folder opens on POSIX (not on Windows), and its "length" is no
    // file's: refused with the system's reason, before any buffer is sized by it.
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(f);
        errno = EISDIR;
        return false;
    }
#endif
    data.clear();
    // Read straight into a buffer of the file's length where it has one;
    // anything else (a pipe) in steps.
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        size = std::ftell(f);
        std::rewind(f);
    }
    std::size_t have = 0;
    try {
        data.resize(size > 0 ? static_cast<std::size_t>(size) : 4096);
        for (;;) {
            const std::size_t got = std::fread(data.data() + have, 1, data.size() - have, f);
            have += got;
            if (have < data.size()) break;
            const int next = std::fgetc(f);
            if (next == EOF) break;
            data.resize(data.size() * 2);  // longer than it said, or a pipe
            data[have++] = static_cast<std::uint8_t>(next);
        }
    } catch (const std::exception &) {  // bad_alloc, length_error
        std::fclose(f);
        data.clear();
        errno = ENOMEM;  // larger than this process can hold
        return false;
    }
    data.resize(have);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool ParseGrayImage(std::vector<std::uint8_t> &&d, GrayImage &image) {
    if (d.size() >= 2 && d[0] == 'P' && d[1] == '5') return ReadPgm(d, image);
    if (d.size() >= 2 && d[0] == 'B' && d[1] == 'M') return ReadBmp(d, image);
    return false;
}

bool ReadGrayImage(const std::string &path, GrayImage &image) {
    std::vector<std::uint8_t> d;
    return ReadFile(path, d) && ParseGrayImage(std::move(d), image);
}

namespace {
void Put32(std::uint8_t *at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The headers and gray palette of a bottom-up 8-bit BMP of w x h.
std::vector<std::uint8_t> BmpHeader(int w, int h) {
    const std::uint32_t stride = (static_cast<std::uint32_t>(w) + 3) / 4 * 4;
    std::vector<std::uint8_t> head(1078, 0);
    head[0] = 'B';
    head[1] = 'M';
    Put32(&head[2], 1078 + stride * static_cast<std::uint32_t>(h));
    Put32(&head[10], 1078);
    Put32(&head[14], 40);
    Put32(&head[18], static_cast<std::uint32_t>(w));
    Put32(&head[22], static_cast<std::uint32_t>(h));
    head[26] = 1;
    head[28] = 8;
    Put32(&head[34], stride * static_cast<std::uint32_t>(h));
    Put32(&head[46], 256);
    for (int i = 0; i < 256; ++i) head[54 + 4 * i] = head[55 + 4 * i] = head[56 + 4 * i] = static_cast<std::uint8_t>(i);
    return head;
}
}  // namespace

bool WriteGrayImage(const std::string &path, const GrayImage &image, Format format) {
    const std::size_t w = static_cast<std::size_t>(image.width), h = static_cast<std::size_t>(image.height);
    if (image.width < 1 || image.height < 1 || image.pixels.size() != w * h) return false;
    // BMP sizes are 32-bit fields.
    if (format == Format::Bmp && (w + 3) / 4 * 4 * h > 0xFFFFFFFFu - 1078) return false;
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = true;
    if (format == Format::Pgm) {
        ok = std::fprintf(f, "P5\n%d %d\n255\n", image.width, image.height) > 0 &&
             std::fwrite(image.pixels.data(), 1, image.pixels.size(), f) == image.pixels.size();
    } else if (format == Format::Raw) {
        ok = std::fwrite(image.pixels.data(), 1, image.pixels.size(), f) == image.pixels.size();
    } else {
        const std::vector<std::uint8_t> head = BmpHeader(image.width, image.height);
        ok = std::fwrite(head.data(), 1, head.size(), f) == head.size();
        const std::uint8_t pad[3] = {0, 0, 0};
        for (std::size_t r = h; ok && r-- > 0;)
            ok = std::fwrite(&image.pixels[r * w], 1, w, f) == w && std::fwrite(pad, 1, (4 - w % 4) % 4, f) == (4 - w % 4) % 4;
    }
    return std::fclose(f) == 0 && ok;
}

namespace {
// The IMAGE_WIDTH x IMAGE_HEIGHT window of `img` whose top left corner is
// at (left, top); white where the window lies outside the image.
void CopyWindow(const GrayImage &img, int left, int top, std::uint8_t *out) {
    std::memset(out, 255, IMAGE_BYTES);
    for (int y = 0; y < IMAGE_HEIGHT; ++y) {
        const int sy = y + top;
        if (sy < 0 || sy >= img.height) continue;
        for (int x = 0; x < IMAGE_WIDTH; ++x) {
            const int sx = x + left;
            if (sx >= 0 && sx < img.width) out[y * IMAGE_WIDTH + x] = img.pixels[static_cast<std::size_t>(sy) * img.width + sx];
        }
    }
}
}  // namespace

void CentreInto(const GrayImage &img, std::uint8_t *out) {
    CopyWindow(img, (img.width - IMAGE_WIDTH) / 2, (img.height - IMAGE_HEIGHT) / 2, out);
}

std::vector<std::uint8_t> FitToSensor(const GrayImage &image) {
    const int w = image.width, h = image.height;
    const std::vector<std::uint8_t> &px = image.pixels;
    // Foreground: 16 x 16 blocks with a gray-level spread.
    const int bw = w / 16, bh = h / 16;
    std::vector<std::uint8_t> foreground(static_cast<std::size_t>(bw) * bh, 0);
    double sumX = 0, sumY = 0;
    int blocks = 0;
    for (int by = 0; by + 16 <= h; by += 16)
        for (int bx = 0; bx + 16 <= w; bx += 16) {
            double s = 0, q = 0;
            for (int y = by; y < by + 16; ++y)
                for (int x = bx; x < bx + 16; ++x) {
                    const double v = px[static_cast<std::size_t>(y) * w + x];
                    s += v;
                    q += v * v;
                }
            const double sd = std::sqrt(std::max(0.0, q / 256 - (s / 256) * (s / 256)));
            if (sd <= 20) continue;
            foreground[static_cast<std::size_t>(by / 16) * bw + bx / 16] = 1;
            sumX += bx + 8;
            sumY += by + 8;
            ++blocks;
        }
    // Along an axis where the image is smaller than the window, it is
    // centred (and padded); along one where it is larger, the window goes
    // where it holds the most foreground, and of several such places the
    // one whose centre is nearest the foreground's centroid. (Centring on
    // the foreground's bounding box instead let one speck of dust far from
    // the finger pull the window off it.)
    const int spanX = std::max(0, w - static_cast<int>(IMAGE_WIDTH)), spanY = std::max(0, h - static_cast<int>(IMAGE_HEIGHT));
    int left = w >= IMAGE_WIDTH ? spanX / 2 : (w - IMAGE_WIDTH) / 2;
    int top = h >= IMAGE_HEIGHT ? spanY / 2 : (h - IMAGE_HEIGHT) / 2;
    if (blocks > 0) {
        const int ww = std::min(w, static_cast<int>(IMAGE_WIDTH)), wh = std::min(h, static_cast<int>(IMAGE_HEIGHT));
        // The foreground pixels summed (an integral image), so that any
        // window's share of them is four lookups.
        const auto isForeground = [&](int x, int y) {
            return x < bw * 16 && y < bh * 16 && foreground[static_cast<std::size_t>(y / 16) * bw + x / 16];
        };
        std::vector<int> sum(static_cast<std::size_t>(w + 1) * (h + 1), 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                sum[static_cast<std::size_t>(y + 1) * (w + 1) + x + 1] = isForeground(x, y) +
                                                                       sum[static_cast<std::size_t>(y) * (w + 1) + x + 1] +
                                                                       sum[static_cast<std::size_t>(y + 1) * (w + 1) + x] -
                                                                       sum[static_cast<std::size_t>(y) * (w + 1) + x];
        const auto at = [&](int x, int y) { return sum[static_cast<std::size_t>(y) * (w + 1) + x]; };
        const double cx = sumX / blocks, cy = sumY / blocks;
        int most = -1;
        double nearest = 0;
        for (int y = 0; y <= spanY; ++y)
            for (int x = 0; x <= spanX; ++x) {
                const int held = at(x + ww, y + wh) - at(x, y + wh) - at(x + ww, y) + at(x, y);
                const double dx = x + ww / 2.0 - cx, dy = y + wh / 2.0 - cy, d = dx * dx + dy * dy;
                if (held > most || (held == most && d < nearest)) {
                    most = held;
                    nearest = d;
                    if (w >= IMAGE_WIDTH) left = x;
                    if (h >= IMAGE_HEIGHT) top = y;
                }
            }
    }
    std::vector<std::uint8_t> out(IMAGE_BYTES);
    CopyWindow(image, left, top, out.data());
    return out;
}

void MakeBmpFile(const std::uint8_t *image, std::uint8_t *bmp) {
    const std::vector<std::uint8_t> head = BmpHeader(IMAGE_WIDTH, IMAGE_HEIGHT);
    std::memcpy(bmp, head.data(), head.size());
    for (int r = 0; r < IMAGE_HEIGHT; ++r)
        std::memcpy(bmp + 1078 + static_cast<std::size_t>(IMAGE_HEIGHT - 1 - r) * IMAGE_WIDTH, image + r * IMAGE_WIDTH, IMAGE_WIDTH);
}

namespace {

// Weights of the source pixels under each of `to` new pixels along one axis
// of `from` pixels: the overlap of [i, i+1) * from / to with each source pixel.
struct Tap {
    int first;
    std::vector<double> weights;  // sum to 1
};
std::vector<Tap> Taps(int from, int to) {
    std::vector<Tap> taps(static_cast<std::size_t>(to));
    const double scale = static_cast<double>(from) / to;
    for (int i = 0; i < to; ++i) {
        const double a = i * scale, b = (i + 1) * scale;
        Tap &t = taps[static_cast<std::size_t>(i)];
        t.first = static_cast<int>(a);
        for (int k = t.first; k < from && k < b; ++k) {
            const double w = std::min<double>(b, k + 1) - std::max<double>(a, k);
            t.weights.push_back(std::max(w, 0.0) / scale);
        }
        if (t.weights.empty()) t.weights.push_back(1);
    }
    return taps;
}

}  // namespace

GrayImage Resample(const GrayImage &image, int width, int height) {
    GrayImage out;
    if (width <= 0 || height <= 0 || image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height))
        return out;
    const std::vector<Tap> across = Taps(image.width, width), down = Taps(image.height, height);
    // Rows first (to the new width), then columns.
    std::vector<double> rows(static_cast<std::size_t>(width) * static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < width; ++x) {
            const Tap &t = across[static_cast<std::size_t>(x)];
            double v = 0;
            for (std::size_t k = 0; k < t.weights.size(); ++k)
                v += t.weights[k] * image.pixels[static_cast<std::size_t>(y) * image.width + t.first + static_cast<int>(k)];
            rows[static_cast<std::size_t>(y) * width + x] = v;
        }
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const Tap &t = down[static_cast<std::size_t>(y)];
        for (int x = 0; x < width; ++x) {
            double v = 0;
            for (std::size_t k = 0; k < t.weights.size(); ++k)
                v += t.weights[k] * rows[static_cast<std::size_t>(t.first + static_cast<int>(k)) * width + x];
            out.pixels[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
        }
    }
    return out;
}

}  // namespace image_files
