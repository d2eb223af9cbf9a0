#include "fprint_scanner/frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "components/library_contract.h"
#include "image_files/image_files.h"

namespace fprint {

namespace {

constexpr double kFrameDpi = 500.0;

// Drivers whose images are known not to be at libfprint's nominal 500 dpi.
// Every other driver's images are taken as 500 dpi, which is what libfprint
// itself assumes for minutiae detection (fp_image_get_ppmm reports nothing
// better: 0 for most drivers). Add a driver here only with its source.
struct DriverResolution {
    const char *driver;
    double dpi;
};
constexpr DriverResolution kDriverResolutions[] = {
    // DigitalPersona U.are.U 4000/4000B/4500: a 512 dpi optical sensor,
    // images handed out unscaled (384 x 290).
    {"uru4000", 512.0},
};

// Nothing a reader sends is larger than this; anything larger is refused
// rather than allocated.
constexpr long kMaxSourcePixels = 16L * 1024 * 1024;

// Resamples to factor x the size along both axes: each output pixel is the
// area-weighted mean of the source pixels under it when shrinking, a
// bilinear blend when growing.
image_files::GrayImage Rescale(const std::uint8_t *pixels, int width, int height, double factor) {
    image_files::GrayImage out;
    out.width = std::max(1, static_cast<int>(std::lround(width * factor)));
    out.height = std::max(1, static_cast<int>(std::lround(height * factor)));
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
    const double sx = static_cast<double>(width) / out.width, sy = static_cast<double>(height) / out.height;
    if (factor < 1.0) {
        // Separable box filter: rows first into a float buffer, then columns.
        std::vector<float> rows(static_cast<std::size_t>(out.width) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < out.width; ++x) {
                const double x0 = x * sx, x1 = x0 + sx;
                double sum = 0;
                for (int i = static_cast<int>(x0); i < width && i < x1; ++i)
                    sum += pixels[static_cast<std::size_t>(y) * width + i] * (std::min<double>(i + 1, x1) - std::max<double>(i, x0));
                rows[static_cast<std::size_t>(y) * out.width + x] = static_cast<float>(sum / sx);
            }
        for (int y = 0; y < out.height; ++y) {
            const double y0 = y * sy, y1 = y0 + sy;
            for (int x = 0; x < out.width; ++x) {
                double sum = 0;
                for (int j = static_cast<int>(y0); j < height && j < y1; ++j)
                    sum += rows[static_cast<std::size_t>(j) * out.width + x] * (std::min<double>(j + 1, y1) - std::max<double>(j, y0));
                out.pixels[static_cast<std::size_t>(y) * out.width + x] =
                    static_cast<std::uint8_t>(std::clamp(std::lround(sum / sy), 0L, 255L));
            }
        }
        return out;
    }
    for (int y = 0; y < out.height; ++y) {
        const double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, height - 1.0);
        const int y0 = static_cast<int>(fy), y1 = std::min(y0 + 1, height - 1);
        const double wy = fy - y0;
        for (int x = 0; x < out.width; ++x) {
            const double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, width - 1.0);
            const int x0 = static_cast<int>(fx), x1 = std::min(x0 + 1, width - 1);
            const double wx = fx - x0;
            const auto at = [&](int xx, int yy) { return static_cast<double>(pixels[static_cast<std::size_t>(yy) * width + xx]); };
            const double v = (1 - wy) * ((1 - wx) * at(x0, y0) + wx * at(x1, y0)) + wy * ((1 - wx) * at(x0, y1) + wx * at(x1, y1));
            out.pixels[static_cast<std::size_t>(y) * out.width + x] = static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
        }
    }
    return out;
}

}  // namespace

double DriverDpi(const std::string &driver) {
    for (const DriverResolution &r : kDriverResolutions)
        if (driver == r.driver) return r.dpi;
    return kFrameDpi;
}

bool MakeFrame(const std::uint8_t *pixels, int width, int height, double dpi, std::uint8_t *frame) {
    if (pixels == nullptr || width <= 0 || height <= 0 || static_cast<long>(width) * height > kMaxSourcePixels ||
        !(dpi >= 100.0 && dpi <= 5000.0)) {
        std::memset(frame, 255, IMAGE_BYTES);
        return false;
    }
    image_files::GrayImage image;
    if (std::fabs(dpi - kFrameDpi) < 0.5) {
        if (width == IMAGE_WIDTH && height == IMAGE_HEIGHT) {
            std::memcpy(frame, pixels, IMAGE_BYTES);
            return true;
        }
        image.width = width;
        image.height = height;
        image.pixels.assign(pixels, pixels + static_cast<std::size_t>(width) * height);
    } else {
        image = Rescale(pixels, width, height, kFrameDpi / dpi);
    }
    const std::vector<std::uint8_t> fitted = image_files::FitToSensor(image);
    std::memcpy(frame, fitted.data(), IMAGE_BYTES);
    return true;
}

}  // namespace fprint
