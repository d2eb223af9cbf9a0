// Records made ready for matching, remembered by their bytes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "components/library_contract.h"
#include "fingerprint_algorithm/matcher.h"

namespace fpr {

// The last few distinct records one thread matched, each decoded and
// prepared once. The three-shot test matches every shot against the two
// others, and a search matches one probe against many records: each record
// is then decoded and indexed once, not once per comparison. Not shared
// between threads (each keeps its own, see FP_FeatureMatch).
class PreparedRecords {
public:
    static constexpr int kSlots = 8;
    // The record of these FEATURE_BYTES bytes, prepared; nullptr when they are not a
    // valid record. Stays valid until kSlots - 1 other records have been
    // asked for since (least recently used goes first). Throws
    // std::bad_alloc.
    const PreparedTemplate *Get(const std::uint8_t *record);

private:
    struct Slot {
        std::array<std::uint8_t, FEATURE_BYTES> bytes{};
        std::unique_ptr<const PreparedTemplate> prepared;
        std::uint64_t used = 0;
    };
    std::array<Slot, kSlots> slots_;
    std::uint64_t clock_ = 0;
};

}  // namespace fpr
