// The simulated device: state, live sequence, pacing, faults and replay.
// The exported functions (scanner_api.cpp) only check arguments and call in.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "simulated_scanner/finger_master.h"
#include "simulated_scanner/impression.h"

namespace scanner {

struct FaultRule {
    long nth = 0;        // 0: every call
    bool onwards = false;
    int code = 0;
    // "hang:MS": the call blocks this long (or until LIVESCAN_Close), then
    // goes on as it would have; `code` is then unused.
    std::chrono::milliseconds hang{0};
};

// "LIVESCAN_Init=-2;GetFPRawData@5=-7;EndCapture@3+=0;BeginCapture@3=hang:8000"
// -> rules by full name.
std::map<std::string, std::vector<FaultRule>> ParseFaults(const std::string &text);

struct Config {
    std::uint64_t seed = 1;
    bool changeFinger = false;
    double fps = 25.0;
    bool alwaysPressed = false;
    std::string faults;
    std::string replayFolder;
    // Forced on every placement, or drawn per placement in natural proportions.
    std::optional<Condition> condition;
    // How strongly the skin distorts (1: as real placements vary, 0: not at all).
    float distortionStrength = 1.0f;
    static Config FromEnvironment();
};

// How a placement of the live sequence goes: put down and lifted calmly,
// put down in a hurry (lands fast and moving, lifts fast), slid across the
// glass for a moment while pressed, or lifted early.
enum class PlacementStyle { Steady, Hurried, Sliding, LiftedEarly };

// What frame `index` of the sequence shows.
struct FrameSpec {
    std::uint64_t fingerSeed = 0;
    float contact = 0;  // 0 = no finger
    Placement placement;
    PlacementStyle style = PlacementStyle::Steady;
};
FrameSpec SequenceFrame(const Config &config, long index);

// The masters of the fingers in use: made on first use, or ahead of time
// on a thread of their own so that a new finger's arrival does not hold up
// a frame (making one takes more than a frame interval: about 50 ms of CPU,
// longer on a busy machine), and kept while they are likely to be wanted
// again.
class FingerStore {
public:
    FingerStore();
    FingerStore(const FingerStore &) = delete;
    FingerStore &operator=(const FingerStore &) = delete;
    ~FingerStore();

    // The master of finger `seed`: kept, or waited for when it is being
    // made ahead, or made now.
    std::shared_ptr<const FingerMaster> Get(std::uint64_t seed);
    // Starts making finger `seed` in the background, unless it is kept or
    // another is being made (the caller asks again with a later frame).
    void MakeAhead(std::uint64_t seed);
    // Waits until nothing is being made in the background.
    void Settle();
    // Stops making ahead: waits for a finger being made, and starts no
    // other thread until Open() (fingers asked for are then made on the
    // asking thread). The device's Close and Init.
    void Close();
    void Open();
    bool Holds(std::uint64_t seed);
    // Threads started to make a finger ahead, since the store was made.
    std::uint64_t MakersStarted();

    // Fingers kept at most: the one on the glass, the previous one (its
    // latent print may still be there) and the next one.
    static constexpr std::size_t kKept = 4;

private:
    void Keep(std::uint64_t seed, std::shared_ptr<const FingerMaster> master);  // mutex_ held
    // Waits for the maker to finish (at most `limit`), then joins it, or
    // lets it go when it did not finish in time or `join` is false.
    void WaitForMaker(std::optional<std::chrono::seconds> limit, bool join = true);

    std::mutex mutex_;
    std::condition_variable made_;
    struct Kept {
        std::shared_ptr<const FingerMaster> master;
        std::uint64_t lastUse = 0;
    };
    std::map<std::uint64_t, Kept> kept_;
    std::uint64_t uses_ = 0;
    bool making_ = false;
    bool open_ = true;
    std::uint64_t makingSeed_ = 0;
    std::uint64_t makersStarted_ = 0;
    std::thread maker_;  // joined before the next is started, and at the end
};

class Device {
public:
    // Returns the scripted result for this call of `entry`, or 0 when none
    // applies; a scripted hang blocks here first.
    int Fault(const char *entry);
    // Calls waiting in a scripted hang now.
    int Hanging();

    // A fresh start: passes left open (a caller that gave up after a
    // failed frame) are closed.
    int Init();
    int Close();
    // Opens the calling thread's pass; one already open is begun anew.
    int BeginCapture();
    // Ends the calling thread's pass.
    int EndCapture();
    int GetFrame(std::uint8_t *image);  // the next frame of the sequence (or replay)

    std::mutex settingsMutex;
    SensorSettings settings;

    // Renders frame `index` without pacing (tests, benchmarks, contact sheets).
    void RenderFrame(const Config &config, long index, std::uint8_t *image);

    // The master of a finger, generated on first use and kept for a while.
    std::shared_ptr<const FingerMaster> Finger(std::uint64_t seed) { return fingers_.Get(seed); }
    FingerStore &Fingers() { return fingers_; }

private:

    // Capture passes are per thread, so that two threads can run passes
    // at once; a thread has at most one open.
    bool HasPass();

    // Init and Close one at a time, and the calls in flight that may start
    // a thread (GetFrame): Close waits for them, and none starts after it.
    std::mutex lifeMutex_;
    std::condition_variable callsDone_;
    int callsInFlight_ = 0;
    std::atomic<bool> initialised_{false};
    std::mutex passMutex_;
    std::vector<std::thread::id> openPasses_;
    std::mutex mutex_;  // frames, masters, replay, faults
    Config config_;
    std::map<std::string, std::vector<FaultRule>> faults_;
    std::map<std::string, long> callCounts_;
    std::vector<std::string> replayFiles_;
    long frameIndex_ = 0;
    std::chrono::steady_clock::time_point nextFrame_{};
    bool faultsLoaded_ = false;
    std::string faultScript_;
    // Scripted hangs wait here, apart from mutex_ so that the device goes on
    // answering other threads; Close lets every waiting one go.
    std::mutex hangMutex_;
    std::condition_variable hangReleased_;
    std::uint64_t closes_ = 0;
    int hanging_ = 0;
    FingerStore fingers_;
};

Device &TheDevice();

// One impression of finger `seed` at its `placement`-th placement, finger
// pressed and in normal condition (for tests, benchmarks and pictures that
// need a good finger).
std::vector<std::uint8_t> PressedImpression(std::uint64_t seed, long placement, long frame = 30);

}  // namespace scanner
