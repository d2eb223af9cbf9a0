#include "simulated_scanner/device.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <system_error>
#include <thread>

#include "components/library_contract.h"
#include "image_files/image_files.h"
#include "simulated_scanner/parameters.h"
#include "simulated_scanner/random.h"
#include "simulated_scanner/simulated_scanner.h"

namespace scanner {

namespace {
constexpr const char *kFaultsVariable = "PYRANA_SCANNER_FAULTS";
}  // namespace

Device &TheDevice() {
    static Device device;
    return device;
}

std::vector<std::uint8_t> PressedImpression(std::uint64_t seed, long placement, long frame) {
    Config config;
    config.seed = seed;
    config.alwaysPressed = true;
    config.condition = Condition::Normal;
    std::vector<std::uint8_t> image(IMAGE_BYTES);
    TheDevice().RenderFrame(config, placement * kFramesPressed + frame, image.data());
    return image;
}

std::map<std::string, std::vector<FaultRule>> ParseFaults(const std::string &text) {
    std::map<std::string, std::vector<FaultRule>> rules;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ';')) {
        item.erase(std::remove_if(item.begin(), item.end(), [](unsigned char c) { return std::isspace(c); }), item.end());
        const auto eq = item.find('=');
        if (item.empty() || eq == std::string::npos) continue;
        std::string name = item.substr(0, eq);
        FaultRule rule;
        const std::string value = item.substr(eq + 1);
        try {
            std::size_t used = 0;
            if (value.rfind("hang:", 0) == 0) {
                const long ms = std::stol(value.substr(5), &used);
                if (ms < 1 || used != value.size() - 5) continue;
                // "For ever" is a day: a deadline further off overflows the clock.
                rule.hang = std::chrono::milliseconds(std::min(ms, 86400000L));
            } else {
                rule.code = std::stoi(value);
            }
        } catch (...) {
            continue;
        }
        const auto at = name.find('@');
        if (at != std::string::npos) {
            std::string n = name.substr(at + 1);
            name.resize(at);
            if (!n.empty() && n.back() == '+') {
                rule.onwards = true;
                n.pop_back();
            }
            try {
                rule.nth = std::stol(n);
            } catch (...) {
                continue;
            }
            if (rule.nth < 1) continue;
        }
        if (name.rfind("LIVESCAN_", 0) != 0) name = "LIVESCAN_" + name;
        rules[name].push_back(rule);
    }
    return rules;
}

Config Config::FromEnvironment() {
    Config c;
    if (const char *v = std::getenv("PYRANA_SCANNER_SEED")) c.seed = std::strtoull(v, nullptr, 10);
    if (const char *v = std::getenv("PYRANA_SCANNER_CHANGE_FINGER")) c.changeFinger = std::atoi(v) != 0;
    if (const char *v = std::getenv("PYRANA_SCANNER_FPS")) c.fps = std::max(0.0, std::strtod(v, nullptr));
    if (const char *v = std::getenv("PYRANA_SCANNER_SEQUENCE")) c.alwaysPressed = std::string(v) == "pressed";
    if (const char *v = std::getenv(kFaultsVariable)) c.faults = v;
    if (const char *v = std::getenv("PYRANA_SCANNER_REPLAY")) c.replayFolder = v;
    // An unknown name is ignored: conditions come in natural proportions.
    if (const char *v = std::getenv("PYRANA_SCANNER_CONDITION")) c.condition = ParseCondition(v);
    return c;
}

