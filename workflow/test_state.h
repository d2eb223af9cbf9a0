// The process-wide test record shared by the dialog's thread and the
// preview worker, and the dialog's form texts.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "components/library_contract.h"
#include "platform/mutex.h"
#include "platform/worker_thread.h"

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
    MainDialog *mainDialog;
    DeviceLock deviceLock;

    // The preview worker's thread, kept so it can be stopped and joined.
    platform::WorkerThread previewThread;
    // Release (ending and closing both libraries) runs once in the process's life.
    bool released;

    // Everything back to the zeros of process start (no worker may run).
    void Reset();
};

// Zero-initialised like the rest of the process's static data.
extern TestState testState;

}  // namespace workflow
