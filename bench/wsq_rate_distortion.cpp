// Rate-distortion table for 256 x 360 images: our simulated fingers and
// centre crops of the reference originals, at ratios 5, 10 and 15.
// Prints a Markdown table.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "components/library_contract.h"
#include "fingerprint_algorithm/wsq/wsq.h"
#include "simulated_scanner/device.h"
#include "simulated_scanner/parameters.h"

namespace fs = std::filesystem;

int main(int argc, char **argv) {
    const fs::path reference = argc > 1 ? fs::path(argv[1]) : fs::path(PYRANA_SHARED_DATA) / "wsq-reference";
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> images;
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
        images.emplace_back("simulated finger " + std::to_string(seed), scanner::PressedImpression(seed, 0));
    }
    std::ifstream sizes(reference / "sizes.txt");
    std::string line;
    int taken = 0;
    while (std::getline(sizes, line) && taken < 6) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        std::string name;
        int w, h;
        in >> name >> w >> h;
        if (w < IMAGE_WIDTH || h < IMAGE_HEIGHT) continue;
        std::ifstream f(reference / "original" / (name + ".raw"), std::ios::binary);
        const std::vector<std::uint8_t> raw((std::istreambuf_iterator<char>(f)), {});
        if (raw.size() != static_cast<std::size_t>(w) * h) continue;
        std::vector<std::uint8_t> crop(IMAGE_BYTES);
        const int ox = (w - IMAGE_WIDTH) / 2, oy = (h - IMAGE_HEIGHT) / 2;
        for (int y = 0; y < IMAGE_HEIGHT; ++y)
            std::copy_n(&raw[static_cast<std::size_t>(y + oy) * w + ox], IMAGE_WIDTH, &crop[y * IMAGE_WIDTH]);
        images.emplace_back("reference " + name + " (centre crop)", crop);
        ++taken;
    }
    std::printf("| image | ratio | bytes | bits/pixel | PSNR (dB) |\n|---|---|---|---|---|\n");
    for (const auto &[name, img] : images)
        for (int ratio : {5, 10, 15}) {
            std::vector<std::uint8_t> out;
            if (!wsq::EncodeToRate(img.data(), IMAGE_WIDTH, IMAGE_HEIGHT, 8.0 / ratio, COMPRESSED_BYTES, 500, out)) continue;
            wsq::Image back;
            wsq::Decode(out.data(), out.size(), back);
            double se = 0;
            for (int i = 0; i < IMAGE_BYTES; ++i) se += (back.pixels[i] - img[i]) * (back.pixels[i] - img[i]);
            const double psnr = 10 * std::log10(255.0 * 255 / (se / static_cast<double>(IMAGE_BYTES)));
            std::printf("| %s | %d | %zu | %.3f | %.2f |\n", name.c_str(), ratio, out.size(), out.size() * 8.0 / static_cast<double>(IMAGE_BYTES), psnr);
        }
    return 0;
}
