// Shows what the extractor sees: image, enhanced image and skeleton with
// minutiae, side by side; or how two images' minutiae paired.
// Usage: fpr_debug IN.pgm|IN.bmp OUT.png [X Y W H]
//          (X Y W H: a region of the 256 x 360 image, three panels, 4x)
//        fpr_debug --pair A.pgm B.pgm OUT.png
// Images of other sizes are cropped around their foreground, as the
// evaluation harness does.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPolygonF>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "components/library_contract.h"
#include "fingerprint_algorithm/matcher.h"
#include "fingerprint_algorithm/record.h"
#include "fingerprint_algorithm/stages.h"
#include "image_files/image_files.h"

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
// A minutia on a sheet drawn at twice the image's scale: a ring and its direction.
void DrawMinutia(QPainter &p, QPointF centre, float angle, const QColor &colour) {
    p.setPen(QPen(colour, 2));
    p.drawEllipse(centre, 6, 6);
    p.drawLine(centre, centre + QPointF(16 * std::cos(angle), 16 * std::sin(angle)));
}
}  // namespace

// Both images with their minutiae (paired: green; unpaired: red in A, blue
// in B) and, on B, A's minutiae where the best alignment puts them (orange).
int ShowPair(const char *pathA, const char *pathB, const char *out) {
    std::vector<std::uint8_t> img[2];
    fpr::Template t[2];
    const char *paths[2] = {pathA, pathB};
    for (int k = 0; k < 2; ++k) {
        image_files::GrayImage input;
        if (!image_files::ReadGrayImage(paths[k], input)) {
            std::fprintf(stderr, "fpr_debug: cannot read %s\n", paths[k]);
            return 1;
        }
        img[k] = image_files::FitToSensor(input);
        // Through the record, as the library matches.
        std::uint8_t record[FEATURE_BYTES];
        fpr::EncodeRecord(fpr::Extract(img[k].data(), IMAGE_WIDTH, IMAGE_HEIGHT), record);
        fpr::DecodeRecord(record, t[k]);
    }
    fpr::MatchDetail d;
    const float raw = fpr::RawMatch(fpr::PreparedTemplate(t[0]), fpr::PreparedTemplate(t[1]), d);
    std::vector<char> pairedA(t[0].minutiae.size()), pairedB(t[1].minutiae.size());
    for (const auto &[i, j] : d.pairs) pairedA[i] = pairedB[j] = 1;
    QImage sheet(4 * IMAGE_WIDTH, 2 * IMAGE_HEIGHT, QImage::Format_RGB32);
    QPainter p(&sheet);
    for (int k = 0; k < 2; ++k)
        p.drawImage(QRect(k * 2 * IMAGE_WIDTH, 0, 2 * IMAGE_WIDTH, 2 * IMAGE_HEIGHT),
                    QImage(img[k].data(), IMAGE_WIDTH, IMAGE_HEIGHT, IMAGE_WIDTH, QImage::Format_Grayscale8));
    p.setRenderHint(QPainter::Antialiasing);
    const auto mark = [&](float x, float y, float angle, QColor colour, int offset) {
        DrawMinutia(p, QPointF(offset + 2 * x, 2 * y), angle, colour);
    };
    for (std::size_t i = 0; i < t[0].minutiae.size(); ++i) {
        const auto &m = t[0].minutiae[i];
        mark(m.x, m.y, m.angle, pairedA[i] ? Qt::green : Qt::red, 0);
        const float x = d.c * m.x - d.s * m.y + d.tx, y = d.s * m.x + d.c * m.y + d.ty;
        mark(x, y, m.angle + std::atan2(d.s, d.c), QColor(255, 140, 0), 2 * IMAGE_WIDTH);
    }
    for (std::size_t j = 0; j < t[1].minutiae.size(); ++j) {
        const auto &m = t[1].minutiae[j];
        mark(m.x, m.y, m.angle, pairedB[j] ? Qt::green : Qt::blue, 2 * IMAGE_WIDTH);
    }
    p.end();
    std::printf("minutiae %zu and %zu, paired %zu, raw %.3f, score %.3f\n", t[0].minutiae.size(), t[1].minutiae.size(),
                d.pairs.size(), raw, fpr::CalibratedScore(raw));
    return sheet.save(out) ? 0 : 1;
}

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc == 5 && std::string(argv[1]) == "--pair") return ShowPair(argv[2], argv[3], argv[4]);
    if (argc != 3 && argc != 7) {
        std::fprintf(stderr,
                     "usage: fpr_debug IN.pgm|IN.bmp OUT.png [X Y W H]\n"
                     "         (X Y W H: a region of the 256 x 360 image, three panels, 4x)\n"
                     "       fpr_debug --pair A.pgm B.pgm OUT.png\n");
        return 2;
    }
    image_files::GrayImage input;
    if (!image_files::ReadGrayImage(argv[1], input)) {
        std::fprintf(stderr, "fpr_debug: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::vector<std::uint8_t> img = image_files::FitToSensor(input);
    Keep keep;
    const fpr::Template t = fpr::Extract(img.data(), IMAGE_WIDTH, IMAGE_HEIGHT, &keep);
    QImage sheet(3 * IMAGE_WIDTH * 2, IMAGE_HEIGHT * 2, QImage::Format_RGB32);
    QPainter p(&sheet);
    QImage raw(img.data(), IMAGE_WIDTH, IMAGE_HEIGHT, IMAGE_WIDTH, QImage::Format_Grayscale8);
    p.drawImage(QRect(0, 0, 2 * IMAGE_WIDTH, 2 * IMAGE_HEIGHT), raw);
    p.drawImage(QRect(2 * IMAGE_WIDTH, 0, 2 * IMAGE_WIDTH, 2 * IMAGE_HEIGHT), Show(keep.stages["Enhancement"], -3, 3));
    p.drawImage(QRect(4 * IMAGE_WIDTH, 0, 2 * IMAGE_WIDTH, 2 * IMAGE_HEIGHT), Show(keep.stages["Skeleton"], 1, 0));
    p.setRenderHint(QPainter::Antialiasing);
    // Cores as yellow squares, deltas as cyan triangles.
    for (const auto &sp : t.singular) {
        const QPointF c(2 * sp.x, 2 * sp.y);
        p.setPen(QPen(sp.delta ? Qt::cyan : Qt::yellow, 3));
        if (sp.delta)
            p.drawPolygon(QPolygonF({c + QPointF(0, -10), c + QPointF(10, 8), c + QPointF(-10, 8)}));
        else
            p.drawRect(QRectF(c - QPointF(9, 9), QSizeF(18, 18)));
    }
    for (int panel : {0, 4})
        for (const auto &m : t.minutiae)
            DrawMinutia(p, QPointF(panel * IMAGE_WIDTH + 2 * m.x, 2 * m.y), m.angle, m.type == 1 ? Qt::red : Qt::blue);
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
