// The reader behind the entry points: one thread owns libfprint, the
// entry points hand it work and wait for it with bounded times.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <glib.h>

namespace fprint {

// What a failed capture means for the frames: FPRINT_OK when the next
// capture simply starts (retry errors, cancellation), else the code the
// frames answer from now on.
int CaptureErrorCode(const GError *error);

struct Session;

class Reader {
public:
    Reader() = default;
    ~Reader();
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    // The description of the open reader, or of the one Init would open.
    int Describe(std::string &text);
    // A fresh start: whatever was open is closed, every pass ends, the
    // reader is found again and opened.
    int Init();
    // Cancels and closes within a second.
    int Close();
    int BeginCapture();
    int EndCapture();
    // The frame of this frame interval (see fprint_scanner.h).
    int GetFrame(std::uint8_t *image);
    std::string ErrorText(int code);

    // Whether libfprint waits for a finger right now (tests wait for it
    // before they put an image on a virtual reader).
    bool WaitingForFinger();
    // Finger images received since Init.
    long ImagesReceived();

private:
    std::shared_ptr<Session> Current();
    // Starts a reader thread and waits until it has looked for the reader.
    int Start();
    // Asks the reader thread to close and waits for it up to `waitMs`; a
    // thread that takes longer is joined later.
    void Stop(int waitMs);
    void Reap(bool wait);
    void Remember(int code, const std::string &detail);
    // A failed start or open: remembered, the session stopped, the code
    // answered (FPRINT_OK passes through).
    int Failed(int code, const std::string &detail);
    bool HasPass();

    std::mutex controlMutex_;  // Describe, Init and Close one at a time
    std::mutex sessionMutex_;
    std::shared_ptr<Session> session_;
    std::thread thread_;
    std::vector<std::pair<std::thread, std::shared_ptr<Session>>> leftovers_;
    std::mutex passMutex_;
    std::vector<std::thread::id> passes_;
    std::mutex detailMutex_;
    std::map<int, std::string> details_;
};

Reader &TheReader();

}  // namespace fprint
