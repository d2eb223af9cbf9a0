// Qt's smooth scaling as the evaluation harness has always resampled images
// of other resolutions (it averages the pixels each new one covers when it
// shrinks): kept for the harness, whose EERs are compared across changes.
#pragma once

#include <QImage>

#include <cstring>

#include "image_files/image_files.h"

namespace evaluation {

inline image_files::GrayImage QtSmoothResample(const image_files::GrayImage &img, int w, int h) {
    const QImage in(img.pixels.data(), img.width, img.height, img.width, QImage::Format_Grayscale8);
    const QImage out = in.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_Grayscale8);
    image_files::GrayImage r;
    r.width = out.width();
    r.height = out.height();
    r.pixels.resize(static_cast<std::size_t>(r.width) * r.height);
    for (int y = 0; y < r.height; ++y) std::memcpy(r.pixels.data() + static_cast<std::size_t>(y) * r.width, out.constScanLine(y), r.width);
    return r;
}

}  // namespace evaluation
