// wsq: encode, decode and describe WSQ files.
//
//   wsq encode IN OUT.wsq [--bitrate B | --ratio R] [--ppi N] [--size WxH]
//     IN: 8-bit binary PGM or 8-bit gray BMP (told apart by their contents),
//       or headerless raw rows when its name ends in .raw (then --size WxH,
//       and only then);
//     OUT must end in .wsq;
//     --bitrate B (0 < B <= 8, default 0.75): the standard bit-allocation
//       model's target, as the reference encoder takes it; files usually
//       come out smaller;
//     --ratio R (R >= 1): a file of about W*H/R bytes (the model's rate is
//       adjusted until it is); not together with --bitrate;
//     --ppi N (1..65535, default 500): the resolution the file records.
//   wsq decode IN.wsq OUT
//     OUT's extension chooses its format: .pgm (binary PGM), .bmp (8-bit
//     gray BMP) or .raw (headerless rows); any other name is refused.
//   wsq info IN.wsq
//     Size, resolution, file size, bits per pixel and compression ratio,
//     filter lengths, and the bit rate the encoder was asked for where the
//     file records one (NISTCOM WSQ_BITRATE). The whole file is decoded
//     first: a damaged or truncated one is reported as such, not described.
//   wsq --help | --version (anywhere on the line)
//
// Exit codes: 0 done, 1 an input that cannot be read or decoded or an output
// that cannot be written, 2 bad usage (unknown command or option, an option
// value out of range or not a number, an unsupported file name).
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fingerprint_algorithm/wsq/wsq.h"
#include "image_files/image_files.h"

namespace {

const char kUsage[] =
    "usage: wsq encode IN OUT.wsq [--bitrate B | --ratio R] [--ppi N] [--size WxH]\n"
    "       wsq decode IN.wsq OUT.pgm|OUT.bmp|OUT.raw\n"
    "       wsq info IN.wsq\n"
    "       wsq --help | --version\n"
    "IN (encode): 8-bit binary PGM, 8-bit gray BMP, or headerless raw (.raw, needs --size WxH)\n"
    "--bitrate B: 0 < B <= 8 bits per pixel (default 0.75); --ratio R: R >= 1, a file of about W*H/R bytes\n"
    "--ppi N: 1..65535 (default 500)\n";

int Usage(const std::string &why = {}) {
    if (!why.empty()) std::fprintf(stderr, "wsq: %s\n", why.c_str());
    std::fputs(kUsage, stderr);
    return 2;
}

// Reads a whole input file; when it cannot, says why (the system's reason).
bool ReadInput(const std::string &path, std::vector<std::uint8_t> &data) {
    errno = 0;
    if (image_files::ReadFile(path, data)) return true;
    const int why = errno;
    if (why != 0) std::fprintf(stderr, "wsq: cannot read %s: %s\n", path.c_str(), std::strerror(why));
    else std::fprintf(stderr, "wsq: cannot read %s\n", path.c_str());
    return false;
}

int CannotWrite(const std::string &path, int why) {
    if (why != 0) std::fprintf(stderr, "wsq: cannot write %s: %s\n", path.c_str(), std::strerror(why));
    else std::fprintf(stderr, "wsq: cannot write %s\n", path.c_str());
    return 1;
}

int Damaged(const std::string &path, wsq::Status s) {
    std::fprintf(stderr, "wsq: %s: damaged or not a WSQ file: %s\n", path.c_str(), wsq::StatusText(s));
    return 1;
}

bool EndsWith(const std::string &s, const char *tail) {
    const std::size_t n = std::strlen(tail);
    if (s.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != tail[i]) return false;
    return true;
}

// The whole text must be a finite number.
bool ParseNumber(const char *text, double &v) {
    if (*text == '\0') return false;
    char *end = nullptr;
    errno = 0;
    v = std::strtod(text, &end);
    return *end == '\0' && errno == 0 && std::isfinite(v);
}

// The whole text must be a decimal integer in [lo, hi].
bool ParseInt(const char *text, long lo, long hi, long &v) {
    if (*text < '0' || *text > '9') return false;
    char *end = nullptr;
    errno = 0;
    v = std::strtol(text, &end, 10);
    return *end == '\0' && errno == 0 && v >= lo && v <= hi;
}

bool ParseSize(const std::string &text, int &w, int &h) {
    const auto x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    long a, b;
    if (!ParseInt(text.substr(0, x).c_str(), 1, 65535, a) || !ParseInt(text.substr(x + 1).c_str(), 1, 65535, b)) return false;
    w = static_cast<int>(a);
    h = static_cast<int>(b);
    return true;
}

bool WriteFile(const std::string &path, const std::vector<std::uint8_t> &data) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool written = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && written;
}

