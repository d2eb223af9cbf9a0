// Runs a fuzz target as a plain program over the files named on its command
// line (the kept inputs and crashers), so that the normal suite replays
// them. Linked with one target's LLVMFuzzerTestOneInput.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

int main(int argc, char **argv) {
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[i]);
            return 1;
        }
        const std::vector<std::uint8_t> d((std::istreambuf_iterator<char>(in)), {});
        LLVMFuzzerTestOneInput(d.data(), d.size());
        ++count;
    }
    std::printf("%s: %d inputs without fault\n", argv[0], count);
    return 0;
}
