#include "simulated_scanner/device.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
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
        try {
            rule.code = std::stoi(item.substr(eq + 1));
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
    return c;
}

FrameSpec SequenceFrame(const Config &config, long index) {
    FrameSpec frame;
    const long cycleLength = config.alwaysPressed ? kFramesPressed : kFramesPerCycle;
    const long cycle = index / cycleLength;
    long f = index % cycleLength;
    frame.fingerSeed = config.changeFinger ? config.seed + static_cast<std::uint64_t>(cycle) : config.seed;

    Random rng(Mix(Mix(config.seed, static_cast<std::uint64_t>(cycle)), 0x91ACE));
    Placement &p = frame.placement;
    p.dx = static_cast<float>(rng.Uniform(-kMaxOffset, kMaxOffset));
    p.dy = static_cast<float>(rng.Uniform(-kMaxOffset, kMaxOffset));
    p.rotation = static_cast<float>(rng.Uniform(-kMaxRotationDeg, kMaxRotationDeg) * 3.14159265358979 / 180.0);
    p.pressure = static_cast<float>(rng.Uniform(0.25, 0.85));
    p.moisture = static_cast<float>(rng.Uniform(-0.7, 0.5));
    p.skinSeed = rng.Next();
    // Now and then a careless placement: far off centre, twisted, too light
    // or too dry or wet, as operators see at a real counter.
    if (rng.Uniform() < kCarelessShare) {
        p.dx *= 2.2f;
        p.dy *= 2.2f;
        p.rotation *= 1.8f;
        p.pressure = static_cast<float>(rng.Uniform(0.05, 0.35));
        p.moisture = rng.Uniform() < 0.5 ? static_cast<float>(rng.Uniform(-1.0, -0.7)) : static_cast<float>(rng.Uniform(0.5, 0.9));
    }

    float contact = 1.0f;
    float pressure = p.pressure;
    if (!config.alwaysPressed) {
        if (f < kFramesAbsent) {
            contact = 0.0f;
        } else if ((f -= kFramesAbsent) < kFramesApproach) {
            const float t = (f + 1.0f) / kFramesApproach;
            contact = 0.6f + 0.4f * t;
            pressure *= t;
        } else if ((f -= kFramesApproach) < kFramesPressed) {
            // A resting finger creeps a little.
            p.dx += 0.8f * std::sin(f * 0.07f);
            p.dy += 0.6f * std::sin(f * 0.05f + 1.0f);
        } else {
            f -= kFramesPressed;
            const float t = 1.0f - (f + 1.0f) / (kFramesLift + 1.0f);
            contact = 0.6f + 0.4f * t;
            pressure *= t;
        }
    }
    p.pressure = pressure;
    frame.contact = contact;
    return frame;
}

std::shared_ptr<const FingerMaster> Device::Finger(std::uint64_t seed) {
    std::lock_guard<std::mutex> guard(mastersMutex_);
    auto it = masters_.find(seed);
    if (it != masters_.end()) return it->second;
    if (masters_.size() >= 4) masters_.clear();  // a few fingers are plenty
    auto master = std::make_shared<const FingerMaster>(GenerateFinger(seed));
    masters_.emplace(seed, master);
    return master;
}

int Device::Fault(const char *entry) {
    std::lock_guard<std::mutex> guard(mutex_);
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
    for (const FaultRule &r : it->second)
        if (r.nth == 0 || n == r.nth || (r.onwards && n >= r.nth)) return r.code == 1 ? 0 : r.code;
    return 0;
}

int Device::Init() {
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
    }
    {
        std::lock_guard<std::mutex> guard(passMutex_);
        openPasses_.clear();
    }
    initialised_ = true;
    return SCANNER_OK;
}

int Device::Close() {
    initialised_ = false;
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
    RenderImpression(finger.get(), frame.placement, frame.contact, Mix(config.seed ^ 0xF4A3E, static_cast<std::uint64_t>(index)),
                     settings, image);
}

int Device::GetFrame(std::uint8_t *image) {
    if (!initialised_) return SCANNER_NOT_INITIALISED;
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
    return SCANNER_OK;
}

}  // namespace scanner