namespace {

constexpr double kDegree = 3.14159265358979 / 180.0;

// Everything that stays the same for one placement (one cycle of the
// sequence): where and how the finger lies, its condition, and how the
// placement goes.
struct PlacementPlan {
    std::uint64_t fingerSeed = 0;
    Placement placement;
    PlacementStyle style = PlacementStyle::Steady;
    // Moving: the finger circles about its place (radius px, radians per frame, start).
    float swayAmplitude = 0, swayOmega = 0, swayAngle = 0;
    // Sliding: from pressed frame slideStart on, over kSlideFrames frames, by (slideX, slideY).
    int slideStart = 0;
    float slideX = 0, slideY = 0;
    // Lifted early: the pressed phase lasts this many frames.
    int pressedFrames = kFramesPressed;
};

constexpr int kSlideFrames = 8;

long CycleLength(const Config &config) { return config.alwaysPressed ? kFramesPressed : kFramesPerCycle; }

std::uint64_t FingerOfCycle(const Config &config, long cycle) {
    return config.changeFinger ? config.seed + static_cast<std::uint64_t>(cycle) : config.seed;
}

// Each aspect draws from its own stream, so forcing a condition leaves the
// placement, and the placement style, as they would have been.
PlacementPlan PlanPlacement(const Config &config, long cycle) {
    PlacementPlan plan;
    const std::uint64_t key = Mix(config.seed, static_cast<std::uint64_t>(cycle));
    plan.fingerSeed = FingerOfCycle(config, cycle);
    Random rng(Mix(key, 0x91ACE));
    Placement &p = plan.placement;
    p.dx = static_cast<float>(rng.Uniform(-kMaxOffset, kMaxOffset));
    p.dy = static_cast<float>(rng.Uniform(-kMaxOffset, kMaxOffset));
    p.rotation = static_cast<float>(rng.Uniform(-kMaxRotationDeg, kMaxRotationDeg) * kDegree);
    p.pressure = static_cast<float>(rng.Uniform(0.3, 0.8));
    p.moisture = static_cast<float>(rng.Uniform(-0.4, 0.3));
    p.skinSeed = rng.Next();

    Random conditionRng(Mix(key, 0xC0D1));
    p.condition = config.condition ? *config.condition : DrawCondition(conditionRng.Uniform());
    Random detail(Mix(key, 0xDE7A));
    const auto sign = [&] { return detail.Uniform() < 0.5 ? -1.0f : 1.0f; };
    switch (p.condition) {
    case Condition::Normal:
    case Condition::Scarred:
        break;
    case Condition::Dry:
        p.moisture = static_cast<float>(detail.Uniform(-1.0, -0.75));
        break;
    case Condition::Wet:
        p.moisture = static_cast<float>(detail.Uniform(0.65, 1.0));
        break;
    case Condition::Light:
        p.pressure = static_cast<float>(detail.Uniform(0.0, 0.12));
        break;
    case Condition::Heavy:
        p.pressure = static_cast<float>(detail.Uniform(1.05, 1.25));
        break;
    case Condition::Partial: {
        const double kind = detail.Uniform();
        if (kind < 0.4) {  // off an edge: sideways, or up or down
            if (detail.Uniform() < 0.6) p.dx = sign() * static_cast<float>(detail.Uniform(80, 120));
            else p.dy = sign() * static_cast<float>(detail.Uniform(110, 160));
        } else if (kind < 0.7) {  // only the tip touches
            p.tipOnly = static_cast<float>(detail.Uniform(0.6, 0.9));
        } else {  // turned far, and so pushed aside
            p.rotation = sign() * static_cast<float>(detail.Uniform(25, 45) * kDegree);
            p.dx += sign() * static_cast<float>(detail.Uniform(20, 50));
        }
        break;
    }
    case Condition::Smudged: {
        // The platen still holds the previous placement's print, fading.
        Random previous(Mix(Mix(config.seed, static_cast<std::uint64_t>(cycle - 1)), 0x91ACE));
        p.latentFinger = FingerOfCycle(config, cycle - 1);
        p.latentDx = static_cast<float>(previous.Uniform(-kMaxOffset, kMaxOffset));
        p.latentDy = static_cast<float>(previous.Uniform(-kMaxOffset, kMaxOffset));
        p.latentRotation = static_cast<float>(previous.Uniform(-kMaxRotationDeg, kMaxRotationDeg) * kDegree);
        // Offset from where the new finger lies, or it would hide under it.
        p.latentDx += sign() * static_cast<float>(detail.Uniform(40, 80));
        p.latentDy += sign() * static_cast<float>(detail.Uniform(0, 40));
        p.latent = static_cast<float>(detail.Uniform(0.18, 0.32));
        break;
    }
    case Condition::Moving:
        // An unsteady finger circles about its place without stopping, so
        // every frame is smeared; a jerky sensor exposure doubles edges.
        plan.swayAmplitude = static_cast<float>(detail.Uniform(6, 14));
        plan.swayOmega = static_cast<float>(detail.Uniform(2.5, 5.0)) / plan.swayAmplitude;  // 2.5-5 px/frame
        plan.swayAngle = static_cast<float>(detail.Uniform(0, 6.283185307));
        p.doubleEdge = static_cast<float>(detail.Uniform(0.2, 0.45));
        break;
    }
    // The skin's distortion on this placement, about the contact it makes.
    {
        Random distortionRng(Mix(key, 0xD157));
        const float reach = 0.80f + 0.25f * std::clamp(p.pressure, 0.0f, 1.0f);
        const float side = p.condition == Condition::Partial ? kPartialContact : 1.0f;
        p.distortion = DrawDistortion(distortionRng, config.distortionStrength, kContactHalfWidth * side * reach, kContactHalfHeight * side * reach,
                                      p.pressure);
    }
    // Scars belong to the finger: shown at every placement of a scarred
    // finger, and on every finger when forced; never when a good finger
    // (normal) is forced.
    if (config.condition) {
        p.scars = *config.condition == Condition::Scarred;
    } else {
        p.scars = Random(Mix(plan.fingerSeed, 0x5CA2)).Uniform() < kScarredFingerShare;
        if (p.scars && p.condition == Condition::Normal) p.condition = Condition::Scarred;
    }

    if (!config.alwaysPressed) {
        Random styleRng(Mix(key, 0x57E1));
        const double u = styleRng.Uniform();
        if (u < kHurriedShare) {
            plan.style = PlacementStyle::Hurried;
        } else if (u < kHurriedShare + kSlidingShare) {
            plan.style = PlacementStyle::Sliding;
            plan.slideStart = static_cast<int>(styleRng.Uniform(10, 50));
            const double length = styleRng.Uniform(10, 25), angle = styleRng.Uniform(0, 6.283185307);
            plan.slideX = static_cast<float>(length * std::cos(angle));
            plan.slideY = static_cast<float>(length * std::sin(angle));
        } else if (u < kHurriedShare + kSlidingShare + kLiftedEarlyShare) {
            plan.style = PlacementStyle::LiftedEarly;
            plan.pressedFrames = static_cast<int>(styleRng.Uniform(15, 30));
        }
    }
    return plan;
}

// Where the finger is at frame f of its pressed phase (offset from its place).
void PressedOffset(const PlacementPlan &plan, float f, float &x, float &y) {
    // A resting finger creeps a little.
    x = 0.8f * std::sin(f * 0.07f);
    y = 0.6f * std::sin(f * 0.05f + 1.0f);
    if (plan.swayAmplitude > 0) {
        x += plan.swayAmplitude * std::cos(plan.swayOmega * f + plan.swayAngle);
        y += plan.swayAmplitude * std::sin(plan.swayOmega * f + plan.swayAngle);
    }
    if (plan.style == PlacementStyle::Sliding && f > plan.slideStart) {
        const float t = std::min(1.0f, (f - plan.slideStart) / kSlideFrames);
        const float eased = t * t * (3 - 2 * t);
        x += plan.slideX * eased;
        y += plan.slideY * eased;
    }
}

// The skin's rim lagging behind a finger that moves over the glass by
// (lx, ly) px on the sensor: added to the placement's distortion, in the
// finger's frame.
void AddLag(Placement &p, float lx, float ly) {
    const float c = std::cos(p.rotation), s = std::sin(p.rotation);
    p.distortion.shiftX += c * lx + s * ly;
    p.distortion.shiftY += -s * lx + c * ly;
}

}  // namespace

