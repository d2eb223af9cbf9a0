#include "fingerprint_algorithm/wsq/huffman.h"

#include <algorithm>

namespace wsq {

bool HuffmanTable::Prepare() {
    int code = 0, k = 0, total = 0;
    for (int l = 1; l <= 16; ++l) total += bits[l];
    if (total == 0 || total > 256 || static_cast<std::size_t>(total) != values.size()) return false;
    for (int l = 1; l <= 16; ++l) {
        valPtr[l] = k;
        minCode[l] = code;
        code += bits[l];
        k += bits[l];
        maxCode[l] = bits[l] ? code - 1 : -1;
        // More codes than this length can hold: not a prefix code.
        if (code > (1 << l)) return false;
        code <<= 1;
    }
    defined = true;
    return true;
}

HuffmanTable BuildTable(const std::array<long, 256> &frequency) {
    // Code sizes by repeated merging of the two least frequent entries
    // (ties: the larger symbol counts as smaller); symbol 256 is reserved
    // so that no code is all ones.
    std::array<long, 257> freq{};
    for (int i = 0; i < 256; ++i) freq[i] = frequency[i];
    freq[256] = 1;
    std::array<int, 257> codesize{}, others{};
    others.fill(-1);
    for (;;) {
        int c1 = -1, c2 = -1;
        for (int i = 0; i < 257; ++i)
            if (freq[i] > 0 && (c1 < 0 || freq[i] <= freq[c1])) c1 = i;
        for (int i = 0; i < 257; ++i)
            if (freq[i] > 0 && i != c1 && (c2 < 0 || freq[i] <= freq[c2])) c2 = i;
        if (c2 < 0) break;
        freq[c1] += freq[c2];
        freq[c2] = 0;
        ++codesize[c1];
        while (others[c1] >= 0) {
            c1 = others[c1];
            ++codesize[c1];
        }
        others[c1] = c2;
        ++codesize[c2];
        while (others[c2] >= 0) {
            c2 = others[c2];
            ++codesize[c2];
        }
    }
    std::array<int, 40> count{};
    for (int i = 0; i < 257; ++i)
        if (codesize[i] > 0) ++count[std::min(codesize[i], 39)];
    for (int l = 39; l > 16; --l) {
        while (count[l] > 0) {
            int j = l - 2;
            while (count[j] == 0) --j;
            count[l] -= 2;
            count[l - 1] += 1;
            count[j + 1] += 2;
            count[j] -= 1;
        }
    }
    int l = 16;
    while (count[l] == 0) --l;
    count[l] -= 1;  // the reserved symbol goes

    HuffmanTable t;
    for (int i = 1; i <= 16; ++i) t.bits[i] = static_cast<std::uint8_t>(count[i]);
    for (int size = 1; size < 40; ++size)
        for (int i = 0; i < 256; ++i)
            if (codesize[i] == size) t.values.push_back(static_cast<std::uint8_t>(i));
    int total = 0;
    for (int i = 1; i <= 16; ++i) total += t.bits[i];
    t.values.resize(static_cast<std::size_t>(total));
    t.Prepare();
    return t;
}

HuffmanCodes MakeCodes(const HuffmanTable &t) {
    HuffmanCodes c;
    int code = 0, k = 0;
    for (int l = 1; l <= 16; ++l) {
        for (int i = 0; i < t.bits[l]; ++i, ++k) {
            c.code[t.values[k]] = static_cast<std::uint16_t>(code++);
            c.length[t.values[k]] = static_cast<std::uint8_t>(l);
        }
        code <<= 1;
    }
    return c;
}

}  // namespace wsq
