#include <cstdio>

#include "components/entry_tables.h"
#include "imaging/gray_image.h"
#include "workflow/actions.h"
#include "workflow/main_dialog.h"

namespace workflow {
namespace {

unsigned FailureExit(int result) {
    // The text is neither shown nor kept; the call lets the device log it.
    if (components::captureLibrary.LIVESCAN_GetErrorInfo) {
        char text[CAPTURE_ERROR_TEXT_BYTES] = {};
        components::captureLibrary.LIVESCAN_GetErrorInfo(result, text);
    }
    return 0;
}

}  // namespace

void ShowPreviewQuality(platform::EditControl &edit, std::string text) {
    edit.HideCaret();
    edit.SetWindowText(text);
    const int lines = edit.GetLineCount();
    edit.LineScroll(0, lines);
}

unsigned PreviewWorker(void *) {
    using components::algorithmLibrary;
    using components::captureLibrary;
    TestState &s = testState;

    if (s.stopRequest.load() != 0) return 0;
    // This thread owns no windows and has no message queue of its own here,
    // so unlike its Windows ancestor it has nothing to pump between passes.
    for (;;) {
        int r = captureLibrary.LIVESCAN_BeginCapture(0);
        if (r != 1) return FailureExit(r);
        {
            platform::MutexHold hold(s.deviceLock);
            r = captureLibrary.LIVESCAN_GetFPRawData(0, s.previewImage);
        }
        if (r != 1) return FailureExit(r);

        unsigned char q = 0;
        algorithmLibrary.FP_GetQualityScore(s.previewImage, &q);
        char text[32];
        std::snprintf(text, sizeof text, "图像质量:%d", static_cast<int>(q));
        // Both only hand their work to the dialog's thread, so the link is
        // held for a moment and release never waits on a busy dialog.
        s.mainDialog.Use([&](MainDialog &dialog) {
            ShowPreviewQuality(dialog.PreviewQualityEdit(), text);
            imaging::ShowGrayImage(dialog.GetPane(IDC_PREVIEW_PANE), s.previewImage, IMAGE_WIDTH, IMAGE_HEIGHT, 1);
        });

        r = captureLibrary.LIVESCAN_EndCapture(0);
        if (r != 1) return FailureExit(r);
        if (s.stopRequest.load() != 0) return 0;
    }
}

bool StopPreviewWorker(std::chrono::milliseconds timeout) {
    testState.stopRequest.store(1);
    return testState.previewThread.Join(timeout);
}

}  // namespace workflow
