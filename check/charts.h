// The report's pictures, drawn with Qt into PNG images.
#pragma once

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

namespace check::charts {

struct Series {
    QString name;
    std::vector<std::pair<double, double>> points;
};

// A line chart; with logX the x axis runs from 1e-4 to 1 in decades.
QByteArray LineChart(const QString &title, const QString &xLabel, const QString &yLabel, const std::vector<Series> &series,
                     bool logX = false);
// Genuine and impostor scores side by side, `bins` bins between their lowest
// and highest finite score (any scale); each as a share of its own pairs, or
// with logCounts as log10(1 + count).
QByteArray Histogram(const QString &title, const std::vector<double> &genuine, const std::vector<double> &impostor, int bins = 40,
                     bool logCounts = false);
// 256 x 360 frames, scaled down side by side.
QByteArray FrameStrip(const std::vector<QByteArray> &frames);

}  // namespace check::charts