FrameSpec SequenceFrame(const Config &config, long index) {
    FrameSpec frame;
    const long cycleLength = CycleLength(config);
    const long cycle = index / cycleLength;
    const int f = static_cast<int>(index % cycleLength);
    const PlacementPlan plan = PlanPlacement(config, cycle);
    frame.fingerSeed = plan.fingerSeed;
    frame.style = plan.style;
    frame.placement = plan.placement;
    Placement &p = frame.placement;

    const bool hurried = plan.style == PlacementStyle::Hurried;
    const int approach = hurried ? kFramesHurried : kFramesApproach;
    const int lift = hurried ? kFramesHurried : kFramesLift;
    const float lagGain = config.distortionStrength;
    // Offset from the place and where it was a frame before: the
    // difference is what the exposure smears.
    float x = 0, y = 0, px = 0, py = 0;
    float contact = 1.0f, pressure = p.pressure;
    if (config.alwaysPressed) {
        PressedOffset(plan, static_cast<float>(f), x, y);
        PressedOffset(plan, f - 1.0f, px, py);
    } else if (f < kFramesAbsent) {
        contact = 0.0f;
    } else if (f < kFramesAbsent + approach) {
        // Coming down: the finger lands with a little sideways travel
        // (a hurried one with much more), growing contact and pressure.
        const float t = (f - kFramesAbsent + 1.0f) / approach;
        const float travel = hurried ? 28.0f : 6.0f;
        const float angle = static_cast<float>(Mix(plan.placement.skinSeed, 0x1A4D) % 628) / 100.0f;
        x = (1 - t) * travel * std::cos(angle);
        y = (1 - t) * travel * std::sin(angle);
        px = (1 - t + 1.0f / approach) * travel * std::cos(angle);
        py = (1 - t + 1.0f / approach) * travel * std::sin(angle);
        contact = 0.6f + 0.4f * t;
        pressure *= t;
        // A hurried finger lands sliding: the rim trails the movement.
        if (hurried) AddLag(p, lagGain * kSettleLag * std::cos(angle), lagGain * kSettleLag * std::sin(angle));
    } else if (f < kFramesAbsent + approach + plan.pressedFrames) {
        const int g = f - kFramesAbsent - approach;
        PressedOffset(plan, static_cast<float>(g), x, y);
        PressedOffset(plan, g - 1.0f, px, py);
        if (hurried && g < kSettleFrames) {
            // ... and settles once it stops.
            const float angle = static_cast<float>(Mix(plan.placement.skinSeed, 0x1A4D) % 628) / 100.0f;
            const float left = lagGain * kSettleLag * (1.0f - static_cast<float>(g + 1) / kSettleFrames);
            AddLag(p, left * std::cos(angle), left * std::sin(angle));
        }
        if (plan.style == PlacementStyle::Sliding && g > plan.slideStart) {
            // Sliding, the rim trails the movement; stopped, the skin
            // keeps part of the drag for a while, then settles.
            const float t = (g - plan.slideStart) / static_cast<float>(kSlideFrames);
            const float trail = t < 1.0f ? std::sin(3.14159265f * t) + 0.4f * t
                                         : 0.4f * std::max(0.0f, 1.0f - (t - 1.0f) * kSlideFrames / kSettleFrames);
            const float length = std::hypot(plan.slideX, plan.slideY);
            if (length > 0) AddLag(p, -lagGain * kSlideLag * trail * plan.slideX / length, -lagGain * kSlideLag * trail * plan.slideY / length);
        }
    } else if (f < kFramesAbsent + approach + plan.pressedFrames + lift) {
        // Lifting: contact and pressure fall; a hurried lift drags.
        const int g = f - kFramesAbsent - approach - plan.pressedFrames;
        const float t = 1.0f - (g + 1.0f) / (lift + 1.0f);
        PressedOffset(plan, static_cast<float>(plan.pressedFrames), x, y);
        px = x;
        py = y;
        if (hurried) y -= 6.0f * (g + 1.0f), py -= 6.0f * g;
        contact = 0.6f + 0.4f * t;
        pressure *= t;
    } else {
        contact = 0.0f;  // gone until the next placement
    }
    p.dx += x;
    p.dy += y;
    p.blurX = x - px;
    p.blurY = y - py;
    p.pressure = pressure;
    frame.contact = contact;
    return frame;
}

