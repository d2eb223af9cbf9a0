// How real the simulated scanner's captures look through our own algorithm
// library, next to public sets of real captures: one table, one row per set.
//
//   scanner_realism [--library PATH] [--fingers N] [--condition NAME] [--data DIR] [FOLDER...]
//
// The simulated set: N fingers (default 40) x 8 pressed impressions, each
// placement's condition drawn in natural proportions (or all forced to
// NAME). The real sets: the FOLDERs given, else FVC2000_DB1_B, FVC2002_DB2_B
// and FVC2002_DB4_B from DIR (default: the shared data folder), cropped or
// padded to 256 x 360 around the foreground as the evaluation harness does.
//
// Columns:
//   minutiae     minutiae per image: median [10th - 90th percentile]
//   quality      FP_GetQualityScore: median [10th - 90th percentile]
//   <55          share of images below the dialog's quality limit of 55
//   period cv    spread of the ridge period over the finger (standard
//                deviation / mean of the record's period cells), median over images
//   orient       orientation variation: mean angle (degrees) between
//                neighbouring cells of the record's ridge flow, median over images
//   FNMR@0.50    share of genuine pairs scoring below 0.50
//   EER          equal error rate
//   FMR@0.50     share of impostors scoring 0.50 or more (the score
//                calibrated to 1 %)
//   pairs/s      comparisons per second on this machine, one thread
// and a second table of how impressions of one finger differ:
//   >=80         share of images with a quality of 80 or more (the top
//                fifth of the scale: the best class)
//   raw genuine  genuine pairs' raw scores (the matcher's share of paired
//                minutiae before calibration, which the calibrated scale
//                clips at 1): median [10th percentile]
//   at top       share of genuine pairs scoring 1 (the top of the scale)
//   residual     skin distortion left after the best rigid alignment: the
//                minutiae our matcher paired in each genuine pair, fitted
//                rigidly (least squares) one onto the other; the distance
//                left between the two of each pair, px, median and 90th
//                percentile over all paired minutiae
//   growth       how the residual grows away from the contact's centre
//                (the centroid of the pair's paired minutiae): least-squares
//                slope, px per 100 px
// Each of these the simulated set is checked against the real sets' span,
// with one more: how far apart the fingers are in ridge spacing (the
// standard deviation of ln(each finger's mean record period)), which the
// matcher weighs against chance matches. Then, for the simulated set, the
// same first columns per condition; and how often an operator's three-shot
// test of one finger on the live sequence passes the dialog's default
// limits.
#include <QGuiApplication>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/evaluation.h"
#include "components/algorithm_library.h"
#include "fingerprint_algorithm/matcher.h"
#include "fingerprint_algorithm/parameters.h"
#include "fingerprint_algorithm/record.h"
#include "simulated_scanner/conditions.h"
#include "simulated_scanner/device.h"
#include "simulated_scanner/parameters.h"
#include "tests/support/loaded_library.h"

namespace {

PYRANA_LOADED_LIBRARY(Library, PYRANA_ALGORITHM_ENTRIES);

struct Image {
    int finger = 0;
    std::string group;  // the condition, for simulated images
    std::vector<std::uint8_t> pixels;
    int quality = 0;
    int minutiae = 0;
    double periodSpread = -1;      // < 0: not measured
    double period = 0;             // the record's median ridge period, px (0: not measured)
    double orientVariation = -1;
    std::vector<std::uint8_t> record;
};

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const double at = p * (v.size() - 1);
    const std::size_t i = static_cast<std::size_t>(at);
    if (i + 1 >= v.size()) return v.back();
    return v[i] + (v[i + 1] - v[i]) * (at - i);
}

