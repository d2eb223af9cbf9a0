// wsq: encode, decode and describe WSQ files.
//
//   wsq encode IN OUT.wsq [--bitrate B | --ratio R] [--ppi N] [--size WxH]
//     --bitrate B: the standard bit-allocation model's target (as the
//       reference encoder; files usually come out smaller);
//     --ratio R: a file of about W*H/R bytes (the rate is adjusted until it is).
//   wsq decode IN.wsq OUT [--format pgm|bmp|raw]
//   wsq info IN.wsq
//
// IN / OUT: 8-bit binary PGM, 8-bit gray BMP, or headerless raw with --size.
// Exit codes: 0 done, 1 bad input or output file, 2 bad usage.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fingerprint_algorithm/wsq/wsq.h"
#include "imaging/gray_image.h"
#include "image_files/image_files.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: wsq encode IN OUT.wsq [--bitrate B | --ratio R] [--ppi N] [--size WxH]\n"
                 "       wsq decode IN.wsq OUT [--size-check]\n"
                 "       wsq info IN.wsq\n"
                 "IN/OUT: 8-bit PGM (.pgm), 8-bit gray BMP (.bmp) or raw (.raw, with --size WxH)\n");
    return 2;
}

bool EndsWith(const std::string &s, const char *tail) {
    const std::size_t n = std::strlen(tail);
    return s.size() >= n && std::equal(s.end() - static_cast<long>(n), s.end(), tail, [](char a, char b) { return std::tolower(a) == b; });
}

bool ReadFile(const std::string &path, std::vector<std::uint8_t> &data) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    data.assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

bool WriteFile(const std::string &path, const std::uint8_t *data, std::size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(data), static_cast<long>(size));
    return static_cast<bool>(out);
}

// A WSQ file's bytes; says so when it cannot be read.
bool ReadWsqInput(const std::string &path, std::vector<std::uint8_t> &data) {
    if (ReadFile(path, data)) return true;
    std::fprintf(stderr, "wsq: cannot read %s\n", path.c_str());
    return false;
}

// 8-bit gray images in; message on failure.
bool ReadGray(const std::string &path, int rawW, int rawH, int &w, int &h, std::vector<std::uint8_t> &px, std::string &why) {
    std::vector<std::uint8_t> d;
    if (!ReadFile(path, d)) {
        why = "cannot read " + path;
        return false;
    }
    if (EndsWith(path, ".raw")) {
        if (rawW <= 0 || rawH <= 0) {
            why = "raw input needs --size WxH";
            return false;
        }
        if (d.size() != static_cast<std::size_t>(rawW) * rawH) {
            why = path + ": " + std::to_string(d.size()) + " bytes, expected " + std::to_string(rawW * rawH);
            return false;
        }
        w = rawW;
        h = rawH;
        px = std::move(d);
        return true;
    }
    image_files::GrayImage image;
    if (image_files::ReadGrayImage(path, image)) {
        w = image.width;
        h = image.height;
        px = std::move(image.pixels);
        return true;
    }
    why = path + ": not an 8-bit binary PGM, an uncompressed 8-bit BMP or a .raw file";
    return false;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) return Usage();
    const std::string command = argv[1];
    double bitrate = 0.75, ratio = 0;
    int ppi = 500, rawW = 0, rawH = 0;
    std::vector<std::string> files;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--bitrate" && i + 1 < argc) bitrate = std::atof(argv[++i]);
        else if (a == "--ratio" && i + 1 < argc) ratio = std::atof(argv[++i]);
        else if (a == "--ppi" && i + 1 < argc) ppi = std::atoi(argv[++i]);
        else if (a == "--size" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &rawW, &rawH) != 2) return Usage();
        } else if (a.rfind("--", 0) == 0) return Usage();
        else files.push_back(a);
    }
    if (ratio > 0) bitrate = 8.0 / ratio;

    if (command == "info" && files.size() == 1) {
        std::vector<std::uint8_t> d;
        if (!ReadWsqInput(files[0], d)) return 1;
        wsq::Info info;
        const wsq::Status s = wsq::ReadInfo(d.data(), d.size(), info);
        if (s != wsq::Status::Ok) {
            std::fprintf(stderr, "wsq: %s: %s\n", files[0].c_str(), wsq::StatusText(s));
            return 1;
        }
        std::printf("%s: WSQ %d x %d, %zu bytes, %.3f bits/pixel (ratio %.1f), ppi %d, filters %d/%d",
                    files[0].c_str(), info.width, info.height, d.size(), d.size() * 8.0 / (info.width * double(info.height)),
                    info.width * double(info.height) / d.size(), info.ppi, info.filterLow, info.filterHigh);
        if (info.bitrate > 0) std::printf(", target %.2f bits/pixel", info.bitrate);
        std::printf("\n");
        return 0;
    }
    if (command == "encode" && files.size() == 2) {
        int w = 0, h = 0;
        std::vector<std::uint8_t> px;
        std::string why;
        if (!ReadGray(files[0], rawW, rawH, w, h, px, why)) {
            std::fprintf(stderr, "wsq: %s\n", why.c_str());
            return 1;
        }
        if (bitrate <= 0 || bitrate > 8) {
            std::fprintf(stderr, "wsq: the bit rate must be above 0 and at most 8\n");
            return 2;
        }
        std::vector<std::uint8_t> out;
        const bool encoded = ratio > 0 ? wsq::EncodeToRate(px.data(), w, h, bitrate, static_cast<std::size_t>(w) * h, ppi, out)
                                       : wsq::Encode(px.data(), w, h, bitrate, ppi, out);
        if (!encoded) {
            std::fprintf(stderr, "wsq: cannot encode a %d x %d image (both sides %d..%d pixels)\n", w, h, wsq::kMinSide, wsq::kMaxSide);
            return 1;
        }
        if (!WriteFile(files[1], out.data(), out.size())) {
            std::fprintf(stderr, "wsq: cannot write %s\n", files[1].c_str());
            return 1;
        }
        std::printf("%s: %d x %d -> %zu bytes, %.3f bits/pixel\n", files[1].c_str(), w, h, out.size(), out.size() * 8.0 / (double(w) * h));
        return 0;
    }
    if (command == "decode" && files.size() == 2) {
        std::vector<std::uint8_t> d;
        if (!ReadWsqInput(files[0], d)) return 1;
        wsq::Image img;
        const wsq::Status s = wsq::Decode(d.data(), d.size(), img);
        if (s != wsq::Status::Ok) {
            std::fprintf(stderr, "wsq: %s: %s\n", files[0].c_str(), wsq::StatusText(s));
            return 1;
        }
        bool ok;
        if (EndsWith(files[1], ".bmp")) {
            ok = imaging::WriteGrayBmp(files[1], img.pixels.data(), img.width, img.height) == 0;
            if (!ok) std::fprintf(stderr, "wsq: cannot write %s (BMP output holds at most 640000 pixel bytes)\n", files[1].c_str());
        } else if (EndsWith(files[1], ".raw")) {
            ok = WriteFile(files[1], img.pixels.data(), img.pixels.size());
        } else {
            std::string header = "P5\n" + std::to_string(img.width) + " " + std::to_string(img.height) + "\n255\n";
            std::vector<std::uint8_t> file(header.begin(), header.end());
            file.insert(file.end(), img.pixels.begin(), img.pixels.end());
            ok = WriteFile(files[1], file.data(), file.size());
        }
        if (!ok) return 1;
        std::printf("%s: %d x %d\n", files[1].c_str(), img.width, img.height);
        return 0;
    }
    return Usage();
}
