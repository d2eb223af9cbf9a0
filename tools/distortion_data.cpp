// Data for work on distortion-tolerant matching: sets of simulated fingers
// at a chosen strength of skin distortion, and real prints warped by the
// same model (real ridges, a known distortion).
//
//   distortion_data set DIR [--fingers N] [--impressions M] [--strength S] [--seed FIRST] [--condition NAME|natural]
//       N fingers x M pressed impressions (default 10 x 8), written as
//       DIR/FINGER_IMPRESSION.pgm (101_1.pgm ...), the shared sets' layout,
//       256 x 360 at 500 dpi, each placement's distortion drawn at strength S
//       (default 1: as real placements vary; 0: none), in normal condition
//       unless another (or natural proportions) is asked for; and
//       DIR/distortion.csv: each image's drawn distortion.
//   distortion_data warp IN.pgm OUT.pgm [--strength S] [--seed N]
//       IN warped by one distortion drawn at strength S about the centre of
//       its print (OUT has IN's size); the distortion is printed.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "components/library_contract.h"
#include "image_files/image_files.h"
#include "simulated_scanner/conditions.h"
#include "simulated_scanner/device.h"
#include "simulated_scanner/distortion.h"
#include "simulated_scanner/parameters.h"
#include "simulated_scanner/random.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: distortion_data set DIR [--fingers N] [--impressions M] [--strength S] [--seed FIRST] "
                 "[--condition NAME|natural]\n"
                 "       distortion_data warp IN.pgm OUT.pgm [--strength S] [--seed N]\n");
    return 2;
}

bool ParseNumber(const char *text, double lo, double hi, double &value) {
    char *end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(v >= lo && v <= hi)) return false;
    value = v;
    return true;
}

void PrintDistortion(std::FILE *out, const scanner::SkinDistortion &d) {
    std::fprintf(out, "%.3f,%.2f,%.2f,%.1f,%.1f,%.1f", d.rotation * 180.0 / 3.14159265358979, d.shiftX, d.shiftY, d.closeHalfWidth,
                 d.closeHalfHeight, d.transition);
}

int MakeSet(const std::string &dir, int fingers, int impressions, float strength, std::uint64_t first,
            std::optional<scanner::Condition> condition) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "distortion_data: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    const std::string csvPath = dir + "/distortion.csv";
    std::FILE *csv = std::fopen(csvPath.c_str(), "w");
    if (!csv) {
        std::fprintf(stderr, "distortion_data: cannot write %s\n", csvPath.c_str());
        return 1;
    }
    std::fprintf(csv, "file,condition,rotation_deg,shift_x_px,shift_y_px,close_half_width_px,close_half_height_px,transition_px\n");
    image_files::GrayImage image;
    image.width = IMAGE_WIDTH;
    image.height = IMAGE_HEIGHT;
    image.pixels.resize(IMAGE_BYTES);
    bool ok = true;
    for (int f = 0; f < fingers && ok; ++f) {
        scanner::Config config;
        config.seed = first + static_cast<std::uint64_t>(f);
        config.alwaysPressed = true;
        config.condition = condition;
        config.distortionStrength = strength;
        for (int i = 0; i < impressions && ok; ++i) {
            // A second into each placement, as the realism table takes them.
            const long index = i * scanner::kFramesPressed + 25;
            scanner::TheDevice().RenderFrame(config, index, image.pixels.data());
            const std::string name = std::to_string(101 + f) + "_" + std::to_string(i + 1) + ".pgm";
            if (!image_files::WriteGrayImage(dir + "/" + name, image, image_files::Format::Pgm)) {
                std::fprintf(stderr, "distortion_data: cannot write %s/%s\n", dir.c_str(), name.c_str());
                ok = false;
                break;
            }
            const scanner::Placement p = scanner::SequenceFrame(config, index).placement;
            std::fprintf(csv, "%s,%s,", name.c_str(), scanner::ConditionName(p.condition));
            PrintDistortion(csv, p.distortion);
            std::fprintf(csv, "\n");
        }
    }
    ok = std::fclose(csv) == 0 && ok;
    return ok ? 0 : 1;
}

