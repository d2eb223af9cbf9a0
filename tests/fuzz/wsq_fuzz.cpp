// Fuzz target for the WSQ decoder. Every input is followed by exactly the
// export's guard (65536 zero bytes, then FF A1) and nothing more, in a heap
// block of that size, so AddressSanitizer catches any read beyond it.
// Built with -fsanitize=fuzzer for fuzzing; with PYRANA_FUZZ_REPLAY it is a
// plain program that runs the files named on its command line.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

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

#ifdef PYRANA_FUZZ_REPLAY
int main(int argc, char **argv) {
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "wsq_fuzz_replay: cannot read %s\n", argv[i]);
            return 1;
        }
        const std::vector<std::uint8_t> d((std::istreambuf_iterator<char>(in)), {});
        LLVMFuzzerTestOneInput(d.data(), d.size());
        ++count;
    }
    std::printf("wsq_fuzz_replay: %d inputs decoded without fault\n", count);
    return 0;
}
#endif
