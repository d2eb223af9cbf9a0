// The simulated scanner's costs: a new finger, and one frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "components/library_contract.h"
#include "simulated_scanner/device.h"
#include "simulated_scanner/finger_master.h"
#include "simulated_scanner/parameters.h"
#include "tests/support/environment.h"

namespace {

void BM_NewFinger(benchmark::State &state) {
    std::uint64_t seed = 1000;
    for (auto _ : state) benchmark::DoNotOptimize(scanner::GenerateFinger(seed++));
}
BENCHMARK(BM_NewFinger)->Unit(benchmark::kMillisecond);

void BM_RenderFrame(benchmark::State &state) {
    scanner::Config config;
    config.alwaysPressed = true;
    std::vector<std::uint8_t> frame(IMAGE_BYTES);
    scanner::TheDevice().RenderFrame(config, 0, frame.data());  // the finger exists
    long index = 1;
    for (auto _ : state) {
        scanner::TheDevice().RenderFrame(config, index++ % 70, frame.data());
        benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(BM_RenderFrame)->Unit(benchmark::kMillisecond);

// A live sequence with a new finger at every placement, taken at the
// sensor's pace (25 frames/s, the consumer waiting for each frame's slot):
// how long the slowest frame took to come, and how many missed their slot.
// `ahead`: frames as GetFrame delivers them, the next finger made in the
// background; `on_demand`: the same frames rendered with each finger made
// when its first frame needs it.
void BM_LiveNewFingers(benchmark::State &state, bool ahead) {
    testing_support::SetEnv("PYRANA_SCANNER_FPS", "0");  // paced here instead
    testing_support::SetEnv("PYRANA_SCANNER_SEQUENCE", "live");
    testing_support::SetEnv("PYRANA_SCANNER_CHANGE_FINGER", "1");
    testing_support::UnsetEnv("PYRANA_SCANNER_REPLAY");
    std::vector<std::uint8_t> frame(IMAGE_BYTES);
    const auto interval = std::chrono::milliseconds(40);
    // Two first contacts: the first placement's and the second's.
    const long frames = scanner::kFramesPerCycle + scanner::kFramesAbsent + 5;
    std::uint64_t seed = 5000;
    double slowest = 0, late = 0;
    for (auto _ : state) {
        testing_support::SetEnv("PYRANA_SCANNER_SEED", std::to_string(seed).c_str());
        scanner::Device device;
        if (ahead) {  // Init already starts making the first finger
            device.Init();
            device.BeginCapture();
        }
        const scanner::Config config = scanner::Config::FromEnvironment();
        auto slot = std::chrono::steady_clock::now();
        for (long i = 0; i < frames; ++i) {
            std::this_thread::sleep_until(slot);
            const auto start = std::chrono::steady_clock::now();
            if (ahead) device.GetFrame(frame.data());
            else device.RenderFrame(config, i, frame.data());
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            slowest = std::max(slowest, ms);
            if (ms > 40) ++late;
            slot += interval;
        }
        if (ahead) {
            device.EndCapture();
            device.Close();
        }
        seed += 10;
    }
    state.counters["slowest_ms"] = benchmark::Counter(slowest);
    state.counters["late_frames"] = benchmark::Counter(late, benchmark::Counter::kAvgIterations);
    testing_support::UnsetEnv("PYRANA_SCANNER_CHANGE_FINGER");
    testing_support::UnsetEnv("PYRANA_SCANNER_SEED");
}
BENCHMARK_CAPTURE(BM_LiveNewFingers, on_demand, false)->Iterations(2)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_LiveNewFingers, ahead, true)->Iterations(2)->Unit(benchmark::kSecond);

}  // namespace
