// The report's pictures: inline SVG (check/svg_charts.h), sharp at any zoom
// and in print, drawn without an image library or a display.
#include "check/charts.h"

#include "check/svg_charts.h"
#include "components/library_contract.h"

namespace check::charts {
namespace {

std::vector<svg::Series> ToSvg(const std::vector<Series> &series) {
    std::vector<svg::Series> out;
    for (const Series &s : series) out.push_back({s.name.toStdString(), s.points});
    return out;
}

}  // namespace

QByteArray LineChart(const QString &title, const QString &xLabel, const QString &yLabel, const std::vector<Series> &series,
                     bool logX) {
    // A DET curve's rates are on decades both ways.
    return QByteArray::fromStdString(
        svg::LineChart(title.toStdString(), {xLabel.toStdString(), logX}, {yLabel.toStdString(), logX}, ToSvg(series)));
}

QByteArray Histogram(const QString &title, const std::vector<double> &genuine, const std::vector<double> &impostor, int bins,
                     bool logCounts) {
    return QByteArray::fromStdString(svg::Histogram(title.toStdString(), genuine, impostor, bins, logCounts));
}

// The report's callers that ask for no log counts.
QByteArray Histogram(const QString &title, const std::vector<double> &genuine, const std::vector<double> &impostor, int bins) {
    return Histogram(title, genuine, impostor, bins, false);
}

QByteArray FrameStrip(const std::vector<QByteArray> &frames) {
    std::vector<std::vector<std::uint8_t>> images;
    for (const QByteArray &f : frames) images.emplace_back(f.begin(), f.end());
    return QByteArray::fromStdString(svg::FrameStrip(images, IMAGE_WIDTH, IMAGE_HEIGHT));
}

}  // namespace check::charts
