// What the evaluation harness and the scanner's realism report share: error
// rates from genuine and impostor scores, and reading a folder of
// fingerprint images into the sensor's 256 x 360 frame.
#pragma once

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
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

// Smallest threshold whose false-match rate is at most `fmr`.
inline double ThresholdAt(std::vector<float> impostor, double fmr) {
    std::sort(impostor.begin(), impostor.end(), std::greater<float>());
    const std::size_t allowed = static_cast<std::size_t>(std::floor(fmr * impostor.size()));
    if (allowed >= impostor.size()) return 0.0;
    return std::nextafter(impostor[allowed], 2.0f);
}

inline Rates Measure(const std::vector<float> &genuine, const std::vector<float> &impostor) {
    Rates r;
    double best = 2;
    for (int i = 0; i <= 1000; ++i) {
        const double t = i / 1000.0;
        const double a = Fmr(impostor, t), b = Fnmr(genuine, t);
        if (std::fabs(a - b) < best) {
            best = std::fabs(a - b);
            r.eer = (a + b) / 2;
        }
    }
    r.fnmrAt1 = Fnmr(genuine, ThresholdAt(impostor, 0.01));
    r.fnmrAt01 = Fnmr(genuine, ThresholdAt(impostor, 0.001));
    return r;
}

// The DET curve at thresholds 0, 0.001, ... 1: (false-match rate, false
// non-match rate), by false-match rate; where several thresholds share one,
// the highest false non-match rate first, so the curve is a staircase.
inline std::vector<std::pair<double, double>> DetCurve(const std::vector<float> &genuine, const std::vector<float> &impostor) {
    std::vector<std::pair<double, double>> det;
    for (int i = 0; i <= 1000; ++i) det.emplace_back(Fmr(impostor, i / 1000.0), Fnmr(genuine, i / 1000.0));
    std::sort(det.begin(), det.end(), [](const auto &p, const auto &q) {
        return p.first < q.first || (p.first == q.first && p.second > q.second);
    });
    return det;
}

constexpr int kSensorDpi = 500;

// An image taken at `dpi`, resampled to the sensor's resolution (Qt's smooth
// scaling averages the pixels each new one covers when it shrinks).
inline image_files::GrayImage ToSensorDpi(const image_files::GrayImage &img, int dpi) {
    const QImage in(img.pixels.data(), img.width, img.height, img.width, QImage::Format_Grayscale8);
    const int w = std::max(1, static_cast<int>(std::lround(static_cast<double>(img.width) * kSensorDpi / dpi)));
    const int h = std::max(1, static_cast<int>(std::lround(static_cast<double>(img.height) * kSensorDpi / dpi)));
    const QImage out = in.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_Grayscale8);
    image_files::GrayImage r;
    r.width = out.width();
    r.height = out.height();
    r.pixels.resize(static_cast<std::size_t>(r.width) * r.height);
    for (int y = 0; y < r.height; ++y) std::memcpy(r.pixels.data() + static_cast<std::size_t>(y) * r.width, out.constScanLine(y), r.width);
    return r;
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
inline bool ReadFolder(const std::string &folder, int fingerOffset, int dpi, std::vector<FolderImage> &out, std::string &error) {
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
        if (dpi != kSensorDpi) img = ToSensorDpi(img, dpi);
        out.push_back(FolderImage{finger, stem, image_files::FitToSensor(img)});
    }
    return true;
}

}  // namespace evaluation
