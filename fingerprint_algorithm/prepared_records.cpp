#include "fingerprint_algorithm/prepared_records.h"

#include <cstring>

#include "fingerprint_algorithm/record.h"

namespace fpr {
namespace {
// A quick 64-bit hash of a record's bytes, eight at a time.
std::uint64_t HashOf(const std::uint8_t *record) {
    static_assert(FEATURE_BYTES % 8 == 0);
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    for (int k = 0; k < FEATURE_BYTES; k += 8) {
        std::uint64_t word;
        std::memcpy(&word, record + k, 8);
        h = (h ^ word) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    return h;
}
}  // namespace

PreparedRecords::Entry::Entry(const std::uint8_t *record, Template t) : prepared(std::move(t)) {
    std::memcpy(bytes.data(), record, FEATURE_BYTES);
}

const PreparedTemplate *PreparedRecords::Get(const std::uint8_t *record) {
    const std::uint64_t hash = HashOf(record);
    int oldest = 0;
    for (int k = 0; k < kSlots; ++k) {
        if (hash_[k] == hash && entries_[k] && std::memcmp(entries_[k]->bytes.data(), record, FEATURE_BYTES) == 0) {
            used_[k] = ++clock_;
            return &entries_[k]->prepared;
        }
        if (used_[k] < used_[oldest]) oldest = k;
    }
    Template t;
    if (!DecodeRecord(record, t)) return nullptr;
    entries_[oldest] = std::make_unique<const Entry>(record, std::move(t));
    hash_[oldest] = hash;
    used_[oldest] = ++clock_;
    return &entries_[oldest]->prepared;
}

}  // namespace fpr
