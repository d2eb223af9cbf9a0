#include "fprint_scanner/reader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>

#include <fprint.h>

#include "components/library_contract.h"
#include "fprint_scanner/fprint_scanner.h"
#include "fprint_scanner/frame.h"
#include "fprint_scanner/log_capture.h"

namespace fprint {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kFrameInterval{40};  // 25 frames/s
constexpr auto kFreshFor = std::chrono::seconds(FPRINT_FRESH_SECONDS);
constexpr auto kIdleAfter = std::chrono::seconds(FPRINT_IDLE_SECONDS);
// Opening a reader took about 100 ms in our measurements; a USB reader
// that needs much longer than this is not going to answer.
constexpr milliseconds kFindWait{10000};
constexpr milliseconds kOpenWait{10000};
// Close returns within a second; the reader thread may finish later.
constexpr int kCloseWaitMs = 900;
// How often the reader thread looks at the requests and serves the timers
// libfprint's drivers put on GLib's default context.
constexpr guint kTickMs = 20;

constexpr const char *kHostLoopText =
    "a GLib main loop of the calling program runs GLib's default main context, which libfprint needs for itself "
    "(a Qt program: start it with QT_NO_GLIB=1)";

bool IsCancelled(const GError *error) { return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

}  // namespace

// One run of the reader thread, from finding the reader to closing it.
// Shared with the entry points; everything above "owner thread only" is
// guarded by `mutex`.
struct Session {
    std::mutex mutex;
    std::condition_variable changed;
    enum class Phase { Finding, Found, Open, Failed, Finished } phase = Phase::Finding;
    int failure = 0;
    std::string failureDetail;
    std::string driver, deviceId, name;
    bool swipe = false;
    bool openRequested = false, quitRequested = false;
    Clock::time_point lastDemand{};
    Clock::time_point openedAt{};
    std::vector<std::uint8_t> frame = std::vector<std::uint8_t>(IMAGE_BYTES, 255);
    bool haveFrame = false;
    Clock::time_point frameTime{};
    int imageWidth = 0, imageHeight = 0;
    double dpi = 500;
    long images = 0;
    int fatal = 0;
    std::string fatalDetail;
    std::atomic<bool> fingerNeeded{false};
    std::string chooser;
    GMainContext *context = nullptr;

    Session() : context(g_main_context_new()) {}
    ~Session() { g_main_context_unref(context); }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    void Wake() { g_main_context_wakeup(context); }
    void Run();

