// The report's pictures as inline SVG: drawn as text, sharp at any zoom and
// in print, with no image library. Every chart takes whatever numbers a
// library produced: NaN and infinite values are counted and left out (the
// chart says how many), a constant series gets an axis around its value,
// and huge or tiny values get axes and labels that still tell them apart.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace check::svg {

struct Series {
    std::string name;
    std::vector<std::pair<double, double>> points;  // (x, y)
};

struct Axis {
    std::string label;
    // Decades; values of zero or below sit at the axis' lowest decade.
    bool log = false;
};

// Lines through each series' points (in order); later series are dashed,
// so one lying on an earlier one still shows. For latency or quality over
// time, give x as the frame or the second.
std::string LineChart(const std::string &title, const Axis &x, const Axis &y, const std::vector<Series> &series);

// Detection error trade-off: false non-match rate against false match
// rate, both on decades.
std::string DetCurve(const std::string &title, const std::vector<Series> &curves);

// Genuine and impostor scores side by side in `bins` bins spanning the
// scores observed; the y axis is the share of each set's scores, or with
// `logCount` the number of scores on decades (a handful of impostors at a
// high score then still shows beside thousands of others).
std::string Histogram(const std::string &title, const std::vector<double> &genuine, const std::vector<double> &impostor,
                      int bins = 40, bool logCount = false);

// Gray frames (`width` x `height`, 8 bits) shown side by side at half size,
// each an image embedded in the page as data (an uncompressed BMP), so the
// report stays one file; `captions` (may be empty) go under them.
std::string FrameStrip(const std::vector<std::vector<std::uint8_t>> &frames, int width, int height,
                       const std::vector<std::string> &captions = {});

// Text for XML/HTML: valid UTF-8, markup characters escaped, control
// characters shown as \xNN.
std::string Escape(const std::string &text);

// A number as a label: as many digits as tell it from a neighbour `step` away.
std::string Label(double value, double step);

}  // namespace check::svg
