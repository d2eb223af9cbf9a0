#include <cstdio>
#include <cstring>

#include "components/entry_tables.h"
#include "platform/text.h"
#include "workflow/actions.h"
#include "workflow/main_dialog.h"

namespace workflow {
namespace {

// The description is zero-terminated UTF-16LE starting at byte 1. The last
// whole unit inside the buffer is made of bytes 1021 and 1022; a text with
// no zero unit before that ends there.
std::string ConvertDescription(const std::uint8_t (&desc)[CAPTURE_DESC_BYTES]) {
    constexpr std::size_t kMaxUnits = (CAPTURE_DESC_BYTES - 1) / 2;
    std::uint16_t units[kMaxUnits];
    std::size_t count = 0;
    for (; count < kMaxUnits; ++count) {
        const std::uint16_t u = static_cast<std::uint16_t>(desc[1 + 2 * count] | (desc[2 + 2 * count] << 8));
        if (u == 0) break;
        units[count] = u;
    }
    return platform::WideToNarrow(units, count);
}

// One version byte as the one character whose code it is: bytes from 0x80
// on are Latin-1 characters, written as their two UTF-8 bytes (alone they
// would make the status text invalid UTF-8). Zero stays a zero byte.
std::string VersionCharacter(unsigned char byte) {
    if (byte < 0x80) return std::string(1, static_cast<char>(byte));
    return {static_cast<char>(0xC0 | (byte >> 6)), static_cast<char>(0x80 | (byte & 0x3F))};
}

void ShowStatus(const std::string &text, const std::string &detail = std::string()) {
    MainDialog *dialog = testState.mainDialog;
    if (dialog == nullptr) return;
    dialog->Form().status = text;
    dialog->Form().statusDetail = detail;
    dialog->UpdateData(false);
}

// The capture library's own words for a failed initialisation: its text for
// the code when it gives one, or why the library did not load at all.
std::string CaptureFailureDetail(int code) {
    using components::captureLibrary;
    if (captureLibrary.LIVESCAN_GetErrorInfo) {
        // One byte more than the contract's buffer, always zero, so a text
        // that fills the buffer without a terminator still ends here.
        char text[CAPTURE_ERROR_TEXT_BYTES + 1] = {};
        if (captureLibrary.LIVESCAN_GetErrorInfo(code, text) == 1) {
            const std::string words = platform::LibraryTextToNarrow(text, CAPTURE_ERROR_TEXT_BYTES);
            if (words.find_first_not_of(" \t\r\n") != std::string::npos) return words;
        }
    }
    return captureLibrary.module == nullptr ? captureLibrary.loadError : std::string();
}

}  // namespace

void DeviceInitialisation() {
    using components::algorithmLibrary;
    using components::captureLibrary;
    TestState &s = testState;

    // One preview worker at a time: a worker from an earlier press is
    // stopped and waited for before the device is opened again, as long as
    // release would wait for it. One stuck in a device call is left alone
    // and the device is not touched: the operator is told it does not answer.
    if (s.previewThread.Running() && !StopPreviewWorker(kWorkerExitLimit)) {
        ShowStatus(kDeviceNotAnswering);
        return;
    }

    std::uint8_t desc[CAPTURE_DESC_BYTES];  // not cleared: the library fills it
    {
        platform::MutexHold hold(s.deviceLock);
        captureLibrary.LIVESCAN_GetDesc(reinterpret_cast<char *>(desc));
    }
    int r;
    {
        platform::MutexHold hold(s.deviceLock);
        r = captureLibrary.LIVESCAN_Init();
    }
    if (r != 1) {
        char text[64];
        std::snprintf(text, sizeof text, "初始化采集器失败!--:%d", r);
        ShowStatus(text, CaptureFailureDetail(r));
        return;
    }
    {
        platform::MutexHold hold(s.deviceLock);
        captureLibrary.LIVESCAN_GetVersion();
    }
    if (algorithmLibrary.FP_Begin() != 1) {
        ShowStatus("初始化算法失败!", algorithmLibrary.module == nullptr ? algorithmLibrary.loadError : std::string());
        return;
    }
    unsigned char v[ALGORITHM_VERSION_BYTES] = {0, 0, 0, 0};
    algorithmLibrary.FP_GetVersion(v);

    const std::string description = ConvertDescription(desc);
    std::string status = "设备信息:" + description + "; 算法信息:开发者代码:";
    status += VersionCharacter(v[0]);
    status += VersionCharacter(v[1]);
    status += ",版本号:";
    status += VersionCharacter(v[2]);
    status += VersionCharacter(v[3]);
    // A zero version byte ends the text there, as it does in a C string.
    ShowStatus(status.c_str());

    s.stopRequest.store(0);
    s.initialised = 1;
    // A thread that cannot be started leaves no preview; nothing is reported.
    s.previewThread.Start([] { PreviewWorker(nullptr); });
}

}  // namespace workflow