// The device lives in a static, so at process exit its store waits for a
// finger still being made (below) while other statics are destroyed; the
// finger-making filters must be made first, to be destroyed after that wait.
FingerStore::FingerStore() { PrepareFingerMaking(); }

FingerStore::~FingerStore() {
#ifdef _WIN32
    // A library's destructors run inside DllMain, under the loader lock: a
    // thread cannot be joined there (its exit waits for that lock), so the
    // maker is never joined here. After LIVESCAN_Close there is none left;
    // at process exit Windows has already ended it, and it never says it is
    // done: wait only as long as making a finger can take, then let it go.
    // (Unloading the library while a finger is being made, without
    // LIVESCAN_Close, is not supported.)
    WaitForMaker(std::chrono::seconds(5), false);
#else
    Settle();
#endif
}

void FingerStore::Keep(std::uint64_t seed, std::shared_ptr<const FingerMaster> master) {
    if (kept_.size() >= kKept && kept_.find(seed) == kept_.end()) {
        // The least recently used goes: never the finger on the glass or the one made ahead for it.
        const auto oldest = std::min_element(kept_.begin(), kept_.end(),
                                             [](const auto &a, const auto &b) { return a.second.lastUse < b.second.lastUse; });
        kept_.erase(oldest);
    }
    kept_[seed] = Kept{std::move(master), ++uses_};
}

