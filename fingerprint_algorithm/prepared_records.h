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
// gallery fits (kSlots records; a prepared record takes about 40 KB, so a
// full cache about 5 MB). Not shared between threads (each keeps its own,
// see FP_FeatureMatch).
class PreparedRecords {
public:
    static constexpr int kSlots = 128;
    // The record of these FEATURE_BYTES bytes, prepared; nullptr when they are not a
    // valid record. Stays valid until kSlots - 1 other records have been
    // asked for since (least recently used goes first). Throws
    // std::bad_alloc.
    const PreparedTemplate *Get(const std::uint8_t *record);

private:
    struct Entry {
        Entry(const std::uint8_t *record, Template t);
        std::array<std::uint8_t, FEATURE_BYTES> bytes;
        PreparedTemplate prepared;
    };
    // Looked through on every call: the hashes of the slots' bytes (to
    // pass over other records quickly) and when each was last used, apart
    // from the entries themselves.
    std::array<std::uint64_t, kSlots> hash_{};
    std::array<std::uint64_t, kSlots> used_{};
    std::array<std::unique_ptr<const Entry>, kSlots> entries_;
    std::uint64_t clock_ = 0;
};

}  // namespace fpr