// Period spread and orientation variation from the record's own ridge flow
// and period cells.
void RidgeFigures(Image &img) {
    fpr::Template t;
    if (!fpr::DecodeRecord(img.record.data(), t)) return;
    img.period = t.period;
    if (t.periods.size() == static_cast<std::size_t>(fpr::kFlowCols * fpr::kFlowRows)) {
        double sum = 0, sum2 = 0;
        int n = 0;
        for (float p : t.periods)
            if (p > 0) {
                sum += p;
                sum2 += static_cast<double>(p) * p;
                ++n;
            }
        if (n >= 4) {
            const double mean = sum / n;
            img.periodSpread = std::sqrt(std::max(0.0, sum2 / n - mean * mean)) / mean;
        }
    }
    if (t.flow.size() == static_cast<std::size_t>(fpr::kFlowCols * fpr::kFlowRows)) {
        const auto at = [&](int c, int r) { return t.flow[static_cast<std::size_t>(r) * fpr::kFlowCols + c]; };
        double sum = 0;
        int n = 0;
        for (int r = 0; r < fpr::kFlowRows; ++r)
            for (int c = 0; c < fpr::kFlowCols; ++c) {
                if (at(c, r) == fpr::kFlowNone) continue;
                for (const auto &[nc, nr] : {std::pair{c + 1, r}, std::pair{c, r + 1}}) {
                    if (nc >= fpr::kFlowCols || nr >= fpr::kFlowRows || at(nc, nr) == fpr::kFlowNone) continue;
                    int d = std::abs(at(c, r) - at(nc, nr));
                    d = std::min(d, fpr::kFlowSteps - d);
                    sum += d * 180.0 / fpr::kFlowSteps;
                    ++n;
                }
            }
        if (n >= 4) img.orientVariation = sum / n;
    }
}

struct Row {
    std::string name;
    std::size_t images = 0;
    double minMed = 0, minP10 = 0, minP90 = 0;
    double qMed = 0, qP10 = 0, qP90 = 0, below55 = 0;
    double periodCv = 0, orient = 0;
    double periodBetween = 0;  // spread of the fingers' ridge spacing: sd of ln(each finger's mean period)
    double fnmrAt50 = -1, eer = -1, fmrAt50 = -1, pairsPerSecond = -1;
    double qualityTop = 0;
    double genuineMedian = -1, genuineP10 = -1, genuineAtTop = -1;
    double residualMedian = -1, residualP90 = -1, residualGrowth = -1;
};

Row Describe(const std::string &name, const std::vector<const Image *> &images) {
    Row row;
    row.name = name;
    row.images = images.size();
    std::vector<double> minutiae, quality, period, orient;
    for (const Image *i : images) {
        minutiae.push_back(i->minutiae);
        quality.push_back(i->quality);
        if (i->periodSpread >= 0) period.push_back(i->periodSpread);
        if (i->orientVariation >= 0) orient.push_back(i->orientVariation);
    }
    row.minMed = Percentile(minutiae, 0.5);
    row.minP10 = Percentile(minutiae, 0.1);
    row.minP90 = Percentile(minutiae, 0.9);
    row.qMed = Percentile(quality, 0.5);
    row.qP10 = Percentile(quality, 0.1);
    row.qP90 = Percentile(quality, 0.9);
    row.below55 = images.empty() ? 0 : std::count_if(quality.begin(), quality.end(), [](double q) { return q < 55; }) / double(images.size());
    row.qualityTop = images.empty() ? 0 : std::count_if(quality.begin(), quality.end(), [](double q) { return q >= 80; }) / double(images.size());
    row.periodCv = Percentile(period, 0.5);
    // How far apart fingers are in ridge spacing, which the matcher weighs
    // (two fingers that differ in it seldom match by chance).
    std::map<int, std::pair<double, int>> byFinger;  // finger -> (sum of ln period, images)
    for (const Image *i : images)
        if (i->period > 0) {
            byFinger[i->finger].first += std::log(i->period);
            ++byFinger[i->finger].second;
        }
    if (byFinger.size() >= 2) {
        double sum = 0, sum2 = 0;
        for (const auto &[finger, v] : byFinger) {
            const double m = v.first / v.second;
            sum += m;
            sum2 += m * m;
        }
        const double n = static_cast<double>(byFinger.size()), mean = sum / n;
        row.periodBetween = std::sqrt(std::max(0.0, sum2 / n - mean * mean));
    }
    row.orient = Percentile(orient, 0.5);
    return row;
}