std::shared_ptr<const FingerMaster> FingerStore::Get(std::uint64_t seed) {
    std::unique_lock<std::mutex> lock(mutex_);
    made_.wait(lock, [&] { return !(making_ && makingSeed_ == seed); });
    auto it = kept_.find(seed);
    if (it != kept_.end()) {
        it->second.lastUse = ++uses_;
        return it->second.master;
    }
    auto master = std::make_shared<const FingerMaster>(GenerateFinger(seed));
    Keep(seed, master);
    return master;
}

void FingerStore::MakeAhead(std::uint64_t seed) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!open_ || making_ || kept_.find(seed) != kept_.end()) return;
    // The last maker has finished its work (making_ is false): joining only
    // waits for its thread to end.
    if (maker_.joinable()) maker_.join();
    making_ = true;
    makingSeed_ = seed;
    try {
        maker_ = std::thread([this, seed] {
            std::shared_ptr<const FingerMaster> master;
            try {
                master = std::make_shared<const FingerMaster>(GenerateFinger(seed));
            } catch (const std::exception &) {
                // Out of memory: Get() makes it when it is needed, or fails there.
            }
            std::lock_guard<std::mutex> guard(mutex_);
            if (master) Keep(seed, std::move(master));
            making_ = false;
            made_.notify_all();
        });
        ++makersStarted_;
    } catch (const std::system_error &) {
        making_ = false;  // no thread to spare: made on first use instead
    }
}

bool FingerStore::Holds(std::uint64_t seed) {
    std::lock_guard<std::mutex> guard(mutex_);
    return kept_.find(seed) != kept_.end();
}

std::uint64_t FingerStore::MakersStarted() {
    std::lock_guard<std::mutex> guard(mutex_);
    return makersStarted_;
}

