#include <cstdio>
#include <cstring>

#include "components/entry_tables.h"
#include "imaging/gray_image.h"
#include "workflow/actions.h"
#include "workflow/main_dialog.h"

namespace workflow {
namespace {

constexpr int kPane[3] = {IDC_SHOT1_PANE, IDC_SHOT2_PANE, IDC_SHOT3_PANE};

std::string QualityText(int quality) {
    char text[32];
    std::snprintf(text, sizeof text, "图像质量:%d", quality);
    return text;
}

std::string ResultText(int quality, float average) {
    char text[64];
    std::snprintf(text, sizeof text, "图像质量:%d\r\n比对质量:%.2f", quality, static_cast<double>(average));
    return text;
}

std::string BestResultText(int quality, float average, float compression) {
    char text[96];
    std::snprintf(text, sizeof text, "图像质量:%d\r\n比对质量:%.2f\r\n压缩质量:%.2f", quality,
                  static_cast<double>(average), static_cast<double>(compression));
    return text;
}

void Draw(MainDialog &dialog, int shot) {
    imaging::ShowGrayImage(dialog.GetPane(kPane[shot]), testState.shotImage[shot], IMAGE_WIDTH, IMAGE_HEIGHT, 1);
}

// Capture, draw and grade one shot; the quality text is shown at once.
void TakeShot(MainDialog &dialog, int shot) {
    using components::algorithmLibrary;
    using components::captureLibrary;
    TestState &s = testState;
    {
        platform::MutexHold hold(s.deviceLock);
        captureLibrary.LIVESCAN_GetFPRawData(0, s.shotImage[shot]);
    }
    if (shot == 2) s.shotCount = 0;  // the next press starts a new cycle
    if (shot == 0) {
        for (int i = 0; i < 3; ++i) Draw(dialog, i);
    } else {
        Draw(dialog, shot);
    }
    algorithmLibrary.FP_GetQualityScore(s.shotImage[shot], &s.shotQuality[shot]);
    dialog.Form().shotText[shot] = QualityText(s.shotQuality[shot]);
    s.shownResult[shot] = ShownResult{1, s.shotQuality[shot]};
    if (shot == 0) {
        dialog.Form().shotText[1].clear();
        dialog.Form().shotText[2].clear();
        s.shownResult[1] = s.shownResult[2] = ShownResult{};
    }
    dialog.UpdateData(false);
    algorithmLibrary.FP_FeatureExtract(7, 99, s.shotImage[shot], s.feature[shot]);
}

void FinishCycle(MainDialog &dialog) {
    using components::algorithmLibrary;
    TestState &s = testState;
    char text[ALGORITHM_TEXT_BYTES] = {};

    algorithmLibrary.FP_FeatureMatch(s.feature[0], s.feature[1], &s.match12);
    algorithmLibrary.FP_FeatureMatch(s.feature[0], s.feature[2], &s.match13);
    algorithmLibrary.FP_FeatureMatch(s.feature[1], s.feature[2], &s.match23);
    const double sum = static_cast<double>(s.match13) + static_cast<double>(s.match12) + static_cast<double>(s.match23);
    s.averageMatch = static_cast<float>(sum / 3.0);

    s.bestShot = 0;
    s.bestQuality = s.shotQuality[0];
    if (s.shotQuality[1] > s.bestQuality) {
        s.bestShot = 1;
        s.bestQuality = s.shotQuality[1];
    }
    if (s.shotQuality[2] > s.bestQuality) {
        s.bestShot = 2;
        s.bestQuality = s.shotQuality[2];
    }

    algorithmLibrary.FP_Compress(7, 1, 99, s.shotImage[s.bestShot], 5, s.compressedData, text);
    algorithmLibrary.FP_Decompress(s.compressedData, s.decompressedImage, text);
    algorithmLibrary.FP_ImageMatch(s.decompressedImage, s.feature[s.bestShot], &s.compressionMatch);

    for (int shot = 0; shot < 3; ++shot) {
        dialog.Form().shotText[shot] = shot == s.bestShot
                                           ? BestResultText(s.shotQuality[shot], s.averageMatch, s.compressionMatch)
                                           : ResultText(s.shotQuality[shot], s.averageMatch);
        s.shownResult[shot] =
            ShownResult{shot == s.bestShot ? 3 : 2, s.shotQuality[shot], s.averageMatch, s.compressionMatch};
    }
    dialog.UpdateData(false);
}

}  // namespace

void ThreeShotTest() {
    using components::captureLibrary;
    TestState &s = testState;
    MainDialog *dialog = s.mainDialog;
    if (dialog == nullptr) return;

    dialog->UpdateData(true);
    if (s.initialised == 0) {
        dialog->Form().status = "请先初始化!";
        dialog->Form().statusDetail.clear();
        dialog->UpdateData(false);
        return;
    }
    captureLibrary.LIVESCAN_BeginCapture(0);
    s.shotCount += 1;
    switch (s.shotCount) {
    case 1:
        std::memset(s.shotImage, 240, sizeof s.shotImage);
        TakeShot(*dialog, 0);
        break;
    case 2:
        TakeShot(*dialog, 1);
        break;
    default:
        TakeShot(*dialog, 2);
        FinishCycle(*dialog);
        break;
    }
    captureLibrary.LIVESCAN_EndCapture(0);
}

}  // namespace workflow
