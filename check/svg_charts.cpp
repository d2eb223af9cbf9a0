/*
 * Builds self-contained SVG charts and an HTML strip of grayscale frames, returned as markup
 * strings for a report page. LineChart, DetCurve and Histogram each fill a Plot: they gather the
 * finite values, pick a linear or log Scale per axis, let Begin draw the frame, grid and ticks,
 * then append paths or bars, legend entries and a note of how many values were not finite. Each
 * Scale maps a value to 0..1 along its axis, and Plot turns that into pixels inside the fixed 560
 * x 300 box. FrameStrip halves each frame, wraps it as an 8-bit BMP in a base64 data URL and
 * captions it. All text put into the markup goes through Escape.
 */
#include "check/svg_charts.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "check/text.h"

namespace check::svg {
namespace {

// Series colours in order; a fifth series takes the first colour again, since callers index with k
// % 4 (or pick an index directly for the histogram).
const char *const kColours[] = {"#1b5fb0", "#c0392b", "#2e8b57", "#8e44ad"};
// Chart box and margins in pixels: the plot area is 560 - 72 - 16 = 472 wide and 300 - 30 - 46 =
// 224 high.
constexpr double kW = 560, kH = 300, kLeft = 72, kRight = 16, kTop = 30, kBottom = 46;

// Coordinates are written with one decimal, which is finer than a pixel and keeps the markup
// short.
std::string Num(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.1f", v);
    return b;
}

// Counter for the ids that tie each chart's title to its aria-labelledby; it only grows, so two
// charts built in one run never share an id.
int nextId = 0;

// One axis: where a value goes (0..1 along it) and its labelled ticks.
struct Scale {
    double lo = 0, hi = 1;
    bool log = false;
    // Used only when log is set: the axis runs from 10^loDecade to 10^hiDecade.
    int loDecade = 0, hiDecade = 0;

    // Halved before subtracting, so values near the largest double give no infinity.
    double Map(double v) const {
        double t;
        if (log) {
            const double d = v > 0 ? std::log10(v) : loDecade;
            t = (d - loDecade) / (hiDecade - loDecade);
        } else {
            t = (v / 2 - lo / 2) / (hi / 2 - lo / 2);
        }
        // Written as a negated comparison so that a NaN ratio, which fails every comparison, lands
        // at 0 instead of passing through.
        if (!(t >= 0)) return 0;  // NaN too
        return std::min(t, 1.0);
    }

    std::vector<std::pair<double, std::string>> Ticks() const {
        std::vector<std::pair<double, std::string>> ticks;
        if (log) {
            // At most about nine labelled decades: from -6 to 0 (six decades) every is (6 + 7) / 8
            // = 1, giving 7 ticks; a twenty-decade span gives every = 3.
            const int every = std::max(1, (hiDecade - loDecade + 7) / 8);
            for (int e = loDecade; e <= hiDecade; e += every) {
                char b[16];
                // Decades 0..3 print as whole numbers (1, 10, 100, 1000), -1 and -2 as decimals
                // with -e places (0.1, 0.01), everything else as 1eN, e.g. 1e-6.
                if (e >= 0 && e <= 3) std::snprintf(b, sizeof b, "%.0f", std::pow(10.0, e));
                else if (e < 0 && e >= -2) std::snprintf(b, sizeof b, "%.*f", -e, std::pow(10.0, e));
                else std::snprintf(b, sizeof b, "1e%d", e);
                ticks.emplace_back(std::pow(10.0, e), b);
            }
            return ticks;
        }
        const double half = hi / 2 - lo / 2;
        // When the full range overflows a double, the step of half the range is doubled instead.
        // Example: lo 0, hi 10 gives NiceStep(10) = 2 and ticks 0, 2, ..., 10.
        double step = std::isfinite(2 * half) ? NiceStep(2 * half) : 2 * NiceStep(half);
        if (!(step > 0) || !std::isfinite(step)) step = half;
        const double first = std::ceil(lo / step) * step;
        // Capped at twelve ticks; the 1e-9 of a step lets a tick that rounding put just past hi
        // still count as on the axis.
        for (int k = 0; k < 12; ++k) {
            const double v = first + k * step;
            if (v > hi + step * 1e-9 || !std::isfinite(v)) break;
            ticks.emplace_back(v, Label(v, step));
        }
        return ticks;
    }

