// Where the shared WSQ reference set lives, and reading its files.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace wsq_test {

// The build's copy of the shared data, or PYRANA_SHARED_DATA from the
// environment (how the data-missing test points the program elsewhere).
inline std::filesystem::path SharedData() {
    const char *override = std::getenv("PYRANA_SHARED_DATA");
    return override != nullptr && *override != '\0' ? std::filesystem::path(override) : std::filesystem::path(PYRANA_SHARED_DATA);
}

inline const std::filesystem::path kReference = SharedData() / "wsq-reference";

inline std::vector<std::uint8_t> ReadAll(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace wsq_test
