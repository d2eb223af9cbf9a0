// The process-wide test record shared by the dialog's thread and the
// preview worker, and the dialog's form texts.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "components/library_contract.h"
#include "platform/mutex.h"
#include "platform/worker_thread.h"
#include "workflow/verdict.h"

namespace workflow {

class MainDialog;

// The one lock of the tool: held around exactly one capture-library call
// (GetDesc, Init, GetVersion, GetFPRawData) at a time.
using DeviceLock = platform::Mutex;

// The main dialog's seven text fields, in the dialog's member order.
struct FormTexts {
    std::string status;
    std::string shotText[3];
    std::string imageQualityLimit;
    std::string matchQualityLimit;
    std::string compressionQualityLimit;
    // Not one of the dialog's exchanged texts: the library's own words about
    // what the status line reports (LIVESCAN_GetErrorInfo's text for a failed
    // initialisation, or why a library did not load), shown as the status
    // line's tooltip and accessible description. Empty for every other
    // status; whoever sets `status` sets this with it.
    std::string statusDetail;
};

// What the dialog shows when it opens, whichever toolkit draws it: the
// default limits and the welcome line.
void SetOpeningTexts(FormTexts &form);

// The test record's link to the main dialog. The dialog's own thread reads
// it as a plain pointer; the preview worker reaches the dialog only inside
// Use(), under the link's mutex, so that Cut() (at the start of release and
// in the dialog's destructor) waits for a use in progress and no worker
// touches the dialog afterwards, however late it comes back from a device
// call.
class DialogLink {
public:
    DialogLink &operator=(MainDialog *dialog) {
        std::lock_guard<std::mutex> guard(mutex_);
        dialog_ = dialog;
        return *this;
    }
    // For the dialog's own thread, which is the only one that sets or cuts it.
    operator MainDialog *() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return dialog_;
    }
    // Cuts the link if it still leads to `dialog` (any dialog when null).
    void Cut(const MainDialog *dialog = nullptr) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (dialog == nullptr || dialog_ == dialog) dialog_ = nullptr;
    }
    // Calls `use(dialog)` while the link holds; false when it was cut. The
    // call must not wait for the dialog's thread.
    template <typename F>
    bool Use(F &&use) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (dialog_ == nullptr) return false;
        use(*dialog_);
        return true;
    }

private:
    mutable std::mutex mutex_;
    MainDialog *dialog_ = nullptr;
};

struct TestState {
    std::uint8_t shotImage[3][IMAGE_BYTES];
    std::uint8_t previewImage[IMAGE_BYTES];
    std::uint8_t decompressedImage[IMAGE_BYTES];
    std::uint8_t compressedData[COMPRESSED_BYTES];
    std::uint8_t feature[3][FEATURE_BYTES];
    std::uint8_t shotQuality[3];
    float match12;
    float match13;
    float match23;
    float averageMatch;
    float compressionMatch;
    std::int32_t bestShot;
    std::int32_t bestQuality;
    std::int32_t shotCount;
    std::int32_t initialised;
    // Written by the dialog's thread, polled by the worker without the lock.
    std::atomic<std::int32_t> stopRequest;
    DialogLink mainDialog;
    DeviceLock deviceLock;

    // The preview worker's thread, kept so it can be stopped and joined.
    platform::WorkerThread previewThread;
    // Release (ending and closing both libraries) runs once in the process's life.
    bool released;
    // The numbers behind each shot's result text as it is shown, so that a
    // front end can judge every line against the limits (workflow/verdict.h).
    // Written wherever the three-shot test sets a shot text.
    ShownResult shownResult[3];

    // Everything back to the zeros of process start (no worker may run).
    void Reset();
};

// Zero-initialised like the rest of the process's static data.
extern TestState testState;

}  // namespace workflow
