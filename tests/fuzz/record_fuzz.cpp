// Fuzz target for feature records and the matcher. The fuzzer's bytes make
// two 512-byte records. Each is first decoded as it stands (the decoder's
// own checks), then made well-formed where the format demands it -- magic,
// a version it reads, a count its minutiae area holds, the unused bytes
// zero, the checksum -- so that most inputs reach the matcher with
// arbitrary minutiae, flow and period. A score outside [0, 1], or one that
// depends on the order of the records, aborts like a crash. Built with
// -fsanitize=fuzzer for fuzzing; with replay_main.cpp a plain program that
// runs the files named on its command line.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "components/library_contract.h"
#include "fingerprint_algorithm/matcher.h"
#include "fingerprint_algorithm/record.h"

namespace {

using Bytes = std::array<std::uint8_t, FEATURE_BYTES>;

// Where each format's minutiae end at most (its flow or the end follows).
int MinutiaeEnd(int version) { return version == 1 ? FEATURE_BYTES : version == 2 ? FEATURE_BYTES - 48 : FEATURE_BYTES - 96; }

void MakeWellFormed(Bytes &r) {
    std::memcpy(r.data(), "PYFR", 4);
    r[4] = static_cast<std::uint8_t>(1 + r[4] % fpr::kRecordVersion);
    r[5] = static_cast<std::uint8_t>(r[5] % 3);
    r[7] = static_cast<std::uint8_t>(r[7] % 101);
    const int capacity = (MinutiaeEnd(r[4]) - 32) / 6;
    r[8] = static_cast<std::uint8_t>(r[8] % (capacity + 1));
    r[9] = static_cast<std::uint8_t>(r[9] % 5);
    std::fill(r.begin() + 32 + 6 * r[8], r.begin() + MinutiaeEnd(r[4]), std::uint8_t{0});
    const std::uint32_t crc = fpr::Crc32(r.data() + 16, FEATURE_BYTES - 16, fpr::Crc32(r.data(), 12));
    for (int i = 0; i < 4; ++i) r[12 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::array<Bytes, 2> records{};
    for (std::size_t k = 0; k < 2; ++k)
        if (size > k * FEATURE_BYTES)
            std::memcpy(records[k].data(), data + k * FEATURE_BYTES, std::min<std::size_t>(FEATURE_BYTES, size - k * FEATURE_BYTES));
    std::array<fpr::Template, 2> t;
    for (std::size_t k = 0; k < 2; ++k) {
        fpr::DecodeRecord(records[k].data(), t[k]);
        MakeWellFormed(records[k]);
        if (!fpr::DecodeRecord(records[k].data(), t[k])) std::abort();  // made well-formed: must be read
    }
    const fpr::PreparedTemplate a(t[0]), b(t[1]);
    const float ab = fpr::MatchTemplates(a, b), ba = fpr::MatchTemplates(b, a);
    if (!(ab >= 0.0f && ab <= 1.0f) || ab != ba) std::abort();
    fpr::MatchDetail detail;
    fpr::RawMatch(a, b, detail);
    for (const auto &[i, j] : detail.pairs)
        if (i < 0 || j < 0 || i >= static_cast<int>(a.get().minutiae.size()) || j >= static_cast<int>(b.get().minutiae.size())) std::abort();
    return 0;
}
