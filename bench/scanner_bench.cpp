// The simulated scanner's costs: a new finger, and one frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "components/library_contract.h"
#include "simulated_scanner/device.h"
#include "simulated_scanner/finger_master.h"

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

}  // namespace
