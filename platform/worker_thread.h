// A worker thread whose handle the owner keeps, so it can be joined: the
// framework's fire-and-forget thread left nobody able to wait for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

class WorkerThread {
public:
    WorkerThread() = default;
    ~WorkerThread();
    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;

    // Starts `procedure` on a new thread. False when a thread is still
    // running or the system refused to start one.
    bool Start(std::function<void()> procedure);

    // True while a started thread has not yet finished its procedure.
    bool Running() const;

    // Waits up to `timeout` for the thread to finish and joins it. True when
    // no thread is left running; false when it is still inside its
    // procedure, in which case it is left alone (never killed).
    bool Join(std::chrono::milliseconds timeout);

    // Waits without a time limit.
    void Join();

    // Number of threads started over this object's life.
    int StartCount() const;

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = true;
    };
    mutable std::mutex mutex_;
    std::thread thread_;
    std::shared_ptr<Shared> shared_;
    int startCount_ = 0;
};

void Sleep(std::chrono::milliseconds duration);

// Tests watch the waits of the code above them through this hook: when set,
// Sleep calls it instead of sleeping. An empty function restores the plain
// sleep.
using SleepHook = std::function<void(std::chrono::milliseconds duration)>;
void SetSleepHook(SleepHook hook);

}  // namespace platform
