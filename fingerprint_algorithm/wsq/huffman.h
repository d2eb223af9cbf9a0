// Huffman tables of the WSQ format (JPEG-style BITS / HUFFVAL).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace wsq {

struct HuffmanTable {
    std::array<std::uint8_t, 17> bits{};  // bits[1..16]
    std::vector<std::uint8_t> values;
    // Decoding helpers.
    std::array<int, 18> maxCode{}, minCode{}, valPtr{};
    bool defined = false;

    // Prepares the decoding helpers; false for an impossible code set.
    bool Prepare();
};

// Codes for encoding: code and length per symbol (length 0: not in the table).
struct HuffmanCodes {
    std::array<std::uint16_t, 256> code{};
    std::array<std::uint8_t, 256> length{};
};

// Builds a table from symbol frequencies (JPEG Annex K, lengths <= 16, the
// all-ones code left unused).
HuffmanTable BuildTable(const std::array<long, 256> &frequency);
HuffmanCodes MakeCodes(const HuffmanTable &table);

}  // namespace wsq
