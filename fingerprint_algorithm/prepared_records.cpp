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
    // A comparison asks for two records, and the next one mostly for one
    // of them again (a probe against a gallery, one shot against the
    // others): those two are looked at before any hashing.
    for (const int k : recent_)
        if (k >= 0 && std::memcmp(entries_[k]->bytes.data(), record, FEATURE_BYTES) == 0) {
            Remember(k);
            return &entries_[k]->prepared;
        }
    const std::uint64_t hash = HashOf(record);
    for (int k = 0; k < filled_; ++k)
        if (hash_[k] == hash && std::memcmp(entries_[k]->bytes.data(), record, FEATURE_BYTES) == 0) {
            Remember(k);
            return &entries_[k]->prepared;
        }
    Template t;
    if (!DecodeRecord(record, t)) return nullptr;
    int slot = filled_;
    if (slot == kSlots) {
        random_ ^= random_ << 13;
        random_ ^= random_ >> 7;
        random_ ^= random_ << 17;
        slot = static_cast<int>(random_ % (kSlots - 1));
        if (slot >= last_) ++slot;  // any slot but the last one asked for
    }
    entries_[slot] = std::make_unique<const Entry>(record, std::move(t));
    hash_[slot] = hash;
    if (slot == filled_) ++filled_;
    Remember(slot);
    return &entries_[slot]->prepared;
}

void PreparedRecords::Remember(int slot) {
    last_ = slot;
    if (recent_[0] != slot) {
        recent_[1] = recent_[0];
        recent_[0] = slot;
    }
}

}  // namespace fpr