// For every genuine pair: the minutiae our matcher paired, fitted rigidly
// (least squares) one onto the other, and the distance left between them.
void Residuals(const std::vector<Image> &images, Row &row) {
    std::vector<std::unique_ptr<fpr::PreparedTemplate>> prepared(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        fpr::Template t;
        if (fpr::DecodeRecord(images[i].record.data(), t)) prepared[i] = std::make_unique<fpr::PreparedTemplate>(std::move(t));
    }
    std::vector<double> residuals, raw;
    double sd = 0, sr = 0, sdd = 0, sdr = 0, n = 0;
    for (std::size_t i = 0; i < images.size(); ++i)
        for (std::size_t j = i + 1; j < images.size(); ++j) {
            if (images[i].finger != images[j].finger || !prepared[i] || !prepared[j]) continue;
            fpr::MatchDetail detail;
            raw.push_back(fpr::RawMatch(*prepared[i], *prepared[j], detail));
            if (detail.pairs.size() < 6) continue;  // not a match to measure
            const auto &ma = prepared[i]->get().minutiae, &mb = prepared[j]->get().minutiae;
            double ax = 0, ay = 0, bx = 0, by = 0;
            for (const auto &[a, b] : detail.pairs) {
                ax += ma[a].x, ay += ma[a].y, bx += mb[b].x, by += mb[b].y;
            }
            const double k = static_cast<double>(detail.pairs.size());
            ax /= k, ay /= k, bx /= k, by /= k;
            double dot = 0, cross = 0;
            for (const auto &[a, b] : detail.pairs) {
                const double px = ma[a].x - ax, py = ma[a].y - ay, qx = mb[b].x - bx, qy = mb[b].y - by;
                dot += px * qx + py * qy;
                cross += px * qy - py * qx;
            }
            const double angle = std::atan2(cross, dot), c = std::cos(angle), s = std::sin(angle);
            for (const auto &[a, b] : detail.pairs) {
                const double px = ma[a].x - ax, py = ma[a].y - ay, qx = mb[b].x - bx, qy = mb[b].y - by;
                const double r = std::hypot(c * px - s * py - qx, s * px + c * py - qy);
                const double d = std::hypot(qx, qy) / 100.0;
                residuals.push_back(r);
                sd += d, sr += r, sdd += d * d, sdr += d * r, n += 1;
            }
        }
    row.genuineMedian = Percentile(raw, 0.5);
    row.genuineP10 = Percentile(raw, 0.1);
    if (residuals.empty()) return;
    row.residualMedian = Percentile(residuals, 0.5);
    row.residualP90 = Percentile(residuals, 0.9);
    const double var = sdd / n - (sd / n) * (sd / n);
    row.residualGrowth = var > 0 ? (sdr / n - (sd / n) * (sr / n)) / var : 0;
}

void Match(const Library &lib, const std::vector<Image> &images, Row &row) {
    std::vector<float> genuine, impostor;
    const auto t0 = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < images.size(); ++i)
        for (std::size_t j = i + 1; j < images.size(); ++j) {
            float score = 0;
            lib.FP_FeatureMatch(images[i].record.data(), images[j].record.data(), &score);
            (images[i].finger == images[j].finger ? genuine : impostor).push_back(score);
        }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    row.pairsPerSecond = (genuine.size() + impostor.size()) / std::max(seconds, 1e-9);
    if (genuine.empty() || impostor.empty()) return;
    std::vector<double> g(genuine.begin(), genuine.end());
    row.genuineAtTop = std::count_if(g.begin(), g.end(), [](double v) { return v >= 0.9999; }) / double(g.size());
    Residuals(images, row);
    row.fnmrAt50 = evaluation::Fnmr(genuine, 0.5);
    row.eer = evaluation::Measure(genuine, impostor).eer;
    row.fmrAt50 = evaluation::Fmr(impostor, 0.5);
}

void Print(const Row &r, bool scores) {
    std::printf("| %-22s | %4zu | %4.0f [%2.0f-%2.0f] | %3.0f [%2.0f-%2.0f] | %5.1f %% | %5.3f | %5.1f |", r.name.c_str(), r.images, r.minMed,
                r.minP10, r.minP90, r.qMed, r.qP10, r.qP90, 100 * r.below55, r.periodCv, r.orient);
    if (scores)
        std::printf(" %5.2f %% | %5.2f %% | %5.2f %% | %6.0f |", 100 * r.fnmrAt50, 100 * r.eer, 100 * r.fmrAt50, r.pairsPerSecond);
    std::printf("\n");
}

void PrintSpread(const Row &r) {
    std::printf("| %-22s | %5.1f %% | %4.2f [%4.2f] | %5.1f %% | %4.1f [%4.1f] | %5.2f |\n", r.name.c_str(), 100 * r.qualityTop,
                r.genuineMedian, r.genuineP10, 100 * r.genuineAtTop, r.residualMedian, r.residualP90, r.residualGrowth);
}

