// Material several checks share: finger images that do not come from the
// library under test, and a WSQ file's length from its markers.
#include <cstdio>
#include <cstring>

#include "check/checks.h"
#include "image_files/image_files.h"
#include "simulated_scanner/device.h"
#include "simulated_scanner/parameters.h"

namespace check::material {

namespace {
std::string materialFile;
}

void UseMaterialFile(const std::string &file) { materialFile = file; }

std::vector<std::vector<std::uint8_t>> FingerImages(int fingers, int impressions) {
    std::vector<std::vector<std::uint8_t>> images;
    // Rendered once by the parent: a new finger takes the simulation a while,
    // and every check would otherwise render the same ones again.
    if (!materialFile.empty() && fingers <= kMaterialFingers && impressions <= kMaterialImpressions) {
        std::vector<std::uint8_t> all;
        if (image_files::ReadFile(materialFile, all) &&
            all.size() == static_cast<std::size_t>(kMaterialFingers * kMaterialImpressions) * IMAGE_BYTES) {
            for (int f = 0; f < fingers; ++f)
                for (int i = 0; i < impressions; ++i) {
                    const auto at = all.begin() + static_cast<long>((f * kMaterialImpressions + i) * IMAGE_BYTES);
                    images.emplace_back(at, at + IMAGE_BYTES);
                }
            return images;
        }
    }
    for (int f = 0; f < fingers; ++f) {
        scanner::Config config;
        config.seed = 7100 + static_cast<std::uint64_t>(f);
        config.alwaysPressed = true;
        for (int i = 0; i < impressions; ++i) {
            std::vector<std::uint8_t> image(IMAGE_BYTES);
            scanner::TheDevice().RenderFrame(config, i * scanner::kFramesPressed + 20 + 7 * i, image.data());
            images.push_back(std::move(image));
        }
    }
    return images;
}

std::size_t WsqLength(const std::uint8_t *d, std::size_t cap) {
    // SOI, then marker segments (each with a 16-bit length) and entropy-coded
    // data, in which a 0xFF is followed by a stuffed 0x00 or is a marker.
    if (cap < 2 || d[0] != 0xFF || d[1] != 0xA0) return 0;
    std::size_t at = 2;
    while (at + 1 < cap) {
        if (d[at] != 0xFF) {
            ++at;  // entropy-coded data
            continue;
        }
        const std::uint8_t m = d[at + 1];
        if (m == 0x00 || (m >= 0xB0 && m <= 0xB7) || m == 0xFF) {  // stuffing, restart, fill
            at += 2;
            continue;
        }
        if (m == 0xA1) return at + 2;  // end of image
        if (m < 0xA2 || m > 0xA8) return 0;
        if (at + 3 >= cap) return 0;
        const std::size_t length = (static_cast<std::size_t>(d[at + 2]) << 8) | d[at + 3];
        if (length < 2) return 0;
        at += 2 + length;
    }
    return 0;
}

std::string Hex(const std::uint8_t *data, std::size_t n) {
    std::string s;
    char b[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, i ? " %02x" : "%02x", data[i]);
        s += b;
    }
    return s;
}

namespace {
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string Base64(const std::uint8_t *d, std::size_t n) {
    std::string out;
    out.reserve((n + 2) / 3 * 4);
    for (std::size_t i = 0; i < n; i += 3) {
        const std::uint32_t v = (static_cast<std::uint32_t>(d[i]) << 16) | (i + 1 < n ? d[i + 1] << 8 : 0) | (i + 2 < n ? d[i + 2] : 0);
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += i + 1 < n ? kBase64[(v >> 6) & 63] : '=';
        out += i + 2 < n ? kBase64[v & 63] : '=';
    }
    return out;
}

std::vector<std::uint8_t> FromBase64(const std::string &text) {
    std::vector<std::uint8_t> out;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char ch : text) {
        const char *at = ch ? std::strchr(kBase64, ch) : nullptr;
        if (at == nullptr) continue;  // padding, line breaks
        bits = (bits << 6) | static_cast<std::uint32_t>(at - kBase64);
        if ((count += 6) >= 8) {
            count -= 8;
            out.push_back(static_cast<std::uint8_t>(bits >> count));
        }
    }
    return out;
}

}  // namespace check::material
