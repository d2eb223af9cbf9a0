// What the evaluation harness and the scanner's realism report share: error
// rates from genuine and impostor scores, and reading a folder of
// fingerprint images into the sensor's 256 x 360 frame.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "components/library_contract.h"
#include "image_files/image_files.h"

namespace evaluation {

struct Rates {
    double eer = 1, fnmrAt1 = 1, fnmrAt01 = 1;
};

inline double Fmr(const std::vector<float> &impostor, double t) {
    return std::count_if(impostor.begin(), impostor.end(), [t](float s) { return s >= t; }) / double(impostor.size());
}
inline double Fnmr(const std::vector<float> &genuine, double t) {
    return std::count_if(genuine.begin(), genuine.end(), [t](float s) { return s < t; }) / double(genuine.size());
}

// Smallest threshold whose false-match rate is at most `fmr`. The scores'
// scale is the library's own (no range is assumed): the threshold is the
// next float above the highest impostor score that must be kept out.
inline double ThresholdAt(std::vector<float> impostor, double fmr) {
    if (impostor.empty()) return 0.0;
    std::sort(impostor.begin(), impostor.end(), std::greater<float>());
    const std::size_t allowed = static_cast<std::size_t>(std::floor(fmr * impostor.size()));
    if (allowed >= impostor.size()) return impostor.back();
    return std::nextafter(impostor[allowed], std::numeric_limits<float>::infinity());
}

// (threshold, false-match rate, false non-match rate) at every threshold
// where either rate changes: each distinct score, and one above them all.
// Thresholds come from the scores themselves, so any scale of scores
// (0 to 1, 0 to 10000, negative to positive) gives the same rates.
struct OperatingPoint {
    double threshold, fmr, fnmr;
};
inline std::vector<OperatingPoint> OperatingPoints(std::vector<float> genuine, std::vector<float> impostor) {
    std::vector<OperatingPoint> points;
    if (genuine.empty() || impostor.empty()) return points;
    std::sort(genuine.begin(), genuine.end());
    std::sort(impostor.begin(), impostor.end());
    std::vector<float> thresholds(genuine);
    thresholds.insert(thresholds.end(), impostor.begin(), impostor.end());
    std::sort(thresholds.begin(), thresholds.end());
    thresholds.erase(std::unique(thresholds.begin(), thresholds.end()), thresholds.end());
    const double ng = static_cast<double>(genuine.size()), ni = static_cast<double>(impostor.size());
    const auto rates = [&](double t) {
        // Impostors at or above t are false matches, genuine pairs below it false non-matches.
        const auto firstImpostor = std::lower_bound(impostor.begin(), impostor.end(), t,
                                                    [](float s, double v) { return static_cast<double>(s) < v; });
        const auto firstGenuine = std::lower_bound(genuine.begin(), genuine.end(), t,
                                                   [](float s, double v) { return static_cast<double>(s) < v; });
        return OperatingPoint{t, (impostor.end() - firstImpostor) / ni, (firstGenuine - genuine.begin()) / ng};
    };
    for (float t : thresholds) points.push_back(rates(t));
    const float above = std::nextafter(thresholds.back(), std::numeric_limits<float>::infinity());
    points.push_back(std::isfinite(above) ? rates(above) : OperatingPoint{static_cast<double>(above), 0, 1});
    return points;
}

inline Rates Measure(const std::vector<float> &genuine, const std::vector<float> &impostor) {
    Rates r;
    double best = 2;
    for (const OperatingPoint &p : OperatingPoints(genuine, impostor))
        if (std::fabs(p.fmr - p.fnmr) < best) {
            best = std::fabs(p.fmr - p.fnmr);
            r.eer = (p.fmr + p.fnmr) / 2;
        }
    r.fnmrAt1 = Fnmr(genuine, ThresholdAt(impostor, 0.01));
    r.fnmrAt01 = Fnmr(genuine, ThresholdAt(impostor, 0.001));
    return r;
}

// The DET curve: (false-match rate, false non-match rate) at every
// threshold where a rate changes, by false-match rate; where several share
// one, the highest false non-match rate first, so the curve is a staircase.
// A curve of very many points keeps those at least a thousandth apart (in
// false non-match rate, or in the decade of the false-match rate).
inline std::vector<std::pair<double, double>> DetCurve(const std::vector<float> &genuine, const std::vector<float> &impostor) {
    std::vector<std::pair<double, double>> det;
    for (const OperatingPoint &p : OperatingPoints(genuine, impostor)) det.emplace_back(p.fmr, p.fnmr);
    std::sort(det.begin(), det.end(), [](const auto &p, const auto &q) {
        return p.first < q.first || (p.first == q.first && p.second > q.second);
    });
    if (det.size() <= 2000) return det;
    std::vector<std::pair<double, double>> thin{det.front()};
    const auto decade = [](double fmr) { return std::log10(std::max(fmr, 1e-9)); };
    for (std::size_t i = 1; i + 1 < det.size(); ++i)
        if (std::fabs(det[i].second - thin.back().second) >= 1e-3 || std::fabs(decade(det[i].first) - decade(thin.back().first)) >= 1e-3)
            thin.push_back(det[i]);
    thin.push_back(det.back());
    return thin;
}

constexpr int kSensorDpi = 500;

// How an image is brought to another size: image_files::Resample (area
// averaging, no toolkit: the checker's) unless a caller gives its own (the
// evaluation harness keeps Qt's smooth scaling, bench/qt_resample.h, so its
// measurements stay comparable with earlier ones).
using Resampler = image_files::GrayImage (*)(const image_files::GrayImage &, int width, int height);

// An image taken at `dpi`, resampled to the sensor's resolution.
inline image_files::GrayImage ToSensorDpi(const image_files::GrayImage &img, int dpi, Resampler resample = image_files::Resample) {
    const int w = std::max(1, static_cast<int>(std::lround(static_cast<double>(img.width) * kSensorDpi / dpi)));
    const int h = std::max(1, static_cast<int>(std::lround(static_cast<double>(img.height) * kSensorDpi / dpi)));
    return resample(img, w, h);
}

struct FolderImage {
    int finger;                       // <finger> of the name, plus the caller's offset
    std::string name;                 // the file's stem
    std::vector<std::uint8_t> image;  // 256 x 360
};

// The folder's images named <finger>_<impression>.pgm, in name order, at the
// sensor's resolution and cropped or padded (white) to 256 x 360 around the
// fingerprint's foreground. False, with `error` set, when the folder cannot
// be read; unreadable images are left out.
inline bool ReadFolder(const std::string &folder, int fingerOffset, int dpi, std::vector<FolderImage> &out, std::string &error,
                       Resampler resample = image_files::Resample) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".pgm") files.push_back(it->path());
    if (ec) {
        error = ec.message();
        return false;
    }
    std::sort(files.begin(), files.end());
    for (const auto &p : files) {
        image_files::GrayImage img;
        if (!image_files::ReadGrayImage(p.string(), img)) continue;
        const std::string stem = p.stem().string();
        const int finger = std::atoi(stem.substr(0, stem.find('_')).c_str()) + fingerOffset;
        if (dpi != kSensorDpi) img = ToSensorDpi(img, dpi, resample);
        out.push_back(FolderImage{finger, stem, image_files::FitToSensor(img)});
    }
    return true;
}

}  // namespace evaluation
