// Evaluation harness: runs fingerprint images through the algorithm
// library's C entry points and reports accuracy and speed.
//
//   evaluate [--library PATH] [--plots PREFIX] [--dpi N] [--within-sets] FOLDER...   images named <finger>_<impression>.pgm
//   evaluate [--library PATH] [--plots PREFIX] --scanner N  N simulated fingers x 8 impressions
//   ... [--distort PX]  every image first bent by a plastic skin distortion
//                       whose dragged skin moves PX px (bench/plastic_distortion.h;
//                       drawn per image from its name, so a rerun bends alike)
//
// Images that are not 256 x 360 are cropped or padded (white) to 256 x 360
// around the fingerprint's foreground. With --dpi N, the folders' images
// were taken at N dpi and are first resampled to the sensor's 500 dpi (a
// sensor of another resolution shows the library ridges of another width,
// and the sensor's window less or more of the finger); without it, they go
// in at their own scale. Genuine pairs: every two impressions
// of a finger; impostor pairs: every two images of different fingers.
//
// With --within-sets, images of different folders are not compared (two
// sensors' images are easy impostors, and two sets may hold the same
// fingers), and each folder's rates are listed as well; the false-match
// rates of 0.1 % and 0.01 % are then also measured on all the folders'
// impostors pooled, which a single set of 2,880 holds too few of to tell.
// The false non-match rate at FMR 0.01 % is given wherever at least 10,000
// impostors were compared.
//
// For looking closer: EVALUATE_WORST=N lists the N lowest genuine and highest
// impostor scores by image name (then `fpr_debug --pair A B OUT.png` shows
// one); EVALUATE_DUMP=FILE appends every score ("g" or "i", score) to FILE,
// which is how the score calibration in the matcher is measured (nine
// significant digits, every float exactly: two builds that should score
// alike are compared by their dumps, byte for byte); EVALUATE_RECORDS=FILE
// writes every image's 512-byte record, in the order the images were read
// (two builds that should extract alike are compared by these, byte for
// byte).
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench/evaluation.h"
#include "bench/qt_resample.h"
#include "bench/plastic_distortion.h"
#include "components/algorithm_library.h"
#include "simulated_scanner/device.h"
#include "image_files/image_files.h"
#include "tests/support/loaded_library.h"
#include "simulated_scanner/parameters.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using evaluation::Fmr;
using evaluation::Fnmr;
using evaluation::kSensorDpi;
using evaluation::Measure;
using evaluation::Rates;
using evaluation::ThresholdAt;

