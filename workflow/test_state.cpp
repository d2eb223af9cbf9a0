#include "workflow/test_state.h"

#include <cstring>

namespace workflow {

TestState testState{};

void TestState::Reset() {
    std::memset(shotImage, 0, sizeof shotImage);
    std::memset(previewImage, 0, sizeof previewImage);
    std::memset(decompressedImage, 0, sizeof decompressedImage);
    std::memset(compressedData, 0, sizeof compressedData);
    std::memset(feature, 0, sizeof feature);
    std::memset(shotQuality, 0, sizeof shotQuality);
    match12 = match13 = match23 = averageMatch = compressionMatch = 0.0f;
    bestShot = bestQuality = shotCount = initialised = 0;
    stopRequest.store(0);
    mainDialog = nullptr;
    released = false;
    for (ShownResult &shown : shownResult) shown = ShownResult{};
}

void SetOpeningTexts(FormTexts &form) {
    form.imageQualityLimit = "55";
    form.matchQualityLimit = "0.97";
    form.compressionQualityLimit = "0.68";
    form.status = "欢迎使用二代证指纹测试程序!";
}

}  // namespace workflow
