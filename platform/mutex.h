// The process-local lock of the dialog framework: Lock waits without a time
// limit, Unlock releases. It also knows its owner, so that tests (and
// assertions) can ask whether the calling thread holds it.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

namespace platform {

class Mutex {
public:
    void Lock() {
        mutex_.lock();
        owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
        ++holds_;
    }
    void Unlock() {
        owner_.store(std::thread::id(), std::memory_order_relaxed);
        mutex_.unlock();
    }
    bool HeldByCurrentThread() const {
        return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }
    // Which hold of the lock (counted from 1 over its life) the calling
    // thread is inside, or 0 when it does not hold it: two calls made under
    // one hold show the same number.
    long HoldNumber() const { return HeldByCurrentThread() ? holds_ : 0; }

private:
    std::mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    long holds_ = 0;  // written and read only by the holder
};

// Holds a Mutex for one scope: one lock, one call, one unlock.
class MutexHold {
public:
    explicit MutexHold(Mutex &m) : m_(m) { m_.Lock(); }
    ~MutexHold() { m_.Unlock(); }
    MutexHold(const MutexHold &) = delete;
    MutexHold &operator=(const MutexHold &) = delete;

private:
    Mutex &m_;
};

}  // namespace platform
