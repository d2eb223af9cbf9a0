// Fuzz target for the WSQ decoder. Every input is followed by exactly the
// export's guard (65536 zero bytes, then FF A1) and nothing more, in a heap
// block of that size, so AddressSanitizer catches any read beyond it.
// Built with -fsanitize=fuzzer for fuzzing; with replay_main.cpp a plain
// program that runs the files named on its command line.
#include <cstdint>
#include <cstring>
#include <memory>

#include "fingerprint_algorithm/wsq/wsq.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    constexpr std::size_t kGuard = 65536;
    const std::size_t total = size + kGuard + 2;
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[total]);
    if (size) std::memcpy(buffer.get(), data, size);
    std::memset(buffer.get() + size, 0, kGuard);
    buffer[size + kGuard] = 0xFF;
    buffer[size + kGuard + 1] = 0xA1;
    wsq::Image image;
    wsq::DecodeUnbounded(buffer.get(), image);
    // The bounded decoder on the bare input, in its own exact block.
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[size ? size : 1]);
    if (size) std::memcpy(exact.get(), data, size);
    wsq::Image bounded;
    wsq::Decode(exact.get(), size, bounded);
    return 0;
}
