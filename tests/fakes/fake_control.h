// The script and call log shared by the test process and the fake
// libraries. It lives in its own shared library, so it outlives the fakes
// being unloaded by release and every test can read the log afterwards.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fakes {

struct Call {
    std::string name;
    std::vector<std::intptr_t> args;
    std::thread::id thread;
    bool lockHeld;
    long lockHold;  // which hold of the device lock the call ran in; 0: none
};

class Control {
public:
    // Back to the defaults: every call succeeds, images are a gradient
    // that changes with each capture, quality 60, scores 0.9.
    void Reset();

    // Results: the n-th call (1-based) of `entry` returns `result`.
    void ScriptResult(const std::string &entry, int nthCall, int result);
    // Every call of `entry` from the n-th on returns `result`.
    void ScriptResultFrom(const std::string &entry, int nthCall, int result);

    std::vector<Call> Log() const;
    std::vector<std::string> Names() const;
    int Count(const std::string &entry) const;

    // Used by the fakes.
    int Record(const std::string &entry, std::vector<std::intptr_t> args);

    // Data the fakes hand out (guarded by `mutex`).
    mutable std::mutex mutex;
    std::vector<std::uint8_t> description;  // 1024 bytes
    std::uint8_t version[4];
    std::deque<std::vector<std::uint8_t>> images;  // queued raw images, then the default
    bool fillRawImage = true;                     // false: GetFPRawData writes nothing
    std::deque<int> qualities;
    int defaultQuality = 60;
    std::deque<float> featureScores;
    float defaultFeatureScore = 0.9f;
    std::deque<float> imageScores;
    float defaultImageScore = 0.8f;
    std::vector<std::uint8_t> decompressed;  // what FP_Decompress writes (IMAGE_BYTES)
    std::size_t captureInputBytes = 0;       // FP_Decompress copies this many input bytes...
    std::vector<std::uint8_t> capturedInput; // ...into here
    int captureIndex = 0;
    std::string errorText = "fake error";  // what LIVESCAN_GetErrorInfo writes

    // Asked by the fakes whether the calling thread holds the device lock:
    // the number of the hold it is inside (counted over the lock's life,
    // so calls under one hold share it), or 0 when it does not hold it.
    std::function<long()> lockHeld;
    // Called at the start of each entry point (outside `mutex`): tests
    // block, count or step here.
    std::function<void(const std::string &)> onCall;
    std::atomic<int> rawDataDelayMs{0};

private:
    std::vector<Call> log_;
    std::map<std::string, int> counts_;
    std::map<std::string, std::map<int, int>> scripted_;
    std::map<std::string, std::pair<int, int>> scriptedFrom_;
};

Control &TheControl();

// The default raw image for capture number `index`.
std::vector<std::uint8_t> DefaultImage(int index);

}  // namespace fakes