// The print's centre and half-extent: 16 x 16 blocks whose gray levels
// spread (ridges) are the foreground.
bool Foreground(const image_files::GrayImage &img, float &cx, float &cy, float &halfW, float &halfH) {
    constexpr int B = 16;
    double sx = 0, sy = 0, n = 0;
    int x0 = img.width, x1 = -1, y0 = img.height, y1 = -1;
    for (int by = 0; by + B <= img.height; by += B)
        for (int bx = 0; bx + B <= img.width; bx += B) {
            double sum = 0, sum2 = 0;
            for (int y = by; y < by + B; ++y)
                for (int x = bx; x < bx + B; ++x) {
                    const double v = img.pixels[static_cast<std::size_t>(y) * img.width + x];
                    sum += v;
                    sum2 += v * v;
                }
            const double mean = sum / (B * B), var = sum2 / (B * B) - mean * mean;
            if (var < 200.0) continue;
            sx += bx + B / 2.0;
            sy += by + B / 2.0;
            ++n;
            x0 = std::min(x0, bx);
            x1 = std::max(x1, bx + B);
            y0 = std::min(y0, by);
            y1 = std::max(y1, by + B);
        }
    if (n < 4) return false;
    cx = static_cast<float>(sx / n);
    cy = static_cast<float>(sy / n);
    halfW = std::max(16.0f, (x1 - x0) / 2.0f);
    halfH = std::max(16.0f, (y1 - y0) / 2.0f);
    return true;
}

int Warp(const std::string &in, const std::string &out, float strength, std::uint64_t seed) {
    image_files::GrayImage src;
    if (!image_files::ReadGrayImage(in, src)) {
        std::fprintf(stderr, "distortion_data: %s is not a readable 8-bit PGM or BMP\n", in.c_str());
        return 1;
    }
    float cx = 0, cy = 0, halfW = 0, halfH = 0;
    if (!Foreground(src, cx, cy, halfW, halfH)) {
        std::fprintf(stderr, "distortion_data: no print found in %s\n", in.c_str());
        return 1;
    }
    scanner::Random rng(scanner::Mix(seed, 0xD157));
    const scanner::SkinDistortion d = scanner::DrawDistortion(rng, strength, halfW, halfH, 0.5f);
    image_files::GrayImage dst = src;
    const auto at = [&](int x, int y) { return static_cast<float>(src.pixels[static_cast<std::size_t>(y) * src.width + x]); };
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x) {
            float ox = 0, oy = 0;
            scanner::SkinPointOffset(d, x - cx, y - cy, ox, oy);
            const float sx = x + ox, sy = y + oy;
            float v = 255.0f;  // skin from outside the image: bare glass
            if (sx >= 0 && sy >= 0 && sx <= src.width - 1 && sy <= src.height - 1) {
                const int ix = std::min(static_cast<int>(sx), src.width - 2), iy = std::min(static_cast<int>(sy), src.height - 2);
                const float fx = sx - ix, fy = sy - iy;
                const float top = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * fx;
                const float bottom = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * fx;
                v = top + (bottom - top) * fy;
            }
            dst.pixels[static_cast<std::size_t>(y) * src.width + x] = static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f);
        }
    if (!image_files::WriteGrayImage(out, dst, image_files::Format::Pgm)) {
        std::fprintf(stderr, "distortion_data: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("centre_x_px,centre_y_px,rotation_deg,shift_x_px,shift_y_px,close_half_width_px,close_half_height_px,transition_px\n");
    std::printf("%.1f,%.1f,", cx, cy);
    PrintDistortion(stdout, d);
    std::printf("\n");
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) return Usage();
    const std::string mode = argv[1];
    std::vector<std::string> positional;
    double fingers = 10, impressions = 8, strength = 1, seed = 1;
    std::optional<scanner::Condition> condition = scanner::Condition::Normal;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--fingers" && hasValue) {
            if (!ParseNumber(argv[++i], 1, 1000, fingers)) return Usage();
        } else if (a == "--impressions" && hasValue) {
            if (!ParseNumber(argv[++i], 1, 100, impressions)) return Usage();
        } else if (a == "--strength" && hasValue) {
            if (!ParseNumber(argv[++i], 0, 10, strength)) return Usage();
        } else if (a == "--seed" && hasValue) {
            if (!ParseNumber(argv[++i], 0, 1e15, seed)) return Usage();
        } else if (a == "--condition" && hasValue) {
            const std::string name = argv[++i];
            if (name == "natural") condition.reset();
            else if (!(condition = scanner::ParseCondition(name))) return Usage();
        } else if (a.rfind("--", 0) == 0) {
            return Usage();
        } else {
            positional.push_back(a);
        }
    }
    if (mode == "set" && positional.size() == 1)
        return MakeSet(positional[0], static_cast<int>(fingers), static_cast<int>(impressions), static_cast<float>(strength),
                       static_cast<std::uint64_t>(seed), condition);
    if (mode == "warp" && positional.size() == 2)
        return Warp(positional[0], positional[1], static_cast<float>(strength), static_cast<std::uint64_t>(seed));
    return Usage();
}
