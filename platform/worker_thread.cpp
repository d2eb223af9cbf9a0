#include "platform/worker_thread.h"

#include <system_error>

namespace platform {

WorkerThread::~WorkerThread() {
    std::lock_guard<std::mutex> guard(mutex_);
    // A thread still running at destruction (a hung device at process end)
    // must not take the process down with std::terminate.
    if (thread_.joinable()) {
        if (shared_) {
            std::unique_lock<std::mutex> lock(shared_->mutex);
            if (shared_->done) {
                lock.unlock();
                thread_.join();
                return;
            }
        }
        thread_.detach();
    }
}

bool WorkerThread::Start(std::function<void()> procedure) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (shared_) {
        std::unique_lock<std::mutex> lock(shared_->mutex);
        if (!shared_->done) return false;
    }
    if (thread_.joinable()) thread_.join();
    auto shared = std::make_shared<Shared>();
    shared->done = false;
    try {
        thread_ = std::thread([shared, procedure = std::move(procedure)] {
            procedure();
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->done = true;
            shared->finished.notify_all();
        });
    } catch (const std::system_error &) {
        return false;
    }
    shared_ = std::move(shared);
    ++startCount_;
    return true;
}

bool WorkerThread::Running() const {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!shared_) return false;
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return !shared_->done;
}

bool WorkerThread::Join(std::chrono::milliseconds timeout) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!shared_) return true;
    {
        std::unique_lock<std::mutex> lock(shared_->mutex);
        if (!shared_->finished.wait_for(lock, timeout, [this] { return shared_->done; })) return false;
    }
    if (thread_.joinable()) thread_.join();
    return true;
}

void WorkerThread::Join() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (thread_.joinable()) thread_.join();
}

int WorkerThread::StartCount() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return startCount_;
}

namespace {
std::mutex sleepHookMutex;
SleepHook sleepHook;
}  // namespace

void Sleep(std::chrono::milliseconds duration) {
    SleepHook hook;
    {
        std::lock_guard<std::mutex> guard(sleepHookMutex);
        hook = sleepHook;
    }
    if (hook)
        hook(duration);
    else
        std::this_thread::sleep_for(duration);
}

void SetSleepHook(SleepHook hook) {
    std::lock_guard<std::mutex> guard(sleepHookMutex);
    sleepHook = std::move(hook);
}

}  // namespace platform
