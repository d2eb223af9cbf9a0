// Contact sheets of the simulated scanner: one row per capture condition
// (four fingers each), and strips of the live sequence (a steady and a
// hurried placement). Usage: scanner_sheet OUT_FINGERS.png OUT_LIVE.png [first-seed]
// or, for one pressed impression as an 8-bit PGM: scanner_sheet --pgm OUT.pgm SEED
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "components/library_contract.h"
#include "simulated_scanner/conditions.h"
#include "simulated_scanner/device.h"
#include "simulated_scanner/parameters.h"

namespace {
QImage ToImage(const std::vector<std::uint8_t> &pixels) {
    QImage img(IMAGE_WIDTH, IMAGE_HEIGHT, QImage::Format_Grayscale8);
    for (int y = 0; y < IMAGE_HEIGHT; ++y) std::memcpy(img.scanLine(y), pixels.data() + y * IMAGE_WIDTH, IMAGE_WIDTH);
    return img;
}
}  // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::string(argv[1]) == "--pgm") {
        const auto frame = scanner::PressedImpression(std::strtoull(argv[3], nullptr, 10), 0);
        std::FILE *f = std::fopen(argv[2], "wb");
        if (!f) return 1;
        std::fprintf(f, "P5\n%d %d\n255\n", IMAGE_WIDTH, IMAGE_HEIGHT);
        const bool ok = std::fwrite(frame.data(), 1, frame.size(), f) == frame.size();
        return std::fclose(f) == 0 && ok ? 0 : 1;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: scanner_sheet OUT_FINGERS.png OUT_LIVE.png [first-seed]\n"
                             "       scanner_sheet --pgm OUT.pgm SEED   (one pressed synthetic finger)\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const std::uint64_t first = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
    auto &device = scanner::TheDevice();
    std::vector<std::uint8_t> frame(IMAGE_BYTES);

    const int impressions = 4, gap = 6, rows = scanner::kConditionCount;
    QImage sheet(impressions * (IMAGE_WIDTH + gap) + gap, rows * (IMAGE_HEIGHT + gap) + gap, QImage::Format_Grayscale8);
    sheet.fill(255);
    QPainter p(&sheet);
    for (int c = 0; c < rows; ++c) {
        for (int i = 0; i < impressions; ++i) {
            scanner::Config config;
            config.seed = first + static_cast<std::uint64_t>(i);
            config.alwaysPressed = true;
            config.condition = static_cast<scanner::Condition>(c);
            device.RenderFrame(config, (c + 1) * scanner::kFramesPressed + 30, frame.data());
            p.drawImage(gap + i * (IMAGE_WIDTH + gap), gap + c * (IMAGE_HEIGHT + gap), ToImage(frame));
        }
        p.setPen(Qt::black);
        p.drawText(gap + 4, gap + c * (IMAGE_HEIGHT + gap) + 14, QString::fromLatin1(scanner::ConditionName(static_cast<scanner::Condition>(c))));
    }
    p.end();
    if (!sheet.save(QString::fromLocal8Bit(argv[1]))) return 1;

    // Two live placements, every few frames from landing to lifting: a
    // steady one and a hurried one (it lands moving and lifts early).
    const int shots = 10;
    QImage strip(shots * (IMAGE_WIDTH / 2 + gap) + gap, 2 * (IMAGE_HEIGHT / 2 + gap) + gap, QImage::Format_Grayscale8);
    strip.fill(255);
    QPainter s(&strip);
    scanner::Config live;
    live.seed = first;
    live.condition = scanner::Condition::Normal;
    long steady = -1, hurried = -1;
    for (long cycle = 0; cycle < 200 && (steady < 0 || hurried < 0); ++cycle) {
        const auto style = scanner::SequenceFrame(live, cycle * scanner::kFramesPerCycle).style;
        if (style == scanner::PlacementStyle::Steady && steady < 0) steady = cycle;
        if (style == scanner::PlacementStyle::Hurried && hurried < 0) hurried = cycle;
    }
    const int steadyFrames[shots] = {10, 16, 19, 22, 26, 30, 60, 108, 111, 114};
    const int hurriedFrames[shots] = {14, 15, 16, 17, 18, 19, 40, 99, 100, 101};
    for (int row = 0; row < 2; ++row) {
        const long cycle = row == 0 ? steady : hurried;
        if (cycle < 0) continue;
        for (int i = 0; i < shots; ++i) {
            const int f = row == 0 ? steadyFrames[i] : hurriedFrames[i];
            device.RenderFrame(live, cycle * scanner::kFramesPerCycle + f, frame.data());
            s.drawImage(QRect(gap + i * (IMAGE_WIDTH / 2 + gap), gap + row * (IMAGE_HEIGHT / 2 + gap), IMAGE_WIDTH / 2, IMAGE_HEIGHT / 2),
                        ToImage(frame).scaled(IMAGE_WIDTH / 2, IMAGE_HEIGHT / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        }
    }
    s.end();
    return strip.save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
