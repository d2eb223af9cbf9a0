#include <cstring>

#include "imaging/gray_image.h"

namespace imaging {

void ShowGrayImage(platform::Window *window, const std::uint8_t *pixels, int width, int height, int fit) {
    if (window == nullptr || pixels == nullptr || width < 1 || height < 1) return;
    const long long stride = ((static_cast<long long>(width) + 3) / 4) * 4;
    if (stride * height > kDisplayScratchBytes) return;

    const platform::Rect client = window->GetClientRect();

    platform::BitmapInfo256 info{};
    info.bmiHeader.biSize = sizeof(platform::BitmapInfoHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 8;
    info.bmiHeader.biCompression = BI_RGB;
    info.bmiHeader.biSizeImage = static_cast<std::uint32_t>(stride * height);
    info.bmiHeader.biClrUsed = 256;
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        info.bmiColors[i] = platform::RgbQuad{v, v, v, 0};
    }

    window->SetStretchBltMode(HALFTONE);

    // The padding bytes at the end of each block row lie beyond the width in
    // the header and are never read, so they are left as they are.
    alignas(16) std::uint8_t scratch[kDisplayScratchBytes];
    for (int r = 0; r < height; ++r)
        std::memcpy(scratch + (height - 1 - r) * stride, pixels + static_cast<long long>(r) * width,
                    static_cast<std::size_t>(width));

    const int destWidth = fit ? client.Width() : width;
    const int destHeight = fit ? client.Height() : height;
    window->StretchDIBits(0, 0, destWidth, destHeight, 0, 0, width, height, scratch, info);
}

}  // namespace imaging
