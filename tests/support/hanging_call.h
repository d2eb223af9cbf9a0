// A device call of the fake libraries that hangs on the worker's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "tests/fakes/fake_control.h"

namespace testing_support {

// A device call that hangs on the worker's thread until the test lets it go
// (or, so that a fault in the code under test fails instead of hanging the
// suite, until a generous time has passed).
class HangingCall {
public:
    explicit HangingCall(std::string entry, int fromCall = 1) : entry_(std::move(entry)), fromCall_(fromCall) {}
    void Install(fakes::Control &control, std::thread::id testThread) {
        control.onCall = [this, testThread](const std::string &name) {
            if (name != entry_ || std::this_thread::get_id() == testThread) return;
            std::unique_lock<std::mutex> lock(mutex_);
            if (++calls_ < fromCall_ || released_) return;
            hanging_ = true;
            changed_.notify_all();
            changed_.wait_for(lock, std::chrono::seconds(30), [this] { return released_; });
            hanging_ = false;
        };
    }
    bool WaitUntilHanging() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return hanging_; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::string entry_;
    int fromCall_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int calls_ = 0;
    bool hanging_ = false;
    bool released_ = false;
};

}  // namespace testing_support