    // A round step (1, 2 or 5 times a power of ten) giving about five ticks.
    static double NiceStep(double range) {
        // Example: a range of 37 gives raw 7.4, power 1, m 7.4, so the step is 10; a range of 12
        // gives raw 2.4 and a step of 5.
        const double raw = range / 5;
        if (!(raw > 0)) return 1;
        const double power = std::pow(10.0, std::floor(std::log10(raw)));
        // pow(10, floor(log10(raw))) can underflow to zero for subnormal raw values; the raw range
        // is then used as the step.
        if (!(power > 0)) return raw;  // below the smallest normal number
        const double m = raw / power;
        return (m <= 1 ? 1 : m <= 2 ? 2 : m <= 5 ? 5 : 10) * power;
    }
};

// The scale for the finite values among `values` (and `include`, e.g. zero
// for counts); a single value gets a range around it.
Scale LinearScale(const std::vector<double> &values, bool withZero) {
    // Starting from 0..0 puts zero inside the range whatever the values are; otherwise the
    // extremes start inverted, so lo > hi afterwards means no finite value was seen.
    double lo = withZero ? 0 : DBL_MAX, hi = withZero ? 0 : -DBL_MAX;
    for (double v : values)
        if (std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
    Scale s;
    if (lo > hi) return s;  // nothing to show: 0..1
    // A single distinct value is widened by a tenth of its size each way: 50 becomes 45..55; for 0
    // the tenth is below DBL_MIN, so it becomes -1..1.
    if (!(hi > lo)) {
        double d = std::fabs(lo) * 0.1;
        if (!(d >= DBL_MIN)) d = 1;
        lo = std::max(lo - d, -DBL_MAX);
        hi = std::min(hi + d, DBL_MAX);
    }
    s.lo = lo;
    s.hi = hi;
    if (!withZero) {
        // Round outward to the ticks, so the data's ends are labelled.
        const double half = hi / 2 - lo / 2;
        const double step = std::isfinite(2 * half) ? Scale::NiceStep(2 * half) : 2 * Scale::NiceStep(half);
        // Rounding is skipped when lo is more than 1e12 steps from zero, where floor and ceil on
        // the ratio would lose the step's precision. Example: 45..55 has step NiceStep(10) = 2 and
        // widens to 44..56.
        if (std::isfinite(step) && step > 0 && std::fabs(lo) / step < 1e12) {
            const double a = std::floor(lo / step) * step, b = std::ceil(hi / step) * step;
            if (std::isfinite(a) && std::isfinite(b) && b > a) s.lo = a, s.hi = b;
        }
    } else {
        // Only the top is rounded up when zero is included: values 0..37 give step 10 and hi =
        // ceil(3.7 - 1e-9) * 10 = 40; the 1e-9 keeps a top already on a step, such as 40, from
        // going one step higher.
        const double step = Scale::NiceStep(hi - lo);
        const double b = std::ceil(hi / step - 1e-9) * step;
        if (std::isfinite(b) && b > s.lo) s.hi = b;
    }
    return s;
}

// Only finite positive values count, as a log axis cannot show zero or below; lowest is the
// smallest decade the axis may start at.
Scale LogScale(const std::vector<double> &values, int lowest) {
    double lo = DBL_MAX, hi = 0;
    for (double v : values)
        if (std::isfinite(v) && v > 0) lo = std::min(lo, v), hi = std::max(hi, v);
    Scale s;
    s.log = true;
    // No positive value: an empty axis from decade lowest to at least decade 0 is returned.
    if (hi <= 0) {
        s.loDecade = lowest, s.hiDecade = std::max(0, lowest + 1);
        return s;
    }
    // Example: values 0.003 to 0.5 with lowest -6 give decades -3 (floor of -2.52) to 0 (ceil of
    // -0.30).
    s.loDecade = std::max(lowest, static_cast<int>(std::floor(std::log10(lo))));
    s.hiDecade = static_cast<int>(std::ceil(std::log10(hi)));
    // One decade at least: downward where the axis may go (rates end at 1), else upward.
    if (s.hiDecade <= s.loDecade) {
        // All values equal to 1 give decades 0..0; with lowest -6 this becomes -1..0, but with
        // lowest 0 (histogram counts) it becomes 0..1.
        if (s.loDecade > lowest) --s.loDecade;
        else s.hiDecade = s.loDecade + 1;
    }
    return s;
}

struct Plot {
    std::string out;
    Scale x, y;
    // Maps a value into the plot area: 0 on the scale is x = 72, and 1 is x = 72 + 472 = 544.
    double X(double v) const { return kLeft + x.Map(v) * (kW - kLeft - kRight); }
    // SVG y grows downward, so 0 on the scale is at y = 254 (the bottom edge) and 1 at y = 30 (the
    // top).
    double Y(double v) const { return kH - kBottom - y.Map(v) * (kH - kTop - kBottom); }
};

// The frame, title, axis labels, grid and ticks.
void Begin(Plot &p, const std::string &title, const std::string &xLabel, const std::string &yLabel) {
    const std::string id = "chart" + std::to_string(++nextId);
    p.out += "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" viewBox=\"0 0 560 300\" width=\"560\" height=\"300\" "
             "role=\"img\" aria-labelledby=\"" + id + "\" font-family=\"sans-serif\" font-size=\"11\">";
    p.out += "<title id=\"" + id + "\">" + Escape(title) + "</title>";
    p.out += "<rect width=\"560\" height=\"300\" fill=\"#fff\"/>";
    p.out += "<text x=\"280\" y=\"14\" text-anchor=\"middle\" font-size=\"13\">" + Escape(title) + "</text>";
    p.out += "<text x=\"" + Num(kLeft + (kW - kLeft - kRight) / 2) + "\" y=\"" + Num(kH - 6) + "\" text-anchor=\"middle\">" +
             Escape(xLabel) + "</text>";
    p.out += "<text transform=\"translate(12 " + Num(kTop + (kH - kTop - kBottom) / 2) +
             ") rotate(-90)\" text-anchor=\"middle\">" + Escape(yLabel) + "</text>";
    // Horizontal grid lines across the plot with labels right-aligned in the left margin; x ticks
    // below get only short marks, not grid lines.
    for (const auto &[v, label] : p.y.Ticks()) {
        const std::string y = Num(p.Y(v));
        p.out += "<line x1=\"" + Num(kLeft) + "\" x2=\"" + Num(kW - kRight) + "\" y1=\"" + y + "\" y2=\"" + y +
                 "\" stroke=\"#ddd\"/>";
        p.out += "<text x=\"" + Num(kLeft - 6) + "\" y=\"" + y + "\" dy=\"0.35em\" text-anchor=\"end\">" + Escape(label) + "</text>";
    }
    for (const auto &[v, label] : p.x.Ticks()) {
        const std::string x = Num(p.X(v));
        p.out += "<line x1=\"" + x + "\" x2=\"" + x + "\" y1=\"" + Num(kH - kBottom) + "\" y2=\"" + Num(kH - kBottom + 4) +
                 "\" stroke=\"#000\"/>";
        p.out += "<text x=\"" + x + "\" y=\"" + Num(kH - kBottom + 16) + "\" text-anchor=\"middle\">" + Escape(label) + "</text>";
    }
    // The border is drawn after the grid so its edges sit over the grid lines that fall on them.
    p.out += "<rect x=\"" + Num(kLeft) + "\" y=\"" + Num(kTop) + "\" width=\"" + Num(kW - kLeft - kRight) + "\" height=\"" +
             Num(kH - kTop - kBottom) + "\" fill=\"none\" stroke=\"#000\"/>";
}

void Legend(Plot &p, int k, const std::string &colour, bool dashed, bool box, const std::string &text) {
    // Entries stack in the top right, 16 pixels apart: entry k sits at x = 344, y = 42 + 16k.
    const double x = kW - kRight - 200, y = kTop + 12 + 16 * k;
    if (box) {
        p.out += "<rect x=\"" + Num(x) + "\" y=\"" + Num(y - 4) + "\" width=\"14\" height=\"8\" fill=\"" + colour + "\"/>";
    } else {
        p.out += "<line x1=\"" + Num(x) + "\" x2=\"" + Num(x + 14) + "\" y1=\"" + Num(y) + "\" y2=\"" + Num(y) + "\" stroke=\"" +
                 colour + "\" stroke-width=\"1.6\"" + (dashed ? " stroke-dasharray=\"5 3\"" : "") + "/>";
    }
    p.out += "<text x=\"" + Num(x + 20) + "\" y=\"" + Num(y) + "\" dy=\"0.35em\">" + Escape(text) + "</text>";
}

// Standard base64: each three bytes become four characters, and a last group of one or two bytes
// is padded with '=' (two bytes give three characters and one '=').
std::string Base64(const std::vector<std::uint8_t> &bytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const unsigned a = bytes[i], b = i + 1 < bytes.size() ? bytes[i + 1] : 0, c = i + 2 < bytes.size() ? bytes[i + 2] : 0;
        out += kAlphabet[a >> 2];
        out += kAlphabet[((a & 3) << 4) | (b >> 4)];
        out += i + 1 < bytes.size() ? kAlphabet[((b & 15) << 2) | (c >> 6)] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[c & 63] : '=';
    }
    return out;
}

// An 8-bit BMP with a gray palette, rows bottom-up and padded to 4 bytes.
std::vector<std::uint8_t> GrayBmp(const std::vector<std::uint8_t> &pixels, int w, int h) {
    // Rows are padded to a multiple of four bytes (width 5 gives a stride of 8); pixels start
    // after the 14-byte file header, the 40-byte info header and 256 four-byte palette entries,
    // 1078 bytes in.
    const std::uint32_t stride = (static_cast<std::uint32_t>(w) + 3) & ~3u, offset = 14 + 40 + 1024;
    const std::uint32_t size = offset + stride * static_cast<std::uint32_t>(h);
    std::vector<std::uint8_t> bmp(size, 0);
    const auto put = [&](std::size_t at, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) bmp[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    bmp[0] = 'B', bmp[1] = 'M';
    // Little-endian header fields: file size, pixel offset, info header size, width, height, one
    // plane, 8 bits per pixel, image size, and 256 palette colours used.
    put(2, size, 4), put(10, offset, 4), put(14, 40, 4), put(18, static_cast<std::uint32_t>(w), 4);
    put(22, static_cast<std::uint32_t>(h), 4), put(26, 1, 2), put(28, 8, 2), put(34, stride * static_cast<std::uint32_t>(h), 4);
    put(46, 256, 4);
    // Palette entry g has equal blue, green and red bytes, so pixel value g shows as that shade of
    // gray.
    for (std::uint32_t g = 0; g < 256; ++g) put(54 + 4 * g, g | g << 8 | g << 16, 4);
    // A positive height means rows are stored bottom-up, so the first input row goes to the last
    // stored row; the padding bytes stay zero.
    for (int row = 0; row < h; ++row)
        std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(row) * w, w,
                    bmp.begin() + offset + static_cast<std::ptrdiff_t>(stride) * (h - 1 - row));
    return bmp;
}

}  // namespace

std::string Escape(const std::string &text) {
    std::string out;
    // Bytes are only escaped after ValidUtf8, so bytes of 0x80 and above pass through as parts of
    // valid UTF-8 sequences.
    for (char ch : ValidUtf8(text)) {
        const auto c = static_cast<unsigned char>(ch);
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default:
            // Control bytes are written as visible \xNN text, as Printable does for the terminal,
            // instead of being sent to the page.
            if (c < 0x20 || c == 0x7f) {
                char b[8];
                std::snprintf(b, sizeof b, "\\x%02X", c);
                out += b;
            } else {
                out += ch;
            }
        }
    }
    return out;
}

