#include <cstdio>
#include <cstring>
#include <memory>

#include "imaging/gray_image.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace imaging {
namespace {

void Put16(std::uint8_t *p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t *p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

int WriteGrayBmp(std::string path, const std::uint8_t *pixels, int width, int height) {
    if (pixels == nullptr || width < 1 || height < 1) return 1;
    const long long stride = ((static_cast<long long>(width) + 3) / 4) * 4;
    if (stride * height > kBmpScratchBytes) return 1;
    const auto imageSize = static_cast<std::uint32_t>(stride * height);

    std::unique_ptr<std::uint8_t[]> scratch(new (std::nothrow) std::uint8_t[kBmpScratchBytes]);
    if (!scratch) return 1;

    std::uint8_t fileHeader[14] = {};
    fileHeader[0] = 'B';
    fileHeader[1] = 'M';
    Put32(fileHeader + 2, imageSize + 1078);
    Put32(fileHeader + 10, 1078);

    std::uint8_t infoHeader[40] = {};
    Put32(infoHeader + 0, 40);
    Put32(infoHeader + 4, static_cast<std::uint32_t>(stride));
    Put32(infoHeader + 8, static_cast<std::uint32_t>(height));
    Put16(infoHeader + 12, 1);
    Put16(infoHeader + 14, 8);
    Put32(infoHeader + 20, imageSize);
    Put32(infoHeader + 32, 256);

    std::uint8_t palette[1024];
    for (int i = 0; i < 256; ++i) {
        palette[4 * i + 0] = palette[4 * i + 1] = palette[4 * i + 2] = static_cast<std::uint8_t>(i);
        palette[4 * i + 3] = 0;
    }

    for (int r = 0; r < height; ++r) {
        std::uint8_t *row = scratch.get() + (height - 1 - r) * stride;
        std::memcpy(row, pixels + static_cast<long long>(r) * width, static_cast<std::size_t>(width));
        std::memset(row + width, 0xFF, static_cast<std::size_t>(stride - width));
    }

    // Written beside the target, then renamed over it: the old file stays
    // whole until the new one is complete.
    const std::string temporary = path + ".partial";
    std::FILE *f = std::fopen(temporary.c_str(), "wb");
    if (f == nullptr) return 1;
    bool ok = std::fwrite(fileHeader, sizeof fileHeader, 1, f) == 1 &&
              std::fwrite(infoHeader, sizeof infoHeader, 1, f) == 1 &&
              std::fwrite(palette, sizeof palette, 1, f) == 1 &&
              std::fwrite(scratch.get(), imageSize, 1, f) == 1;
    ok = (std::fflush(f) == 0) && ok;
#if !defined(_WIN32)
    ok = ok && ::fsync(::fileno(f)) == 0;
#endif
    ok = (std::fclose(f) == 0) && ok;
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return 1;
    }
    return 0;
}

}  // namespace imaging