void FingerStore::Settle() { WaitForMaker(std::nullopt); }

void FingerStore::Close() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        open_ = false;
    }
    Settle();
}

void FingerStore::Open() {
    std::lock_guard<std::mutex> guard(mutex_);
    open_ = true;
}

void FingerStore::WaitForMaker(std::optional<std::chrono::seconds> limit, bool join) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto idle = [&] { return !making_; };
    bool done = true;
    if (limit) done = made_.wait_for(lock, *limit, idle);
    else made_.wait(lock, idle);
    // Joined outside the lock: the thread's last step takes it.
    std::thread maker = std::move(maker_);
    lock.unlock();
    if (!maker.joinable()) return;
    if (done && join) maker.join();
    else maker.detach();
}

int Device::Fault(const char *entry) {
    std::unique_lock<std::mutex> guard(mutex_);
    // The script is read at the first call of any entry point (so that it
    // can make LIVESCAN_Init itself fail) and again whenever it changed;
    // call counts start over with each new script.
    // Every entry point comes here (three times per preview frame): only
    // the one variable is read, and compared without copying.
    const char *value = std::getenv(kFaultsVariable);
    const char *script = value ? value : "";
    if (!faultsLoaded_ || faultScript_ != script) {
        faultsLoaded_ = true;
        faultScript_ = script;
        faults_ = ParseFaults(faultScript_);
        callCounts_.clear();
    }
    const long n = ++callCounts_[entry];
    auto it = faults_.find(entry);
    if (it == faults_.end()) return 0;
    for (const FaultRule &r : it->second) {
        if (!(r.nth == 0 || n == r.nth || (r.onwards && n >= r.nth))) continue;
        if (r.hang.count() == 0) return r.code == 1 ? 0 : r.code;
        // A device that stops answering: the other threads' calls go on
        // (mutex_ is let go), and LIVESCAN_Close ends the wait, so that a
        // caller closing the device is never stuck behind its own hang.
        guard.unlock();
        std::unique_lock<std::mutex> hang(hangMutex_);
        const std::uint64_t closes = closes_;
        ++hanging_;
        hangReleased_.wait_for(hang, r.hang, [&] { return closes_ != closes; });
        --hanging_;
        return 0;
    }
    return 0;
}

int Device::Hanging() {
    std::lock_guard<std::mutex> hang(hangMutex_);
    return hanging_;
}

int Device::Init() {
    std::lock_guard<std::mutex> life(lifeMutex_);
    Config config = Config::FromEnvironment();
    std::vector<std::string> files;
    if (!config.replayFolder.empty()) {
        std::error_code ec;
        for (const auto &entry : std::filesystem::directory_iterator(config.replayFolder, ec)) {
            const std::string ext = entry.path().extension().string();
            if (ext == ".pgm" || ext == ".PGM" || ext == ".bmp" || ext == ".BMP") files.push_back(entry.path().string());
        }
        if (ec || files.empty()) return SCANNER_NO_DEVICE;
        std::sort(files.begin(), files.end());
    }
    {
        std::lock_guard<std::mutex> guard(mutex_);
        config_ = config;
        replayFiles_ = std::move(files);
        frameIndex_ = 0;
        nextFrame_ = std::chrono::steady_clock::now();
        fingers_.Open();
        // The first placement's finger is made while the glass is still empty.
        if (replayFiles_.empty()) fingers_.MakeAhead(FingerOfCycle(config_, 0));
    }
    {
        std::lock_guard<std::mutex> guard(passMutex_);
        openPasses_.clear();
    }
    initialised_ = true;
    return SCANNER_OK;
}