std::string Label(double value, double step) {
    // A NaN is the only value not equal to itself.
    if (!std::isfinite(value)) return value != value ? "NaN" : value > 0 ? "inf" : "-inf";
    // A value within a millionth of a step of zero is printed as 0, so rounding error such as
    // 1e-17 never shows as a tick label.
    if (std::fabs(value) < step * 1e-6) value = 0;
    const double magnitude = std::fabs(value);
    char b[40];
    if (value == 0) return "0";
    if (magnitude >= 1e-4 && magnitude < 1e7 && step >= 1e-6) {
        // Decimals follow the step: a step of 0.5 gives ceil(0.301) = 1 place (2.5), a step of 2
        // gives 0 places (2), and at most 9 places are used.
        const int decimals = std::max(0, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
        std::snprintf(b, sizeof b, "%.*f", std::min(decimals, 9), value);
    } else {
        // Digits enough to tell it from its neighbour: magnitude over step.
        int digits = step > 0 ? static_cast<int>(std::ceil(std::log10(magnitude / step) + 1e-9)) + 1 : 3;
        digits = std::clamp(digits, 2, 17);
        std::snprintf(b, sizeof b, "%.*g", digits, value);
    }
    return b;
}

// Each series is drawn as one path, and NaN or infinite points are counted and left out of both
// the scales and the lines.
std::string LineChart(const std::string &title, const Axis &x, const Axis &y, const std::vector<Series> &series) {
    std::vector<double> xs, ys;
    std::size_t bad = 0;
    for (const auto &s : series)
        for (const auto &[a, b] : s.points) {
            if (!std::isfinite(a) || !std::isfinite(b)) {
                ++bad;
                continue;
            }
            xs.push_back(a);
            ys.push_back(b);
        }
    Plot p;
    p.x = x.log ? LogScale(xs, -6) : LinearScale(xs, false);
    // The y axis always includes zero on a linear scale; on a log axis both axes start no lower
    // than 1e-6.
    p.y = y.log ? LogScale(ys, -6) : LinearScale(ys, true);
    Begin(p, title, x.label, y.label);
    int k = 0;
    for (const auto &s : series) {
        const std::string colour = kColours[k % 4];
        std::string path;
        bool pen = false;
        for (const auto &[a, b] : s.points) {
            if (!std::isfinite(a) || !std::isfinite(b)) {
                // The next finite point starts a new subpath with M, so the line is broken at the
                // missing value rather than joining across it.
                pen = false;  // a gap where the value is missing
                continue;
            }
            path += (pen ? " L" : " M") + Num(p.X(a)) + " " + Num(p.Y(b));
            pen = true;
        }
        // A path with one point has no length; a tiny horizontal step with the round line cap
        // draws it as a dot.
        if (s.points.size() == 1 && !path.empty()) path += " h0.01";  // a lone point still shows as a dot
        // substr(1) drops the space before the first command. The first series is solid; every
        // later one is dashed, matching its legend entry.
        if (!path.empty())
            p.out += "<path d=\"" + path.substr(1) + "\" fill=\"none\" stroke=\"" + colour +
                     "\" stroke-width=\"1.6\" stroke-linecap=\"round\" stroke-linejoin=\"round\"" +
                     (k > 0 ? " stroke-dasharray=\"5 3\"" : "") + "/>";
        // k still advances for unnamed series, so each legend entry keeps the colour and dashing
        // of its series.
        if (!s.name.empty()) Legend(p, k, colour, k > 0, false, s.name);
        ++k;
    }
    if (bad > 0) {
        p.out += "<text x=\"" + Num(kLeft) + "\" y=\"" + Num(kTop - 4) + "\" font-size=\"10\" fill=\"#c0392b\">" + std::to_string(bad) +
                 (bad == 1 ? " point" : " points") + " not a finite number: not drawn</text>";
    }
    p.out += "</svg>";
    return p.out;
}

// Both axes are logarithmic, so error rates from 1e-6 up to 1 each get a decade of their own.
std::string DetCurve(const std::string &title, const std::vector<Series> &curves) {
    return LineChart(title, Axis{"false match rate", true}, Axis{"false non-match rate", true}, curves);
}

std::string Histogram(const std::string &title, const std::vector<double> &genuine, const std::vector<double> &impostor,
                      int bins, bool logCount) {
    // Bins are clamped to 1..400, so zero or negative bins still give one bar and a huge count
    // cannot make the markup huge.
    bins = std::clamp(bins, 1, 400);
    std::vector<double> all;
    std::size_t badGenuine = 0, badImpostor = 0;
    for (double v : genuine) std::isfinite(v) ? all.push_back(v) : void(++badGenuine);
    for (double v : impostor) std::isfinite(v) ? all.push_back(v) : void(++badImpostor);
    Plot p;
    p.x = LinearScale(all, false);
    // The bins span what was observed; the axis may reach a little further to round ticks.
    double lo = DBL_MAX, hi = -DBL_MAX;
    for (double v : all) lo = std::min(lo, v), hi = std::max(hi, v);
    if (all.empty()) lo = 0, hi = 1;
    // When all scores are equal the bins take the widened axis range instead, so the division in
    // binOf has a nonzero span.
    if (!(hi > lo)) lo = p.x.lo, hi = p.x.hi;
    const auto binOf = [&](double v) {
        // Halved like Scale::Map to avoid overflow. Example: lo 0, hi 1, 20 bins, v 0.47 gives t
        // 0.47 and bin 9; v equal to hi gives 20, clamped into the last bin 19.
        const double t = (v / 2 - lo / 2) / (hi / 2 - lo / 2);
        return std::clamp(static_cast<int>(t * bins), 0, bins - 1);
    };
    std::vector<double> g(static_cast<std::size_t>(bins), 0), im(static_cast<std::size_t>(bins), 0);
    for (double v : genuine)
        if (std::isfinite(v)) g[static_cast<std::size_t>(binOf(v))] += 1;
    for (double v : impostor)
        if (std::isfinite(v)) im[static_cast<std::size_t>(binOf(v))] += 1;
    // Without a log axis the counts become shares of each group's finite scores, so groups of very
    // different sizes stay comparable; a group with none divides by 1.
    if (!logCount) {
        const double ng = static_cast<double>(genuine.size() - badGenuine), ni = static_cast<double>(impostor.size() - badImpostor);
        for (double &c : g) c /= std::max(1.0, ng);
        for (double &c : im) c /= std::max(1.0, ni);
    }
    std::vector<double> heights(g);
    heights.insert(heights.end(), im.begin(), im.end());
    if (logCount) {
        // Empty bins are zero and are ignored by LogScale; the axis starts at one count (decade
        // 0).
        p.y = LogScale(heights, 0);  // from one count up
    } else {
        p.y = LinearScale(heights, true);
    }
    Begin(p, title, "score", logCount ? "number of scores" : "share of scores");
    // Bars stand on y of 1 on the log axis, since zero has no place there, and on y of 0
    // otherwise.
    const double x0 = p.X(lo), x1 = p.X(hi), bw = (x1 - x0) / bins, base = p.Y(logCount ? 1 : 0);
    const auto bar = [&](double x, double w, double h, const char *colour) {
        if (h <= 0) return;
        const double top = p.Y(h);
        // A bar of a single count on the log axis is at the base: it still shows.
        const double height = std::max(base - top, 3.0);
        p.out += "<rect x=\"" + Num(x) + "\" y=\"" + Num(base - height) + "\" width=\"" + Num(std::max(w, 0.5)) + "\" height=\"" +
                 Num(height) + "\" fill=\"" + colour + "\"/>";
    };
    // Each bin is split in two: the impostor bar fills its left half and the genuine bar its right
    // half.
    for (int i = 0; i < bins; ++i) {
        const double x = x0 + i * bw;
        bar(x, bw / 2, im[static_cast<std::size_t>(i)], kColours[1]);
        bar(x + bw / 2, bw / 2, g[static_cast<std::size_t>(i)], kColours[0]);
    }
    // The legend counts every score given, including those not drawn.
    Legend(p, 0, kColours[0], false, true, "genuine (" + std::to_string(genuine.size()) + ")");
    Legend(p, 1, kColours[1], false, true, "impostor (" + std::to_string(impostor.size()) + ")");
    if (badGenuine + badImpostor > 0) {
        p.out += "<text x=\"" + Num(kLeft) + "\" y=\"" + Num(kTop - 4) + "\" font-size=\"10\" fill=\"#c0392b\">" +
                 std::to_string(badGenuine) + " genuine and " + std::to_string(badImpostor) +
                 " impostor scores not a finite number: not drawn</text>";
    }
    p.out += "</svg>";
    return p.out;
}

std::string FrameStrip(const std::vector<std::vector<std::uint8_t>> &frames, int width, int height,
                       const std::vector<std::string> &captions) {
    std::string out = "<div class=\"strip\">";
    // Odd widths or heights drop the last column or row, as each output pixel needs a full 2 x 2
    // block.
    const int w = width / 2, h = height / 2;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::string caption = i < captions.size() ? captions[i] : "frame " + std::to_string(i + 1);
        out += "<figure>";
        // A frame whose byte count is not width x height, or any frame when the size is not
        // positive, gets a placeholder box of at least 40 x 40 pixels saying how many bytes it
        // had.
        if (width <= 0 || height <= 0 || frames[i].size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
            out += "<div class=\"missing\" style=\"width:" + std::to_string(std::max(w, 40)) + "px;height:" +
                   std::to_string(std::max(h, 40)) + "px\">no image (" + std::to_string(frames[i].size()) + " bytes)</div>";
        } else {
            // Half size: the mean of each 2 x 2 block.
            std::vector<std::uint8_t> small(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const std::size_t a = static_cast<std::size_t>(2 * y) * static_cast<std::size_t>(width) + 2 * x;
                    const unsigned sum = frames[i][a] + frames[i][a + 1] + frames[i][a + width] + frames[i][a + width + 1];
                    // The +2 rounds the mean of four to the nearest value: a sum of 10 gives 3
                    // rather than 2.
                    small[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + x] = static_cast<std::uint8_t>((sum + 2) / 4);
                }
            out += "<img width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) + "\" alt=\"" + Escape(caption) +
                   "\" src=\"data:image/bmp;base64," + Base64(GrayBmp(small, w, h)) + "\"/>";
        }
        out += "<figcaption>" + Escape(caption) + "</figcaption></figure>";
    }
    out += "</div>";
    return out;
}

}  // namespace check::svg