void Analyse(const Library &lib, std::vector<Image> &images) {
    for (Image &img : images) {
        unsigned char q = 0;
        lib.FP_GetQualityScore(img.pixels.data(), &q);
        img.quality = q;
        img.record.assign(FEATURE_BYTES, 0);
        lib.FP_FeatureExtract(7, 99, img.pixels.data(), img.record.data());
        img.minutiae = img.record[8];
        RidgeFigures(img);
    }
}

}  // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::string library = PYRANA_BIN_DIR "/libID_Fpr.so", data = PYRANA_SHARED_DATA "/fingerprints";
    int fingers = 40;
    std::optional<scanner::Condition> forced;
    std::vector<std::string> folders;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--library" && i + 1 < argc) library = argv[++i];
        else if (a == "--fingers" && i + 1 < argc) fingers = std::atoi(argv[++i]);
        else if (a == "--data" && i + 1 < argc) data = argv[++i];
        else if (a == "--condition" && i + 1 < argc) {
            forced = scanner::ParseCondition(argv[++i]);
            if (!forced) {
                std::fprintf(stderr, "scanner_realism: unknown condition %s\n", argv[i]);
                return 2;
            }
        } else if (a.rfind("--", 0) == 0) {
            std::fprintf(stderr, "usage: scanner_realism [--library PATH] [--fingers N] [--condition NAME] [--data DIR] [FOLDER...]\n");
            return a == "--help" ? 0 : 2;
        } else folders.push_back(a);
    }
    if (fingers < 2 || fingers > 1000) {
        std::fprintf(stderr, "scanner_realism: --fingers takes 2 to 1000\n");
        return 2;
    }
    if (folders.empty())
        for (const char *set : {"FVC2000_DB1_B", "FVC2002_DB2_B", "FVC2002_DB4_B"}) folders.push_back(data + "/" + set);
    Library lib(library.c_str());
    if (!lib.FP_Begin || !lib.FP_FeatureExtract || !lib.FP_FeatureMatch || !lib.FP_GetQualityScore) {
        std::fprintf(stderr, "scanner_realism: cannot load %s\n", library.c_str());
        return 1;
    }
    lib.FP_Begin();

    std::printf("| set | images | minutiae | quality | <55 | period cv | orient (deg) | FNMR@0.50 | EER | FMR@0.50 | pairs/s |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    std::vector<Row> real;
    for (const auto &folder : folders) {
        std::vector<evaluation::FolderImage> read;
        std::string error;
        if (!evaluation::ReadFolder(folder, 0, evaluation::kSensorDpi, read, error) || read.empty()) {
            std::fprintf(stderr, "scanner_realism: no images in %s%s%s (skipped)\n", folder.c_str(), error.empty() ? "" : ": ", error.c_str());
            continue;
        }
        std::vector<Image> images;
        for (auto &r : read) images.push_back(Image{r.finger, "", std::move(r.image), 0, 0, -1, 0, -1, {}});
        Analyse(lib, images);
        std::vector<const Image *> all;
        for (const Image &i : images) all.push_back(&i);
        Row row = Describe(std::filesystem::path(folder).filename().string(), all);
        Match(lib, images, row);
        Print(row, true);
        real.push_back(row);
    }

    // Eight placements of each finger, pressed, taken a second into each.
    std::vector<Image> simulated;
    for (int f = 0; f < fingers; ++f) {
        scanner::Config config;
        config.seed = 5000 + static_cast<std::uint64_t>(f);
        config.alwaysPressed = true;
        config.condition = forced;
        for (int i = 0; i < 8; ++i) {
            const long index = i * scanner::kFramesPressed + 25;
            Image img;
            img.finger = f;
            img.group = scanner::ConditionName(scanner::SequenceFrame(config, index).placement.condition);
            img.pixels.resize(IMAGE_BYTES);
            scanner::TheDevice().RenderFrame(config, index, img.pixels.data());
            simulated.push_back(std::move(img));
        }
    }
    Analyse(lib, simulated);
    std::vector<const Image *> all;
    std::map<std::string, std::vector<const Image *>> byCondition;
    for (const Image &i : simulated) {
        all.push_back(&i);
        byCondition[i.group].push_back(&i);
    }
    Row row = Describe("simulated" + std::string(forced ? std::string(", ") + scanner::ConditionName(*forced) : ""), all);
    Match(lib, simulated, row);
    Print(row, true);
    std::printf("\n| set | >=80 | raw genuine | at top | residual px | growth |\n|---|---|---|---|---|---|\n");
    for (const Row &r : real) PrintSpread(r);
    PrintSpread(row);
    if (!real.empty()) {
        const auto span = [&](auto field) {
            double lo = 1e9, hi = -1e9;
            for (const Row &r : real) {
                lo = std::min(lo, r.*field);
                hi = std::max(hi, r.*field);
            }
            return std::pair{lo, hi};
        };
        const auto check = [&](const char *what, auto field, double tolerance) {
            const auto [lo, hi] = span(field);
            const double v = row.*field;
            std::printf("%-34s simulated %8.4f, real %8.4f .. %8.4f: %s\n", what, v, lo, hi,
                        v >= lo - tolerance && v <= hi + tolerance ? "inside" : "OUTSIDE");
        };
        std::printf("\n");
        check("minutiae median", &Row::minMed, 0);
        check("minutiae 10th percentile", &Row::minP10, 0);
        check("minutiae 90th percentile", &Row::minP90, 0);
        check("quality median", &Row::qMed, 0);
        check("share of quality below 55", &Row::below55, 0);
        check("period spread", &Row::periodCv, 0);
        check("ridge spacing between fingers", &Row::periodBetween, 0);
        check("orientation variation", &Row::orient, 0);
        check("EER", &Row::eer, 0);
        check("share of quality 80 or more", &Row::qualityTop, 0);
        check("raw genuine score median", &Row::genuineMedian, 0);
        check("raw genuine score 10th pct", &Row::genuineP10, 0);
        check("genuine scores at the top", &Row::genuineAtTop, 0);
        check("residual median (px)", &Row::residualMedian, 0);
        check("residual 90th percentile (px)", &Row::residualP90, 0);
        check("residual growth (px / 100 px)", &Row::residualGrowth, 0);
        std::printf("%-34s simulated %8.4f, calibrated 0.01: %s\n", "FMR at score 0.50", row.fmrAt50,
                    row.fmrAt50 >= 0.005 && row.fmrAt50 <= 0.02 ? "inside a factor of 2" : "OUTSIDE a factor of 2");
    }
    std::printf("\nper condition (simulated):\n");
    for (const auto &[name, images] : byCondition) Print(Describe(name, images), false);

    // The operator's three-shot test on the live sequence, one new finger
    // per placement: three shots 0.8, 1.4 and 2 s after the finger pressed
    // down, against the dialog's default limits (every quality at least 55,
    // the mean of the three matches at least 0.97).
    const int placements = 2 * fingers;
    int passed = 0, lowQuality = 0, lowMatch = 0;
    std::map<std::string, std::pair<int, int>> passedByCondition;
    for (int k = 0; k < placements; ++k) {
        scanner::Config live;
        live.seed = 9000;
        live.changeFinger = true;
        live.condition = forced;
        const long start = static_cast<long>(k) * scanner::kFramesPerCycle + scanner::kFramesAbsent + scanner::kFramesApproach;
        std::vector<Image> shots(3);
        for (int i = 0; i < 3; ++i) {
            shots[i].pixels.resize(IMAGE_BYTES);
            scanner::TheDevice().RenderFrame(live, start + 20 + 15 * i, shots[i].pixels.data());
        }
        Analyse(lib, shots);
        bool qualityOk = true;
        for (const Image &shot : shots) qualityOk = qualityOk && shot.quality >= 55;
        double mean = 0;
        for (int a = 0; a < 3; ++a)
            for (int b = a + 1; b < 3; ++b) {
                float score = 0;
                lib.FP_FeatureMatch(shots[a].record.data(), shots[b].record.data(), &score);
                mean += score / 3.0;
            }
        const bool matchOk = mean >= 0.97;
        passed += qualityOk && matchOk;
        lowQuality += !qualityOk;
        lowMatch += !matchOk;
        auto &c = passedByCondition[scanner::ConditionName(scanner::SequenceFrame(live, start).placement.condition)];
        c.first += qualityOk && matchOk;
        ++c.second;
    }
    std::printf("\nthree-shot test on the live sequence, %d placements: %.0f %% pass the default limits "
                "(%d with a quality below 55, %d with a mean match below 0.97)\n",
                placements, 100.0 * passed / placements, lowQuality, lowMatch);
    for (const auto &[name, counts] : passedByCondition) std::printf("  %-8s %3d of %3d pass\n", name.c_str(), counts.first, counts.second);
    return 0;
}