    // Owner thread only.
    FpContext *fpContext = nullptr;
    FpDevice *device = nullptr;
    GCancellable *captureCancel = nullptr;
    bool capturing = false, cancelSent = false, opening = false, isOpen = false, closing = false, closed = false;

private:
    FpDevice *Choose(GPtrArray *devices, std::string &why);
    bool Service();
    void StartCapture();
    void Fail(int code, const std::string &detail);
    static void OpenDone(GObject *source, GAsyncResult *result, gpointer self);
    static void CloseDone(GObject *source, GAsyncResult *result, gpointer self);
    static void CaptureDone(GObject *source, GAsyncResult *result, gpointer self);
    static void FingerStatusChanged(GObject *device, GParamSpec *, gpointer self);
};

FpDevice *Session::Choose(GPtrArray *devices, std::string &why) {
    std::vector<FpDevice *> readers;
    for (guint i = 0; devices != nullptr && i < devices->len; ++i) {
        auto *d = FP_DEVICE(g_ptr_array_index(devices, i));
        if (fp_device_has_feature(d, FP_DEVICE_FEATURE_CAPTURE)) readers.push_back(d);
    }
    if (readers.empty()) {
        why = "no image-capable fingerprint reader found by libfprint";
        return nullptr;
    }
    if (chooser.empty()) return readers.front();
    const bool isIndex = std::all_of(chooser.begin(), chooser.end(), [](unsigned char c) { return std::isdigit(c); });
    if (isIndex) {
        const unsigned long index = std::strtoul(chooser.c_str(), nullptr, 10);
        if (chooser.size() < 10 && index < readers.size()) return readers[index];
        why = "PYRANA_FPRINT_DEVICE=" + chooser + ": there are " + std::to_string(readers.size()) +
              " image-capable readers (counted from 0)";
        return nullptr;
    }
    for (FpDevice *d : readers)
        if (chooser == fp_device_get_driver(d) || chooser == fp_device_get_device_id(d)) return d;
    why = "PYRANA_FPRINT_DEVICE=" + chooser + ": no image-capable reader with that driver or device id";
    return nullptr;
}

void Session::Run() {
    // libfprint finds its readers by iterating GLib's default context until
    // every reader has been set up; from then on everything runs on this
    // thread's private context, so a host's own GLib loop never runs our
    // callbacks and we never run its sources.
    GMainContext *globalDefault = g_main_context_default();
    if (!g_main_context_acquire(globalDefault)) {
        // Another thread is running a GLib main loop on the default context
        // (a host's own loop): looking for readers there would run its
        // sources on this thread.
        std::lock_guard<std::mutex> guard(mutex);
        phase = Phase::Finished;
        failure = FPRINT_NO_ANSWER;
        failureDetail = kHostLoopText;
        changed.notify_all();
        return;
    }
    g_main_context_release(globalDefault);
    fpContext = fp_context_new();
    fp_context_enumerate(fpContext);
    std::string why;
    FpDevice *chosen = Choose(fp_context_get_devices(fpContext), why);
    if (chosen == nullptr) {
        g_clear_object(&fpContext);
        std::lock_guard<std::mutex> guard(mutex);
        phase = Phase::Finished;
        failure = FPRINT_NO_DEVICE;
        failureDetail = why;
        changed.notify_all();
        return;
    }
    device = FP_DEVICE(g_object_ref(chosen));
    g_signal_connect(device, "notify::finger-status", G_CALLBACK(FingerStatusChanged), this);
    {
        std::lock_guard<std::mutex> guard(mutex);
        driver = fp_device_get_driver(device);
        deviceId = fp_device_get_device_id(device);
        name = fp_device_get_name(device);
        swipe = fp_device_get_scan_type(device) == FP_SCAN_TYPE_SWIPE;
        dpi = DriverDpi(driver);
        phase = Phase::Found;
        changed.notify_all();
    }

    g_main_context_push_thread_default(context);
    GSource *tick = g_timeout_source_new(kTickMs);
    g_source_set_callback(tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(tick, context);
    while (Service()) {
        g_main_context_iteration(context, TRUE);
        // The drivers' timers (fpi_device_add_timeout) always go to GLib's
        // default context; nobody else in this process may run it (the
        // entry points refuse a caller that does, see Reader::Init).
        for (int i = 0; i < 16 && g_main_context_iteration(nullptr, FALSE); ++i) {
        }
    }
    g_source_destroy(tick);
    g_source_unref(tick);
    g_signal_handlers_disconnect_by_data(device, this);
    g_main_context_pop_thread_default(context);
    // Sources still queued on the private context (a cancelled transfer's
    // completion) hold references to the device: let them run down.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_clear_object(&captureCancel);
    g_clear_object(&device);
    g_clear_object(&fpContext);
    std::lock_guard<std::mutex> guard(mutex);
    phase = Phase::Finished;
    changed.notify_all();
}

// One look at the requests; false once the reader is closed after a quit request.
bool Session::Service() {
    bool quit, wantOpen, wanted;
    {
        std::lock_guard<std::mutex> guard(mutex);
        quit = quitRequested;
        wantOpen = openRequested;
        wanted = fatal == 0 && Clock::now() - lastDemand < kIdleAfter;
        if (fatal == FPRINT_TOO_HOT && isOpen && !capturing && fp_device_get_temperature(device) != FP_TEMPERATURE_HOT) {
            // Cooled down: capture again.
            fatal = 0;
            fatalDetail.clear();
        }
    }
    if (quit) {
        if (capturing) {
            if (!cancelSent) {
                g_cancellable_cancel(captureCancel);
                cancelSent = true;
            }
            return true;
        }
        if (opening || closing) return true;
        if (isOpen && !closed) {
            closing = true;
            fp_device_close(device, nullptr, CloseDone, this);
            return true;
        }
        return false;
    }
    if (wantOpen && !isOpen && !opening && !closed) {
        opening = true;
        fp_device_open(device, nullptr, OpenDone, this);
        return true;
    }
    if (!isOpen || closing) return true;
    if (wanted && !capturing) {
        StartCapture();
    } else if (!wanted && capturing && !cancelSent) {
        // Nobody has asked for a frame for a while: stop, so that the
        // reader does not heat up waiting for a finger.
        g_cancellable_cancel(captureCancel);
        cancelSent = true;
    }
    return true;
}

void Session::StartCapture() {
    g_clear_object(&captureCancel);
    captureCancel = g_cancellable_new();
    capturing = true;
    cancelSent = false;
    fp_device_capture(device, TRUE, captureCancel, CaptureDone, this);
}

void Session::Fail(int code, const std::string &detail) {
    std::lock_guard<std::mutex> guard(mutex);
    fatal = code;
    const std::string warning = LastLibfprintWarning();
    fatalDetail = detail;
    if (!warning.empty() && warning.find(detail) == std::string::npos) fatalDetail += " (last warning: " + warning + ")";
}

void Session::OpenDone(GObject *source, GAsyncResult *result, gpointer data) {
    auto *self = static_cast<Session *>(data);
    GError *error = nullptr;
    const bool ok = fp_device_open_finish(FP_DEVICE(source), result, &error);
    self->opening = false;
    std::lock_guard<std::mutex> guard(self->mutex);
    if (ok) {
        self->isOpen = true;
        self->phase = Phase::Open;
        self->openedAt = Clock::now();
    } else {
        self->closed = true;  // nothing to close
        self->phase = Phase::Failed;
        self->failure = FPRINT_OPEN_FAILED;
        self->failureDetail = error != nullptr ? error->message : "unknown error";
        const std::string warning = LastLibfprintWarning();
        if (!warning.empty()) self->failureDetail += " (last warning: " + warning + ")";
    }
    g_clear_error(&error);
    self->changed.notify_all();
}

void Session::CloseDone(GObject *source, GAsyncResult *result, gpointer data) {
    auto *self = static_cast<Session *>(data);
    GError *error = nullptr;
    fp_device_close_finish(FP_DEVICE(source), result, &error);  // a reader gone already cannot be closed: fine
    g_clear_error(&error);
    self->closing = false;
    self->closed = true;
    self->isOpen = false;
}

void Session::CaptureDone(GObject *source, GAsyncResult *result, gpointer data) {
    auto *self = static_cast<Session *>(data);
    GError *error = nullptr;
    FpImage *image = fp_device_capture_finish(FP_DEVICE(source), result, &error);
    self->capturing = false;
    self->fingerNeeded = false;
    if (image != nullptr) {
        gsize length = 0;
        const guchar *pixels = fp_image_get_data(image, &length);
        const int width = static_cast<int>(fp_image_get_width(image));
        const int height = static_cast<int>(fp_image_get_height(image));
        std::vector<std::uint8_t> frame(IMAGE_BYTES);
        double dpi;
        {
            std::lock_guard<std::mutex> guard(self->mutex);
            dpi = self->dpi;
        }
        const bool ok = length >= static_cast<gsize>(width) * static_cast<gsize>(height) &&
                        MakeFrame(pixels, width, height, dpi, frame.data());
        g_object_unref(image);
        if (ok) {
            std::lock_guard<std::mutex> guard(self->mutex);
            self->frame = std::move(frame);
            self->haveFrame = true;
            self->frameTime = Clock::now();
            self->imageWidth = width;
            self->imageHeight = height;
            ++self->images;
        }
        return;
    }
    const int code = CaptureErrorCode(error);
    if (code != FPRINT_OK) self->Fail(code, error->message);
    g_clear_error(&error);
}

void Session::FingerStatusChanged(GObject *device, GParamSpec *, gpointer data) {
    auto *self = static_cast<Session *>(data);
    const FpFingerStatusFlags status = fp_device_get_finger_status(FP_DEVICE(device));
    self->fingerNeeded = (status & FP_FINGER_STATUS_NEEDED) != 0;
}

int CaptureErrorCode(const GError *error) {
    // A retry (poor scan, finger off centre, swipe too short) just starts
    // the next capture; so does our own pause's cancellation.
    if (error == nullptr || IsCancelled(error) || error->domain == FP_DEVICE_RETRY) return FPRINT_OK;
    if (g_error_matches(error, FP_DEVICE_ERROR, FP_DEVICE_ERROR_TOO_HOT)) return FPRINT_TOO_HOT;
    if (g_error_matches(error, FP_DEVICE_ERROR, FP_DEVICE_ERROR_REMOVED)) return FPRINT_REMOVED;
    return FPRINT_DEVICE_FAILED;
}

Reader &TheReader() {
    static Reader reader;
    return reader;
}

Reader::~Reader() {
    std::lock_guard<std::mutex> guard(controlMutex_);
    Stop(2000);
    // The process is ending: a reader thread that still has not finished
    // is left to the exit.
    for (auto &leftover : leftovers_) {
        Session &session = *leftover.second;
        std::unique_lock<std::mutex> lock(session.mutex);
        if (session.changed.wait_for(lock, milliseconds(2000), [&] { return session.phase == Session::Phase::Finished; })) {
            lock.unlock();
            leftover.first.join();
        } else {
            leftover.first.detach();
        }
    }
    leftovers_.clear();
}

std::shared_ptr<Session> Reader::Current() {
    std::lock_guard<std::mutex> guard(sessionMutex_);
    return session_;
}

void Reader::Remember(int code, const std::string &detail) {
    std::lock_guard<std::mutex> guard(detailMutex_);
    details_[code] = detail;
}

void Reader::Reap(bool wait) {
    for (auto it = leftovers_.begin(); it != leftovers_.end();) {
        bool finished;
        {
            std::unique_lock<std::mutex> lock(it->second->mutex);
            if (wait)
                it->second->changed.wait_for(lock, milliseconds(kCloseWaitMs),
                                             [&] { return it->second->phase == Session::Phase::Finished; });
            finished = it->second->phase == Session::Phase::Finished;
        }
        if (finished) {
            it->first.join();
            it = leftovers_.erase(it);
        } else {
            ++it;
        }
    }
}

void Reader::Stop(int waitMs) {
    std::shared_ptr<Session> session;
    {
        std::lock_guard<std::mutex> guard(sessionMutex_);
        session = std::move(session_);
        session_.reset();
    }
    {
        std::lock_guard<std::mutex> guard(passMutex_);
        passes_.clear();
    }
    if (!session) return;
    bool finished;
    {
        std::unique_lock<std::mutex> lock(session->mutex);
        session->quitRequested = true;
        session->Wake();
        finished = session->changed.wait_for(lock, milliseconds(waitMs),
                                             [&] { return session->phase == Session::Phase::Finished; });
    }
    if (finished) {
        thread_.join();
    } else {
        leftovers_.emplace_back(std::move(thread_), session);
    }
}

namespace {
// What a wait for the reader thread ended in: FPRINT_OK, or a code and why.
struct Failure {
    int code = FPRINT_OK;
    std::string detail;
};

// Waits (holding `lock` on the session) until `reached`: a timeout is
// FPRINT_NO_ANSWER with `noAnswer`, ending in `failed` the session's own
// failure.
template <typename Reached>
Failure AwaitPhase(Session &session, std::unique_lock<std::mutex> &lock, milliseconds wait, Reached reached,
                   Session::Phase failed, const char *noAnswer) {
    if (!session.changed.wait_for(lock, wait, reached)) return {FPRINT_NO_ANSWER, noAnswer};
    if (session.phase == failed) return {session.failure, session.failureDetail};
    return {};
}
}  // namespace

int Reader::Failed(int code, const std::string &detail) {
    if (code == FPRINT_OK) return code;
    Remember(code, detail);
    Stop(kCloseWaitMs);
    return code;
}

int Reader::Start() {
    Reap(false);
    if (!leftovers_.empty()) Reap(true);
    if (!leftovers_.empty()) {
        Remember(FPRINT_NO_ANSWER, "the reader thread of the last session is still closing the reader");
        return FPRINT_NO_ANSWER;
    }
    InstallLogCapture();
    ClearLibfprintWarning();
    auto session = std::make_shared<Session>();
    if (const char *v = std::getenv("PYRANA_FPRINT_DEVICE")) session->chooser = v;
    thread_ = std::thread([session] { session->Run(); });
    {
        std::lock_guard<std::mutex> guard(sessionMutex_);
        session_ = session;
    }
    std::unique_lock<std::mutex> lock(session->mutex);
    const Failure failure =
        AwaitPhase(*session, lock, kFindWait, [&] { return session->phase != Session::Phase::Finding; },
                   Session::Phase::Finished, "libfprint did not finish looking for readers within 10 s");
    lock.unlock();
    return Failed(failure.code, failure.detail);
}

namespace {

// GLib's default context is the one libfprint's drivers put their timers
// on, and the one our reader thread looks for readers on: a caller that
// holds it (a GLib main loop dispatching this very call, as Qt's GLib
// event dispatcher does) would keep the reader thread waiting for it.
bool CallerRunsDefaultContext() { return g_main_context_is_owner(g_main_context_default()) != 0; }

}  // namespace

int Reader::Describe(std::string &text) {
    std::lock_guard<std::mutex> guard(controlMutex_);
    std::shared_ptr<Session> session = Current();
    if (!session) {
        if (CallerRunsDefaultContext()) {
            text = std::string("libfprint: ") + kHostLoopText;
            Remember(FPRINT_NO_ANSWER, kHostLoopText);
            return FPRINT_NO_ANSWER;
        }
        const int r = Start();
        if (r != FPRINT_OK) {
            std::lock_guard<std::mutex> detailGuard(detailMutex_);
            text = "libfprint: " + details_[r];
            return r;
        }
        session = Current();
    }
    std::lock_guard<std::mutex> lock(session->mutex);
    text = "libfprint " + session->driver + " (" + (session->swipe ? "swipe" : "press") + "): " + session->name +
           ", frames 256 x 360 at 500 dpi";
    if (session->imageWidth > 0)
        text += ", reader images " + std::to_string(session->imageWidth) + " x " + std::to_string(session->imageHeight) +
                " at " + std::to_string(static_cast<int>(session->dpi + 0.5)) + " dpi";
    else
        text += ", reader image size known after the first touch";
    return FPRINT_OK;
}

int Reader::Init() {
    std::lock_guard<std::mutex> guard(controlMutex_);
    if (CallerRunsDefaultContext()) {
        Remember(FPRINT_NO_ANSWER, kHostLoopText);
        return FPRINT_NO_ANSWER;
    }
    std::shared_ptr<Session> session = Current();
    bool fresh = false;
    if (session) {
        std::lock_guard<std::mutex> lock(session->mutex);
        // A reader found by LIVESCAN_GetDesc and not opened yet is used as it is.
        fresh = session->phase == Session::Phase::Found && !session->openRequested;
    }
    if (!fresh) {
        Stop(kCloseWaitMs);
        const int r = Start();
        if (r != FPRINT_OK) return r;
        session = Current();
    }
    {
        std::lock_guard<std::mutex> lock(passMutex_);
        passes_.clear();
    }
    std::unique_lock<std::mutex> lock(session->mutex);
    session->openRequested = true;
    session->Wake();
    const Failure failure = AwaitPhase(
        *session, lock, kOpenWait,
        [&] { return session->phase == Session::Phase::Open || session->phase == Session::Phase::Failed; },
        Session::Phase::Failed, "the reader did not open within 10 s");
    lock.unlock();
    return Failed(failure.code, failure.detail);
}

int Reader::Close() {
    std::lock_guard<std::mutex> guard(controlMutex_);
    Stop(kCloseWaitMs);
    Reap(false);
    return FPRINT_OK;
}

bool Reader::HasPass() {
    std::lock_guard<std::mutex> guard(passMutex_);
    return std::find(passes_.begin(), passes_.end(), std::this_thread::get_id()) != passes_.end();
}

int Reader::BeginCapture() {
    std::shared_ptr<Session> session = Current();
    if (!session) return FPRINT_NOT_INITIALISED;
    {
        std::lock_guard<std::mutex> lock(session->mutex);
        if (session->phase != Session::Phase::Open) return FPRINT_NOT_INITIALISED;
        if (Clock::now() - session->lastDemand >= kIdleAfter) session->Wake();
        session->lastDemand = Clock::now();
    }
    std::lock_guard<std::mutex> guard(passMutex_);
    const auto self = std::this_thread::get_id();
    if (std::find(passes_.begin(), passes_.end(), self) == passes_.end()) passes_.push_back(self);
    return FPRINT_OK;
}

int Reader::EndCapture() {
    std::shared_ptr<Session> session = Current();
    if (!session) return FPRINT_NOT_INITIALISED;
    std::lock_guard<std::mutex> guard(passMutex_);
    const auto it = std::find(passes_.begin(), passes_.end(), std::this_thread::get_id());
    if (it == passes_.end()) return FPRINT_NO_PASS;
    passes_.erase(it);
    return FPRINT_OK;
}

int Reader::GetFrame(std::uint8_t *image) {
    std::shared_ptr<Session> session = Current();
    if (!session) return FPRINT_NOT_INITIALISED;
    if (!HasPass()) return FPRINT_NO_PASS;
    Clock::time_point opened;
    {
        std::lock_guard<std::mutex> lock(session->mutex);
        if (session->phase != Session::Phase::Open) return FPRINT_NOT_INITIALISED;
        if (Clock::now() - session->lastDemand >= kIdleAfter) session->Wake();
        session->lastDemand = Clock::now();
        opened = session->openedAt;
    }
    // Paced like a live-scan sensor: every caller gets the frame of the next
    // tick of a 25 frames/s clock, so no call waits longer than one interval.
    const auto now = Clock::now();
    const auto ticks = (now - opened) / kFrameInterval + 1;
    std::this_thread::sleep_until(opened + ticks * kFrameInterval);

    std::lock_guard<std::mutex> lock(session->mutex);
    if (session->fatal != 0) {
        const int code = session->fatal;
        const std::string detail = session->fatalDetail;
        Remember(code, detail);
        std::memset(image, 255, IMAGE_BYTES);
        return code;
    }
    if (session->haveFrame && Clock::now() - session->frameTime < kFreshFor)
        std::memcpy(image, session->frame.data(), IMAGE_BYTES);
    else
        std::memset(image, 255, IMAGE_BYTES);
    return FPRINT_OK;
}

bool Reader::WaitingForFinger() {
    std::shared_ptr<Session> session = Current();
    return session && session->fingerNeeded;
}

long Reader::ImagesReceived() {
    std::shared_ptr<Session> session = Current();
    if (!session) return 0;
    std::lock_guard<std::mutex> lock(session->mutex);
    return session->images;
}

std::string Reader::ErrorText(int code) {
    const char *meaning;
    switch (code) {
    case FPRINT_OK: meaning = "success"; break;
    case FPRINT_NOT_INITIALISED: meaning = "reader not open: call LIVESCAN_Init first"; break;
    case FPRINT_NO_DEVICE: meaning = "no fingerprint reader: no image-capable reader found by libfprint"; break;
    case FPRINT_BAD_ARGUMENT: meaning = "bad argument: null buffer, channel other than 0, or value out of range"; break;
    case FPRINT_NO_PASS: meaning = "no capture pass open: call LIVESCAN_BeginCapture first"; break;
    case FPRINT_NOT_SUPPORTED: meaning = "not supported by this reader"; break;
    case FPRINT_DEVICE_FAILED: meaning = "the reader failed: call LIVESCAN_Init to start again"; break;
    case FPRINT_TOO_HOT: meaning = "the reader is too hot and is cooling down: capturing resumes by itself"; break;
    case FPRINT_REMOVED: meaning = "the reader was unplugged: plug it in and call LIVESCAN_Init"; break;
    case FPRINT_NO_ANSWER: meaning = "the reader did not answer in time"; break;
    case FPRINT_OPEN_FAILED: meaning = "the reader could not be opened (is the USB device readable for this user?)"; break;
    default: meaning = "unknown result code"; break;
    }
    std::string text = std::to_string(code) + ": " + meaning;
    std::lock_guard<std::mutex> guard(detailMutex_);
    const auto it = details_.find(code);
    if (it != details_.end() && !it->second.empty()) text += " (libfprint: " + it->second + ")";
    return text;
}

}  // namespace fprint
