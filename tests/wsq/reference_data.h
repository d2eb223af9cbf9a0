// Where the shared WSQ reference set lives, and reading its files.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace wsq_test {

inline const std::filesystem::path kReference = std::filesystem::path(PYRANA_SHARED_DATA) / "wsq-reference";

inline std::vector<std::uint8_t> ReadAll(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace wsq_test
