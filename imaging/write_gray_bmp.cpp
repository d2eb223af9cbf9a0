#include <cstdio>
#include <cstring>
#include <memory>

#include "imaging/gray_image.h"
#include "platform/file.h"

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

    platform::FileReplacement file;
    if (!file.Open(path)) return 1;
    const bool written = file.Write(fileHeader, sizeof fileHeader) && file.Write(infoHeader, sizeof infoHeader) &&
                         file.Write(palette, sizeof palette) && file.Write(scratch.get(), imageSize);
    return written && file.Commit() ? 0 : 1;
}

}  // namespace imaging