struct Options {
    bool haveBitrate = false, haveRatio = false, havePpi = false, haveSize = false;
    double bitrate = 0.75, ratio = 0;
    int ppi = 500, rawW = 0, rawH = 0;
    std::vector<std::string> files;
};

// Reads the arguments after the command; on bad usage says why and
// returns false.
bool ParseOptions(int argc, char **argv, Options &o, std::string &why) {
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--", 0) != 0) {
            o.files.push_back(a);
            continue;
        }
        if (a != "--bitrate" && a != "--ratio" && a != "--ppi" && a != "--size") {
            why = "unknown option " + a;
            return false;
        }
        if (i + 1 >= argc) {
            why = a + " needs a value";
            return false;
        }
        const char *value = argv[++i];
        if (a == "--bitrate") {
            if (o.haveBitrate || !ParseNumber(value, o.bitrate) || o.bitrate <= 0 || o.bitrate > 8) {
                why = o.haveBitrate ? "--bitrate given twice" : std::string("--bitrate must be a number above 0 and at most 8, not '") + value + "'";
                return false;
            }
            o.haveBitrate = true;
        } else if (a == "--ratio") {
            if (o.haveRatio || !ParseNumber(value, o.ratio) || o.ratio < 1) {
                why = o.haveRatio ? "--ratio given twice" : std::string("--ratio must be a number of at least 1, not '") + value + "'";
                return false;
            }
            o.haveRatio = true;
        } else if (a == "--ppi") {
            long v;
            if (o.havePpi || !ParseInt(value, 1, 65535, v)) {
                why = o.havePpi ? "--ppi given twice" : std::string("--ppi must be a whole number from 1 to 65535, not '") + value + "'";
                return false;
            }
            o.ppi = static_cast<int>(v);
            o.havePpi = true;
        } else {
            if (o.haveSize || !ParseSize(value, o.rawW, o.rawH)) {
                why = o.haveSize ? "--size given twice" : std::string("--size must be WxH, each side 1..65535, not '") + value + "'";
                return false;
            }
            o.haveSize = true;
        }
    }
    return true;
}

int Info(const Options &o) {
    if (o.haveBitrate || o.haveRatio || o.havePpi || o.haveSize) return Usage("info takes no options");
    if (o.files.size() != 1) return Usage();
    std::vector<std::uint8_t> d;
    if (!ReadInput(o.files[0], d)) return 1;
    wsq::Info info;
    wsq::Status s = wsq::ReadInfo(d.data(), d.size(), info);
    // The headers alone say nothing of the data after them: a file cut short
    // or damaged there is decoded to be found out.
    wsq::Image decoded;
    if (s == wsq::Status::Ok) s = wsq::Decode(d.data(), d.size(), decoded);
    if (s != wsq::Status::Ok) return Damaged(o.files[0], s);
    const double pixels = static_cast<double>(info.width) * info.height;
    std::printf("%s: WSQ %d x %d", o.files[0].c_str(), info.width, info.height);
    if (info.ppi > 0) std::printf(", %d ppi", info.ppi);
    else std::printf(", resolution not recorded");
    std::printf(", %zu bytes, %.3f bits/pixel, compression ratio %.1f:1, filters %d/%d taps", d.size(),
                static_cast<double>(d.size()) * 8.0 / pixels, pixels / static_cast<double>(d.size()), info.filterLow, info.filterHigh);
    if (info.bitrate > 0) std::printf(", encoder asked for %.2f bits/pixel", info.bitrate);
    std::printf("\n");
    return 0;
}

