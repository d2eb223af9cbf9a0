// SHA-256 (FIPS 180-4), for naming exactly which library file was checked.
// Written here rather than taken from a crypto library: the checker must
// build alike for Linux and both Windows targets with nothing more than the
// compiler, and hashing a file is all it needs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace check {

class Sha256 {
public:
    Sha256();
    void Update(const void *data, std::size_t n);
    // The digest; the object is spent afterwards.
    std::array<std::uint8_t, 32> Finish();

private:
    void Block(const std::uint8_t *block);
    std::uint32_t h_[8];
    std::uint8_t buffer_[64];
    std::size_t buffered_ = 0;
    std::uint64_t bytes_ = 0;
};

// Lower-case hex of the digest of `n` bytes.
std::string Sha256Hex(const void *data, std::size_t n);
// Lower-case hex of a file's digest; empty when it cannot be read (`error` says why).
std::string Sha256OfFile(const std::string &file, std::string &error);

}  // namespace check
