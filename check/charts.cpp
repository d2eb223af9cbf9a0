#include "check/charts.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "components/library_contract.h"

namespace check::charts {
namespace {

const QColor kColours[] = {QColor(0x1b, 0x5f, 0xb0), QColor(0xc0, 0x39, 0x2b), QColor(0x2e, 0x8b, 0x57), QColor(0x8e, 0x44, 0xad)};

QByteArray Png(const QImage &image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

struct Frame {
    QRect area;
    double x0, x1, y0, y1;
    bool logX;
    double X(double x) const {
        const double v = logX ? std::log10(std::max(x, 1e-4)) : x;
        return area.left() + (v / 2 - x0 / 2) / (x1 / 2 - x0 / 2) * area.width();
    }
    double Y(double y) const { return area.bottom() - (y / 2 - y0 / 2) / (y1 / 2 - y0 / 2) * area.height(); }
};

// A round step (1, 2 or 5 times a power of ten) giving about five ticks.
double NiceStep(double range) {
    if (range <= 0) return 1;
    const double raw = range / 5, power = std::pow(10, std::floor(std::log10(raw))), m = raw / power;
    return (m <= 1 ? 1 : m <= 2 ? 2 : m <= 5 ? 5 : 10) * power;
}

QString Tick(double v, double step) {
    if (std::fabs(v) < step * 1e-6) v = 0;  // not -0 or 1e-17 from the running sum
    // Large and small scales in exponent form: a library's scores may run to
    // 1e30 or stay below 1e-6.
    if (std::fabs(v) >= 1e6 || step < 1e-4) {
        // Enough digits that neighbouring ticks read differently.
        const double ratio = std::fabs(v) / step;
        const int digits = std::clamp(ratio > 1 ? static_cast<int>(std::ceil(std::log10(ratio))) + 1 : 2, 2, 15);
        return QString::number(v, 'g', digits);
    }
    const int decimals = std::max(0, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
    return QString::number(v, 'f', decimals);
}

// A finite span around [lo, hi] to draw on: a constant (hi == lo, or so
// close to it that hi - lo is lost beside lo) gets a span of its own, and a
// range whose width overflows is halved on both sides.
void Span(double &lo, double &hi) {
    if (!std::isfinite(lo) || !std::isfinite(hi) || hi < lo) {
        lo = 0, hi = 1;
        return;
    }
    if (!std::isfinite(hi - lo)) {
        lo /= 2, hi /= 2;  // the ticks then read in halves; only a range beyond 1.8e308 gets here
        return;
    }
    const double least = std::max(std::fabs(lo), std::fabs(hi)) * 1e-6;
    if (hi - lo <= least || hi - lo < 1e-300) {
        // 5 % either side: ticks that read differently in a few digits.
        const double half = std::max(std::max(std::fabs(lo), std::fabs(hi)) * 0.05, 0.5);
        lo -= std::fabs(lo) < 1e300 ? half : 0;
        hi += std::fabs(hi) < 1e300 ? half : 0;
        if (hi <= lo) hi = lo + std::fabs(lo) * 1e-3;
    }
}

Frame Axes(QPainter &p, int W, int H, const QString &title, const QString &xLabel, const QString &yLabel, double x0, double x1,
           double y0, double y1, bool logX) {
    const int L = 64, B = 46;
    p.fillRect(0, 0, W, H, Qt::white);
    p.setPen(Qt::black);
    QFont f = p.font();
    f.setPixelSize(13);
    p.setFont(f);
    p.drawText(QRect(0, 4, W, 20), Qt::AlignCenter, title);
    f.setPixelSize(11);
    p.setFont(f);
    p.drawText(QRect(0, H - 18, W, 16), Qt::AlignCenter, xLabel);
    p.save();
    p.translate(12, H / 2);
    p.rotate(-90);
    p.drawText(QRect(-150, -8, 300, 16), Qt::AlignCenter, yLabel);
    p.restore();
    const double yStep = NiceStep(y1 - y0);
    y1 = y0 + std::ceil((y1 - y0) / yStep - 1e-9) * yStep;
    const double xStep = NiceStep(x1 - x0);
    Frame fr{QRect(L, 28, W - L - 16, H - 28 - B), x0, x1, y0, y1, logX};
    p.setPen(Qt::black);
    p.drawRect(fr.area);
    int ticks = 0;  // a bound, should rounding ever stall the running sum
    for (double v = y0; v <= y1 + yStep / 2 && ++ticks < 50; v += yStep) {
        p.setPen(QPen(QColor(0xdd, 0xdd, 0xdd), 1));
        if (v > y0 && v < y1 - yStep / 2) p.drawLine(QPointF(fr.area.left(), fr.Y(v)), QPointF(fr.area.right(), fr.Y(v)));
        p.setPen(Qt::black);
        p.drawText(QRect(0, static_cast<int>(fr.Y(v)) - 8, L - 6, 16), Qt::AlignRight | Qt::AlignVCenter, Tick(v, yStep));
    }
    if (logX) {
        for (int e = -4; e <= 0; ++e)
            p.drawText(QRect(static_cast<int>(fr.X(std::pow(10, e))) - 30, fr.area.bottom() + 4, 60, 14), Qt::AlignCenter,
                       e == 0 ? QString("1") : QString("1e%1").arg(e));
    } else {
        for (double v = std::ceil(x0 / xStep - 1e-9) * xStep; v <= x1 + 1e-9 && ++ticks < 100; v += xStep)
            p.drawText(QRect(static_cast<int>(fr.X(v)) - 30, fr.area.bottom() + 4, 60, 14), Qt::AlignCenter, Tick(v, xStep));
    }
    return fr;
}

}  // namespace

QByteArray LineChart(const QString &title, const QString &xLabel, const QString &yLabel, const std::vector<Series> &series,
                     bool logX) {
    const int W = 560, H = 300;
    double x0 = 1e300, x1 = -1e300, y0 = 0, y1 = -1e300;
    for (const auto &s : series)
        for (const auto &[x, y] : s.points) {
            if (!std::isfinite(x) || !std::isfinite(y)) continue;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
    if (x1 < x0) x0 = 0, x1 = 1;
    Span(x0, x1);
    if (y1 < y0) y1 = y0 + 1;
    Span(y0, y1);
    if (logX) x0 = -4, x1 = 0;
    QImage image(W, H, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const Frame fr = Axes(p, W, H, title, xLabel, yLabel, x0, x1, y0, y1, logX);
    int k = 0;
    for (const auto &s : series) {
        const QColor colour = kColours[k % 4];
        // Later series dashed, so a curve lying on an earlier one still shows.
        p.setPen(QPen(colour, 1.6, k == 0 ? Qt::SolidLine : Qt::DashLine));
        QPainterPath path;
        for (std::size_t i = 0; i < s.points.size(); ++i) {
            const QPointF pt(fr.X(s.points[i].first), fr.Y(s.points[i].second));
            if (i == 0) path.moveTo(pt);
            else path.lineTo(pt);
        }
        p.drawPath(path);
        if (!s.name.isEmpty()) {
            p.drawLine(fr.area.right() - 190, fr.area.top() + 9 + 16 * k, fr.area.right() - 176, fr.area.top() + 9 + 16 * k);
            p.setPen(Qt::black);
            p.drawText(QRect(fr.area.right() - 170, fr.area.top() + 1 + 16 * k, 165, 16), Qt::AlignLeft | Qt::AlignVCenter, s.name);
        }
        ++k;
    }
    p.end();
    return Png(image);
}

QByteArray Histogram(const QString &title, const std::vector<double> &genuine, const std::vector<double> &impostor, int bins,
                     bool logCounts) {
    // The axis is the observed range of the finite scores (a score that is
    // no number has no place on it and is left out).
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (const auto *v : {&genuine, &impostor})
        for (double s : *v)
            if (std::isfinite(s)) {
                lo = std::min(lo, s);
                hi = std::max(hi, s);
            }
    Span(lo, hi);
    const auto count = [&](const std::vector<double> &v) {
        std::vector<double> h(static_cast<std::size_t>(bins), 0);
        std::size_t n = 0;
        for (double s : v) {
            if (!std::isfinite(s)) continue;
            const double at = (s / 2 - lo / 2) / (hi / 2 - lo / 2) * bins;  // halves: no overflow for any finite span
            h[static_cast<std::size_t>(std::clamp(std::isfinite(at) ? at : 0.0, 0.0, bins - 1.0))] += 1;
            ++n;
        }
        // Each kind as a share of its own pairs: the few genuine pairs stay
        // as visible as the many impostors. On a log scale of counts, the
        // impostors' thin tail shows too.
        for (double &x : h) x = logCounts ? std::log10(1 + x) : x / std::max<std::size_t>(1, n);
        return h;
    };
    const auto g = count(genuine), im = count(impostor);
    double top = 0;
    for (int i = 0; i < bins; ++i) top = std::max({top, g[i], im[i]});
    const int W = 560, H = 300;
    QImage image(W, H, QImage::Format_RGB32);
    QPainter p(&image);
    const Frame fr = Axes(p, W, H, title, "score", logCounts ? "log10(1 + pairs)" : "share of pairs", lo, hi, 0,
                          top > 0 ? top * 1.08 : 1, false);
    const double bw = fr.area.width() / static_cast<double>(bins);
    for (int i = 0; i < bins; ++i) {
        const double x = fr.area.left() + i * bw;
        p.fillRect(QRectF(x + 1, fr.Y(im[i]), bw / 2 - 1, fr.area.bottom() - fr.Y(im[i])), kColours[1]);
        p.fillRect(QRectF(x + bw / 2, fr.Y(g[i]), bw / 2 - 1, fr.area.bottom() - fr.Y(g[i])), kColours[0]);
    }
    p.fillRect(fr.area.right() - 190, fr.area.top() + 8, 14, 8, kColours[0]);
    p.drawText(QRect(fr.area.right() - 170, fr.area.top() + 3, 165, 16), Qt::AlignLeft, QString("genuine (%1)").arg(genuine.size()));
    p.fillRect(fr.area.right() - 190, fr.area.top() + 24, 14, 8, kColours[1]);
    p.drawText(QRect(fr.area.right() - 170, fr.area.top() + 19, 165, 16), Qt::AlignLeft, QString("impostor (%1)").arg(impostor.size()));
    p.end();
    return Png(image);
}

QByteArray FrameStrip(const std::vector<QByteArray> &frames) {
    const int w = IMAGE_WIDTH / 2, h = IMAGE_HEIGHT / 2, gap = 6;
    const int n = static_cast<int>(frames.size());
    QImage strip(std::max(1, n * (w + gap) - gap), h, QImage::Format_RGB32);
    strip.fill(Qt::white);
    QPainter p(&strip);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int i = 0; i < n; ++i) {
        if (frames[static_cast<std::size_t>(i)].size() != IMAGE_BYTES) continue;
        const QImage frame(reinterpret_cast<const uchar *>(frames[static_cast<std::size_t>(i)].constData()), IMAGE_WIDTH,
                           IMAGE_HEIGHT, IMAGE_WIDTH, QImage::Format_Grayscale8);
        p.drawImage(QRect(i * (w + gap), 0, w, h), frame);
    }
    p.end();
    return Png(strip);
}

}  // namespace check::charts