int Device::Close() {
    {
        std::lock_guard<std::mutex> hang(hangMutex_);
        ++closes_;
    }
    hangReleased_.notify_all();
    std::unique_lock<std::mutex> life(lifeMutex_);
    initialised_ = false;
    // Nothing of ours runs after the device is closed, so the library can
    // be unloaded (on Windows a thread cannot be waited for while the
    // library is being unloaded): a frame another thread is getting is
    // waited for (it would start making the next finger), and then the
    // finger being made; no call that comes later starts a thread.
    callsDone_.wait(life, [&] { return callsInFlight_ == 0; });
    fingers_.Close();
    std::lock_guard<std::mutex> guard(passMutex_);
    openPasses_.clear();
    return SCANNER_OK;
}

int Device::BeginCapture() {
    if (!initialised_) return SCANNER_NOT_INITIALISED;
    std::lock_guard<std::mutex> guard(passMutex_);
    const auto self = std::this_thread::get_id();
    if (std::find(openPasses_.begin(), openPasses_.end(), self) == openPasses_.end()) openPasses_.push_back(self);
    return SCANNER_OK;
}

int Device::EndCapture() {
    if (!initialised_) return SCANNER_NOT_INITIALISED;
    std::lock_guard<std::mutex> guard(passMutex_);
    const auto it = std::find(openPasses_.begin(), openPasses_.end(), std::this_thread::get_id());
    if (it == openPasses_.end()) return SCANNER_NO_PASS;
    openPasses_.erase(it);
    return SCANNER_OK;
}

bool Device::HasPass() {
    std::lock_guard<std::mutex> guard(passMutex_);
    return std::find(openPasses_.begin(), openPasses_.end(), std::this_thread::get_id()) != openPasses_.end();
}

void Device::RenderFrame(const Config &config, long index, std::uint8_t *image) {
    const FrameSpec frame = SequenceFrame(config, index);
    SensorSettings settings;
    {
        std::lock_guard<std::mutex> guard(settingsMutex);
        settings = this->settings;
    }
    const auto finger = frame.contact > 0 ? Finger(frame.fingerSeed) : nullptr;
    // The latent stays on the glass whether or not a finger is down.
    const auto latent = frame.placement.latent > 0 ? Finger(frame.placement.latentFinger) : nullptr;
    RenderImpression(finger.get(), frame.placement, frame.contact, Mix(config.seed ^ 0xF4A3E, static_cast<std::uint64_t>(index)),
                     settings, image, latent.get());
}

int Device::GetFrame(std::uint8_t *image) {
    {
        std::lock_guard<std::mutex> life(lifeMutex_);
        if (!initialised_) return SCANNER_NOT_INITIALISED;
        ++callsInFlight_;
    }
    struct InFlight {
        Device &device;
        ~InFlight() {
            std::lock_guard<std::mutex> life(device.lifeMutex_);
            if (--device.callsInFlight_ == 0) device.callsDone_.notify_all();
        }
    } inFlight{*this};
    if (!HasPass()) return SCANNER_NO_PASS;
    std::lock_guard<std::mutex> guard(mutex_);
    // Paced like a real sensor: one frame per frame interval.
    if (config_.fps > 0) {
        const auto now = std::chrono::steady_clock::now();
        if (nextFrame_ > now) std::this_thread::sleep_until(nextFrame_);
        const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(1.0 / config_.fps));
        nextFrame_ = std::max(nextFrame_, now) + interval;
    }
    const long index = frameIndex_++;
    if (!replayFiles_.empty()) {
        image_files::GrayImage img;
        if (!image_files::ReadGrayImage(replayFiles_[static_cast<std::size_t>(index) % replayFiles_.size()], img)) {
            std::memset(image, 255, IMAGE_BYTES);
            return SCANNER_NO_DEVICE;
        }
        image_files::CentreInto(img, image);
        return SCANNER_OK;
    }
    RenderFrame(config_, index, image);
    // The next placement's finger is made while this one is on the glass.
    fingers_.MakeAhead(FingerOfCycle(config_, index / CycleLength(config_) + 1));
    return SCANNER_OK;
}

}  // namespace scanner
