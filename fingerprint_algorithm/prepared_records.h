// Records made ready for matching, remembered by their bytes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "components/library_contract.h"
#include "fingerprint_algorithm/matcher.h"

namespace fpr {

// The last distinct records one thread matched, each decoded and prepared
// once. The three-shot test matches every shot against the two others, and
// a search matches one probe against a gallery: each record is then
// decoded and indexed once, not once per comparison, as long as the
// gallery fits (kSlots records; a prepared record takes about 50 KB, so a
// full cache about 6.5 MB). Not shared between threads (each keeps its own,
// see FP_FeatureMatch).
class PreparedRecords {
public:
    static constexpr int kSlots = 128;
    // The record of these FEATURE_BYTES bytes, prepared; nullptr when they are not a
    // valid record. Stays valid through the next call (which may prepare
    // another record, but never in its place), and after that as long as it
    // is kept: when all slots are taken, a slot chosen at random goes, never
    // the one asked for last. (Least recently used would keep nothing of a
    // gallery slightly larger than the cache searched again and again;
    // random choice keeps most of it.) Throws std::bad_alloc.
    const PreparedTemplate *Get(const std::uint8_t *record);

private:
    struct Entry {
        Entry(const std::uint8_t *record, Template t);
        std::array<std::uint8_t, FEATURE_BYTES> bytes;
        PreparedTemplate prepared;
    };
    // Looked through on every call: the hashes of the slots' bytes (to
    // pass over other records quickly), apart from the entries themselves.
    std::array<std::uint64_t, kSlots> hash_{};
    int filled_ = 0;  // slots 0 .. filled_ - 1 hold records
    std::array<std::unique_ptr<const Entry>, kSlots> entries_;
    int last_ = -1;                           // the slot asked for last
    // The last two distinct slots asked for, looked at first (their bytes
    // compared, so a slot refilled since is simply a miss).
    std::array<int, 2> recent_{-1, -1};
    void Remember(int slot);
    std::uint64_t random_ = 0x2545F4914F6CDD1Dull;  // xorshift state, for the slot that goes
};

}  // namespace fpr
