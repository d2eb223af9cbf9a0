// Contact sheets of the simulated scanner: fingers x impressions, and a strip
// of the live sequence. Usage: scanner_sheet OUT_FINGERS.png OUT_LIVE.png [first-seed]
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

    const int fingers = 5, impressions = 4, gap = 6;
    QImage sheet(impressions * (IMAGE_WIDTH + gap) + gap, fingers * (IMAGE_HEIGHT + gap) + gap, QImage::Format_Grayscale8);
    sheet.fill(255);
    QPainter p(&sheet);
    for (int f = 0; f < fingers; ++f) {
        scanner::Config config;
        config.seed = first + static_cast<std::uint64_t>(f);
        config.alwaysPressed = true;
        for (int i = 0; i < impressions; ++i) {
            device.RenderFrame(config, i * scanner::kFramesPressed + 30, frame.data());
            p.drawImage(gap + i * (IMAGE_WIDTH + gap), gap + f * (IMAGE_HEIGHT + gap), ToImage(frame));
        }
    }
    p.end();
    if (!sheet.save(QString::fromLocal8Bit(argv[1]))) return 1;

    // The live sequence: every 4th frame of the first 40 of a cycle, then pressed and lifting.
    const int shots[] = {10, 16, 19, 22, 26, 30, 60, 108, 111, 114};
    QImage strip(10 * (IMAGE_WIDTH / 2 + gap) + gap, IMAGE_HEIGHT / 2 + 2 * gap, QImage::Format_Grayscale8);
    strip.fill(255);
    QPainter s(&strip);
    scanner::Config live;
    live.seed = first;
    for (int i = 0; i < 10; ++i) {
        device.RenderFrame(live, shots[i], frame.data());
        s.drawImage(QRect(gap + i * (IMAGE_WIDTH / 2 + gap), gap, IMAGE_WIDTH / 2, IMAGE_HEIGHT / 2),
                    ToImage(frame).scaled(IMAGE_WIDTH / 2, IMAGE_HEIGHT / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    s.end();
    return strip.save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
