// Shows what the extractor sees: image, enhanced image and skeleton with
// minutiae, side by side. Usage: fpr_debug IN.pgm|IN.bmp OUT.png [X Y W H]
// (X Y W H: a region of the 256 x 360 image, shown alone, three panels, 4x)
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "components/library_contract.h"
#include "fingerprint_algorithm/stages.h"
#include "simulated_scanner/image_files.h"

namespace {
struct Keep : fpr::Observer {
    std::map<std::string, fpr::FloatImage> stages;
    void Stage(const char *name, const fpr::FloatImage &image) override { stages[name] = image; }
};
QImage Show(const fpr::FloatImage &f, float lo, float hi) {
    QImage img(f.width, f.height, QImage::Format_RGB32);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const int v = static_cast<int>(std::clamp((f.at(x, y) - lo) / (hi - lo) * 255.0f, 0.0f, 255.0f));
            img.setPixel(x, y, qRgb(v, v, v));
        }
    return img;
}
}  // namespace

int main(int argc, char **argv) {
    if (argc != 3 && argc != 7) return 2;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    scanner::GrayImage input;
    if (!scanner::ReadGrayImage(argv[1], input)) {
        std::fprintf(stderr, "fpr_debug: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<std::uint8_t> img(IMAGE_BYTES);
    scanner::CentreInto(input, img.data());
    Keep keep;
    const fpr::Template t = fpr::Extract(img.data(), IMAGE_WIDTH, IMAGE_HEIGHT, &keep);
    QImage sheet(3 * IMAGE_WIDTH * 2, IMAGE_HEIGHT * 2, QImage::Format_RGB32);
    QPainter p(&sheet);
    QImage raw(img.data(), IMAGE_WIDTH, IMAGE_HEIGHT, IMAGE_WIDTH, QImage::Format_Grayscale8);
    p.drawImage(QRect(0, 0, 2 * IMAGE_WIDTH, 2 * IMAGE_HEIGHT), raw);
    p.drawImage(QRect(2 * IMAGE_WIDTH, 0, 2 * IMAGE_WIDTH, 2 * IMAGE_HEIGHT), Show(keep.stages["Enhancement"], -3, 3));
    p.drawImage(QRect(4 * IMAGE_WIDTH, 0, 2 * IMAGE_WIDTH, 2 * IMAGE_HEIGHT), Show(keep.stages["Skeleton"], 1, 0));
    p.setRenderHint(QPainter::Antialiasing);
    for (int panel : {0, 4})
        for (const auto &m : t.minutiae) {
            const QPointF c(panel * IMAGE_WIDTH + 2 * m.x, 2 * m.y);
            p.setPen(QPen(m.type == 1 ? Qt::red : Qt::blue, 2));
            p.drawEllipse(c, 6, 6);
            p.drawLine(c, c + QPointF(16 * std::cos(m.angle), 16 * std::sin(m.angle)));
        }
    p.end();
    std::printf("%zu minutiae, quality %d, period %.1f\n", t.minutiae.size(), t.quality, t.period);
    if (argc == 7) {
        // The same region of each panel, side by side, enlarged twice more.
        const int x = std::atoi(argv[3]), y = std::atoi(argv[4]), w = std::atoi(argv[5]), h = std::atoi(argv[6]);
        QImage zoom(3 * 4 * w, 4 * h, QImage::Format_RGB32);
        QPainter z(&zoom);
        for (int panel = 0; panel < 3; ++panel)
            z.drawImage(QRect(panel * 4 * w, 0, 4 * w, 4 * h), sheet.copy(2 * (panel * IMAGE_WIDTH + x), 2 * y, 2 * w, 2 * h));
        z.end();
        return zoom.save(argv[2]) ? 0 : 1;
    }
    return sheet.save(argv[2]) ? 0 : 1;
}
