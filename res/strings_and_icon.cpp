#include <QFile>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "res/resources.h"

namespace res {
// A rounded tile with a whorl of ridges: concentric, slightly squashed
// loops broken open at the bottom like the ridges of a fingertip.
QImage IconImage(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    QLinearGradient tile(0, 0, 0, s);
    tile.setColorAt(0, QColor(0x2f, 0x6f, 0xb5));
    tile.setColorAt(1, QColor(0x1b, 0x3f, 0x73));
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(s * 0.03, s * 0.03, s * 0.94, s * 0.94), s * 0.18, s * 0.18);

    const int rings = size >= 64 ? 6 : 4;
    QPen ridge(QColor(0xf4, 0xf7, 0xfb), std::max(1.5, s * (rings == 6 ? 0.034 : 0.05)));
    ridge.setCapStyle(Qt::RoundCap);
    p.setPen(ridge);
    p.setBrush(Qt::NoBrush);
    const QPointF centre(s * 0.5, s * 0.47);
    for (int i = 0; i < rings; ++i) {
        const double rx = s * (0.07 + 0.058 * i * 6.0 / rings);
        const double ry = rx * 1.28;
        // Each loop breaks somewhere else and sits a little off the last,
        // so the rings read as ridges rather than as circles.
        const QPointF c = centre + QPointF(s * 0.012 * ((i % 2) ? 1 : -1), s * 0.01 * i);
        const double gap = 38.0 - 3.0 * i;
        const double start = -90.0 + gap / 2.0 + 23.0 * i;
        QPainterPath path;
        const QRectF box(c.x() - rx, c.y() - ry, 2 * rx, 2 * ry);
        path.arcMoveTo(box, start);
        path.arcTo(box, start, 360.0 - gap);
        p.drawPath(path);
    }
    p.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

QIcon LoadIcon(int id) {
    QIcon icon;
    if (id != IDR_MAINFRAME) return icon;
    for (int size : kIconSizes) icon.addPixmap(QPixmap::fromImage(IconImage(size)));
    return icon;
}

QString HowToUse() {
    QFile file(QStringLiteral(":/help/how_to_use.md"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

}  // namespace res