int Encode(const Options &o) {
    if (o.files.size() != 2) return Usage();
    if (o.haveBitrate && o.haveRatio) return Usage("give --bitrate or --ratio, not both");
    const std::string &in = o.files[0], &out = o.files[1];
    if (!EndsWith(out, ".wsq")) return Usage("the output of encode is a WSQ file: its name must end in .wsq");
    const bool raw = EndsWith(in, ".raw");
    if (raw && !o.haveSize) return Usage("raw input needs --size WxH");
    if (!raw && o.haveSize) return Usage("--size is for .raw input only (PGM and BMP files give their own size)");

    std::vector<std::uint8_t> d;
    if (!ReadInput(in, d)) return 1;
    image_files::GrayImage image;
    if (raw) {
        const std::size_t expected = static_cast<std::size_t>(o.rawW) * static_cast<std::size_t>(o.rawH);
        if (d.size() != expected) {
            std::fprintf(stderr, "wsq: %s: %zu bytes, but --size %dx%d needs %zu\n", in.c_str(), d.size(), o.rawW, o.rawH, expected);
            return 1;
        }
        image.width = o.rawW;
        image.height = o.rawH;
        image.pixels = std::move(d);
    } else if (!image_files::ParseGrayImage(std::move(d), image)) {
        std::fprintf(stderr, "wsq: %s: not an 8-bit binary PGM or an uncompressed 8-bit BMP (raw rows need a .raw name)\n", in.c_str());
        return 1;
    }
    const int w = image.width, h = image.height;
    std::vector<std::uint8_t> wsqFile;
    const bool encoded =
        o.haveRatio ? wsq::EncodeToRate(image.pixels.data(), w, h, 8.0 / o.ratio, static_cast<std::size_t>(w) * h, o.ppi, wsqFile)
                    : wsq::Encode(image.pixels.data(), w, h, o.bitrate, o.ppi, wsqFile);
    if (!encoded) {
        std::fprintf(stderr, "wsq: cannot encode a %d x %d image (both sides %d..%d pixels)\n", w, h, wsq::kMinSide, wsq::kMaxSide);
        return 1;
    }
    errno = 0;
    if (!WriteFile(out, wsqFile)) return CannotWrite(out, errno);
    const double pixels = static_cast<double>(w) * h;
    std::printf("%s: %d x %d -> %zu bytes, %.3f bits/pixel, compression ratio %.1f:1\n", out.c_str(), w, h, wsqFile.size(),
                static_cast<double>(wsqFile.size()) * 8.0 / pixels, pixels / static_cast<double>(wsqFile.size()));
    return 0;
}

int Decode(const Options &o) {
    if (o.haveBitrate || o.haveRatio || o.havePpi || o.haveSize) return Usage("decode takes no options");
    if (o.files.size() != 2) return Usage();
    const std::string &in = o.files[0], &out = o.files[1];
    image_files::Format format;
    if (EndsWith(out, ".pgm")) format = image_files::Format::Pgm;
    else if (EndsWith(out, ".bmp")) format = image_files::Format::Bmp;
    else if (EndsWith(out, ".raw")) format = image_files::Format::Raw;
    else return Usage("decode writes .pgm, .bmp or .raw; the output name says which: " + out);

    std::vector<std::uint8_t> d;
    if (!ReadInput(in, d)) return 1;
    wsq::Image img;
    const wsq::Status s = wsq::Decode(d.data(), d.size(), img);
    if (s != wsq::Status::Ok) return Damaged(in, s);
    image_files::GrayImage image;
    image.width = img.width;
    image.height = img.height;
    image.pixels = std::move(img.pixels);
    errno = 0;
    if (!image_files::WriteGrayImage(out, image, format)) return CannotWrite(out, errno);
    std::printf("%s: %d x %d\n", out.c_str(), image.width, image.height);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) return Usage();
    // Asking for help or the version is answered wherever it stands, even
    // next to a mistake.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--version") {
            std::printf("wsq %s\n", PYRANA_VERSION);
            return 0;
        }
    }
    const std::string command = argv[1];
    if (command != "encode" && command != "decode" && command != "info") return Usage("unknown command " + command);
    Options o;
    std::string why;
    if (!ParseOptions(argc, argv, o, why)) return Usage(why);
    if (command == "info") return Info(o);
    if (command == "encode") return Encode(o);
    return Decode(o);
}