namespace {

PYRANA_LOADED_LIBRARY(Library, PYRANA_ALGORITHM_ENTRIES);

struct Sample {
    int finger;
    int set = 0;  // the folder, with --within-sets
    std::string name;
    std::vector<std::uint8_t> image;  // 256 x 360
    int quality = 0;
    std::vector<std::uint8_t> record;
};

void Plot(const std::string &file, const char *title, const std::vector<std::pair<double, double>> &points, bool logX,
          const char *xLabel, const char *yLabel) {
    const int W = 640, H = 480, L = 70, B = 50;
    QImage img(W, H, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawText(QRect(0, 5, W, 20), Qt::AlignCenter, QString::fromUtf8(title));
    p.drawText(QRect(0, H - 25, W, 20), Qt::AlignCenter, QString::fromUtf8(xLabel));
    p.save();
    p.translate(15, H / 2);
    p.rotate(-90);
    p.drawText(QRect(-100, -10, 200, 20), Qt::AlignCenter, QString::fromUtf8(yLabel));
    p.restore();
    const QRect area(L, 30, W - L - 20, H - 30 - B);
    p.drawRect(area);
    double xmax = 0, ymax = 0;
    for (auto &pt : points) {
        xmax = std::max(xmax, pt.first);
        ymax = std::max(ymax, pt.second);
    }
    ymax = std::max(ymax * 1.1, 0.01);
    const double lx0 = -4, lx1 = 0;  // FMR 1e-4 .. 1
    const auto X = [&](double x) {
        if (logX) return area.left() + (std::log10(std::max(x, 1e-4)) - lx0) / (lx1 - lx0) * area.width();
        return area.left() + x / std::max(xmax, 1e-9) * area.width();
    };
    const auto Y = [&](double y) { return area.bottom() - y / ymax * area.height(); };
    p.setPen(QPen(Qt::lightGray, 1));
    for (int i = 1; i < 5; ++i) p.drawLine(area.left(), area.top() + i * area.height() / 5, area.right(), area.top() + i * area.height() / 5);
    p.setPen(Qt::black);
    for (int i = 0; i <= 5; ++i)
        p.drawText(QRect(0, static_cast<int>(Y(ymax * i / 5)) - 8, L - 5, 16), Qt::AlignRight, QString::number(ymax * i / 5, 'f', 3));
    if (logX)
        for (int e = -4; e <= 0; ++e)
            p.drawText(QRect(static_cast<int>(X(std::pow(10, e))) - 30, area.bottom() + 4, 60, 16), Qt::AlignCenter, QString("1e%1").arg(e));
    else
        for (int i = 0; i <= 4; ++i)
            p.drawText(QRect(static_cast<int>(X(xmax * i / 4)) - 30, area.bottom() + 4, 60, 16), Qt::AlignCenter, QString::number(xmax * i / 4, 'f', 2));
    p.setPen(QPen(QColor(0x1b, 0x5f, 0xb0), 2));
    for (std::size_t i = 1; i < points.size(); ++i)
        p.drawLine(QPointF(X(points[i - 1].first), Y(points[i - 1].second)), QPointF(X(points[i].first), Y(points[i].second)));
    p.end();
    img.save(QString::fromStdString(file));
}

}  // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::string library = PYRANA_BIN_DIR "/libID_Fpr.so", plots;
    std::vector<std::string> folders;
    int scannerFingers = 0, dpi = kSensorDpi;
    float distort = 0;
    bool withinSets = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--library" && i + 1 < argc) library = argv[++i];
        else if (a == "--plots" && i + 1 < argc) plots = argv[++i];
        else if (a == "--scanner" && i + 1 < argc) scannerFingers = std::atoi(argv[++i]);
        else if (a == "--dpi" && i + 1 < argc) dpi = std::atoi(argv[++i]);
        else if (a == "--within-sets") withinSets = true;
        else if (a == "--distort" && i + 1 < argc) distort = static_cast<float>(std::atof(argv[++i]));
        else if (a.rfind("--", 0) == 0) {
            std::fprintf(stderr, "usage: evaluate [--library PATH] [--plots PREFIX] [--dpi N] [--within-sets] [--distort PX] FOLDER... | --scanner N\n");
            return a == "--help" ? 0 : 2;
        } else folders.push_back(a);
    }
    if (dpi < 100 || dpi > 2000) {
        std::fprintf(stderr, "evaluate: --dpi takes the images' resolution, 100 to 2000\n");
        return 2;
    }
    Library lib(library.c_str());
    if (!lib.FP_Begin || !lib.FP_FeatureExtract || !lib.FP_FeatureMatch || !lib.FP_GetQualityScore) {
        std::fprintf(stderr, "evaluate: cannot load %s\n", library.c_str());
        return 1;
    }
    lib.FP_Begin();

    std::vector<Sample> samples;
    std::string setName;
    if (scannerFingers > 0) {
        setName = "simulated scanner, " + std::to_string(scannerFingers) + " fingers x 8";
        for (int f = 0; f < scannerFingers; ++f) {
            scanner::Config config;
            config.seed = 5000 + static_cast<std::uint64_t>(f);
            config.alwaysPressed = true;
            for (int i = 0; i < 8; ++i) {
                Sample s{f, 0, "sim" + std::to_string(f) + "_" + std::to_string(i), std::vector<std::uint8_t>(IMAGE_BYTES), 0, {}};
                scanner::TheDevice().RenderFrame(config, i * scanner::kFramesPressed + 20 + 7 * i, s.image.data());
                samples.push_back(std::move(s));
            }
        }
    }
    for (const auto &folder : folders) {
        setName += (setName.empty() ? "" : " + ") + fs::path(folder).filename().string();
        std::vector<evaluation::FolderImage> images;
        std::string error;
        if (!evaluation::ReadFolder(folder, 1000 * static_cast<int>(&folder - folders.data()), dpi, images, error,
                                    evaluation::QtSmoothResample)) {
            std::fprintf(stderr, "evaluate: cannot read the folder %s: %s\n", folder.c_str(), error.c_str());
            return 1;
        }
        const int set = 1 + static_cast<int>(&folder - folders.data());
        for (auto &img : images) samples.push_back(Sample{img.finger, set, std::move(img.name), std::move(img.image), 0, {}});
    }
    if (samples.empty()) {
        std::fprintf(stderr, "evaluate: no images\n");
        return 1;
    }

    if (distort > 0)
        for (auto &s : samples)
            s.image = evaluation::Distorted(
                s.image, IMAGE_WIDTH, IMAGE_HEIGHT,
                evaluation::DrawDistortion(s.image, IMAGE_WIDTH, IMAGE_HEIGHT, distort, evaluation::NameSeed(s.name) + s.set));

    auto t0 = Clock::now();
    for (auto &s : samples) {
        unsigned char q = 0;
        lib.FP_GetQualityScore(s.image.data(), &q);
        s.quality = q;
    }
    auto t1 = Clock::now();
    long minutiae = 0;
    for (auto &s : samples) {
        s.record.assign(FEATURE_BYTES, 0);
        lib.FP_FeatureExtract(7, 99, s.image.data(), s.record.data());
        minutiae += s.record[8];
    }
    auto t2 = Clock::now();
    if (const char *path = std::getenv("EVALUATE_RECORDS")) {
        if (std::FILE *f = std::fopen(path, "wb")) {
            for (const auto &s : samples) std::fwrite(s.record.data(), 1, s.record.size(), f);
            std::fclose(f);
        } else {
            std::fprintf(stderr, "evaluate: cannot write %s\n", path);
        }
    }
    // The comparisons alone are timed; sorting their scores comes after.
    std::vector<float> scores;
    scores.reserve(samples.size() * (samples.size() - 1) / 2);
    const auto compared = [&](std::size_t i, std::size_t j) { return !withinSets || samples[i].set == samples[j].set; };
    for (std::size_t i = 0; i < samples.size(); ++i)
        for (std::size_t j = i + 1; j < samples.size(); ++j) {
            if (!compared(i, j)) continue;
            float score = 0;
            lib.FP_FeatureMatch(samples[i].record.data(), samples[j].record.data(), &score);
            scores.push_back(score);
        }
    auto t3 = Clock::now();
    std::vector<float> genuine, impostor;
    std::vector<int> genuineQuality;
    std::vector<std::pair<float, std::string>> genuineNamed, impostorNamed;
    std::map<int, std::pair<std::vector<float>, std::vector<float>>> perSet;  // set -> (genuine, impostor)
    // A pair is named by its images and, when several folders are read, by
    // the folder of each: fingers of different sets share names.
    const auto pairName = [&](std::size_t i, std::size_t j) {
        const auto named = [&](const Sample &s) {
            return folders.size() > 1 ? fs::path(folders[static_cast<std::size_t>(s.set - 1)]).filename().string() + "/" + s.name : s.name;
        };
        return named(samples[i]) + " " + named(samples[j]);
    };
    std::size_t next = 0;
    for (std::size_t i = 0; i < samples.size(); ++i)
        for (std::size_t j = i + 1; j < samples.size(); ++j) {
            if (!compared(i, j)) continue;
            const float score = scores[next++];
            if (withinSets) (samples[i].finger == samples[j].finger ? perSet[samples[i].set].first : perSet[samples[i].set].second).push_back(score);
            if (samples[i].finger == samples[j].finger) {
                genuine.push_back(score);
                genuineNamed.emplace_back(score, pairName(i, j));
                genuineQuality.push_back(std::min(samples[i].quality, samples[j].quality));
            } else {
                impostor.push_back(score);
                impostorNamed.emplace_back(score, pairName(i, j));
            }
        }
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    const Rates r = Measure(genuine, impostor);
    const double pairs = static_cast<double>(genuine.size() + impostor.size());
    std::printf("set: %s (%zu images)\n", setName.c_str(), samples.size());
    std::printf("genuine pairs %zu, impostor pairs %zu, mean minutiae %.1f\n", genuine.size(), impostor.size(),
                static_cast<double>(minutiae) / samples.size());
    std::printf("EER %.2f%%   FNMR@FMR1%% %.2f%%   FNMR@FMR0.1%% %.2f%%\n", 100 * r.eer, 100 * r.fnmrAt1, 100 * r.fnmrAt01);
    // Rarer false matches than one in 10,000 cannot be told from 10,000
    // impostors. On the operator's scale, which ends at 1 (0.01 % or
    // fewer), impostors that reach 1 leave no threshold that keeps them
    // all out: the rate is then given at 1, with the false-match rate it
    // really has.
    constexpr double kRare = 0.0001;
    const auto atRare = [&](const std::vector<float> &g, const std::vector<float> &imp) {
        const double t = std::min(1.0, ThresholdAt(imp, kRare));
        return std::pair<double, double>(Fnmr(g, t), Fmr(imp, t));
    };
    if (impostor.size() >= 10000) {
        const auto [fnmr, fmr] = atRare(genuine, impostor);
        std::printf("FNMR@FMR0.01%% %.2f%% (at FMR %.4f%%)\n", 100 * fnmr, 100 * fmr);
    } else {
        std::printf("FNMR@FMR0.01%% not measured: %zu impostors (10,000 needed)\n", impostor.size());
    }
    std::printf("at the dialog's limit 0.97: FMR %.4f%%, FNMR %.2f%%\n", 100 * Fmr(impostor, 0.97), 100 * Fnmr(genuine, 0.97));
    if (withinSets && folders.size() > 1) {
        // Each set's own rates; the rare false-match rates also at the
        // thresholds the pooled impostors set.
        const double pooled01 = ThresholdAt(impostor, 0.001), pooled001 = std::min(1.0, ThresholdAt(impostor, kRare));
        std::printf("pooled thresholds: FMR 0.1%% at %.4f, FMR 0.01%% at %.4f (pooled FMR there %.4f%%)\n", pooled01, pooled001,
                    100 * Fmr(impostor, pooled001));
        for (const auto &[set, scoresOf] : perSet) {
            const auto &[g, imp] = scoresOf;
            const Rates rs = Measure(g, imp);
            std::printf("  %-16s EER %5.2f%%  FNMR@FMR1%% %5.2f%%  FNMR@FMR0.1%% %5.2f%% (pooled %5.2f%%)  FNMR@FMR0.01%% pooled %5.2f%%  "
                        "at 0.97: FMR %.4f%% FNMR %5.2f%%\n",
                        fs::path(folders[static_cast<std::size_t>(set - 1)]).filename().string().c_str(), 100 * rs.eer, 100 * rs.fnmrAt1,
                        100 * rs.fnmrAt01, 100 * Fnmr(g, pooled01), 100 * Fnmr(g, pooled001), 100 * Fmr(imp, 0.97), 100 * Fnmr(g, 0.97));
        }
    }
    std::printf("quality %.3f ms/image, extraction %.2f ms/image, matching %.0f pairs/s\n", ms(t1 - t0) / samples.size(),
                ms(t2 - t1) / samples.size(), pairs / (ms(t3 - t2) / 1000.0));
    std::printf("score -> FMR:");
    for (double t : {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.68, 0.8, 0.9, 0.97}) std::printf("  %.2f:%.5f", t, Fmr(impostor, t));
    std::printf("\n");
    // EVALUATE_WORST=N lists the N lowest-scoring genuine pairs and the N
    // highest-scoring impostor pairs, for looking at them.
    if (const char *worst = std::getenv("EVALUATE_WORST")) {
        std::sort(genuineNamed.begin(), genuineNamed.end());
        std::sort(impostorNamed.begin(), impostorNamed.end(), std::greater<>());
        const std::size_t n = std::strtoul(worst, nullptr, 10);
        for (std::size_t k = 0; k < std::min(n, genuineNamed.size()); ++k)
            std::printf("worst genuine %.4f %s\n", genuineNamed[k].first, genuineNamed[k].second.c_str());
        for (std::size_t k = 0; k < std::min(n, impostorNamed.size()); ++k)
            std::printf("worst impostor %.4f %s\n", impostorNamed[k].first, impostorNamed[k].second.c_str());
    }
    if (std::getenv("EVALUATE_DUMP")) {
        std::FILE *f = std::fopen(std::getenv("EVALUATE_DUMP"), "a");
        for (float v : impostor) std::fprintf(f, "i %.9g\n", v);
        for (float v : genuine) std::fprintf(f, "g %.9g\n", v);
        std::fclose(f);
    }

    // Error versus reject: drop the lowest-quality genuine pairs, threshold fixed at FMR 1%.
    const double threshold = ThresholdAt(impostor, 0.01);
    std::vector<std::size_t> order(genuine.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return genuineQuality[a] < genuineQuality[b]; });
    std::vector<std::pair<double, double>> erc;
    std::printf("error vs reject (FNMR at FMR 1%%):");
    for (int pct = 0; pct <= 30; pct += 5) {
        const std::size_t skip = order.size() * pct / 100;
        long errors = 0;
        for (std::size_t k = skip; k < order.size(); ++k) errors += genuine[order[k]] < threshold;
        const double fnmr = errors / double(std::max<std::size_t>(1, order.size() - skip));
        erc.emplace_back(pct / 100.0, fnmr);
        std::printf("  %d%%:%.2f%%", pct, 100 * fnmr);
    }
    std::printf("\n");
    if (!plots.empty()) {
        const auto det = evaluation::DetCurve(genuine, impostor);
        Plot(plots + "-det.png", ("DET: " + setName).c_str(), det, true, "false-match rate", "false non-match rate");
        Plot(plots + "-erc.png", ("Error vs reject: " + setName).c_str(), erc, false, "fraction rejected (lowest quality)",
             "FNMR at FMR 1%");
    }
    return 0;
}
