#include "tests/fakes/fake_control.h"

#include "components/library_contract.h"

namespace fakes {

Control &TheControl() {
    static Control control;
    return control;
}

std::vector<std::uint8_t> DefaultImage(int index) {
    std::vector<std::uint8_t> image(IMAGE_BYTES);
    for (int y = 0; y < IMAGE_HEIGHT; ++y)
        for (int x = 0; x < IMAGE_WIDTH; ++x)
            image[static_cast<std::size_t>(y) * IMAGE_WIDTH + x] = static_cast<std::uint8_t>((x + y + index * 7) & 0xFF);
    return image;
}

void Control::Reset() {
    std::lock_guard<std::mutex> guard(mutex);
    description.assign(1024, 0);
    version[0] = '0';
    version[1] = '1';
    version[2] = '0';
    version[3] = '2';
    images.clear();
    fillRawImage = true;
    qualities.clear();
    defaultQuality = 60;
    featureScores.clear();
    defaultFeatureScore = 0.9f;
    imageScores.clear();
    defaultImageScore = 0.8f;
    decompressed.assign(IMAGE_BYTES, 128);
    captureIndex = 0;
    errorText = "fake error";
    captureInputBytes = 0;
    capturedInput.clear();
    lockHeld = nullptr;
    onCall = nullptr;
    rawDataDelayMs = 0;
    log_.clear();
    counts_.clear();
    scripted_.clear();
    scriptedFrom_.clear();
}

void Control::ScriptResult(const std::string &entry, int nthCall, int result) {
    std::lock_guard<std::mutex> guard(mutex);
    scripted_[entry][nthCall] = result;
}

void Control::ScriptResultFrom(const std::string &entry, int nthCall, int result) {
    std::lock_guard<std::mutex> guard(mutex);
    scriptedFrom_[entry] = {nthCall, result};
}

std::vector<Call> Control::Log() const {
    std::lock_guard<std::mutex> guard(mutex);
    return log_;
}

std::vector<std::string> Control::Names() const {
    std::lock_guard<std::mutex> guard(mutex);
    std::vector<std::string> names;
    for (const Call &c : log_) names.push_back(c.name);
    return names;
}

int Control::Count(const std::string &entry) const {
    std::lock_guard<std::mutex> guard(mutex);
    auto it = counts_.find(entry);
    return it == counts_.end() ? 0 : it->second;
}

int Control::Record(const std::string &entry, std::vector<std::intptr_t> args) {
    std::function<long()> held;
    std::function<void(const std::string &)> hook;
    {
        std::lock_guard<std::mutex> guard(mutex);
        held = lockHeld;
        hook = onCall;
    }
    const long hold = held ? held() : 0;
    if (hook) hook(entry);
    std::lock_guard<std::mutex> guard(mutex);
    log_.push_back(Call{entry, std::move(args), std::this_thread::get_id(), hold != 0, hold});
    const int n = ++counts_[entry];
    auto s = scripted_.find(entry);
    if (s != scripted_.end()) {
        auto r = s->second.find(n);
        if (r != s->second.end()) return r->second;
    }
    auto f = scriptedFrom_.find(entry);
    if (f != scriptedFrom_.end() && n >= f->second.first) return f->second.second;
    return 1;
}

}  // namespace fakes
