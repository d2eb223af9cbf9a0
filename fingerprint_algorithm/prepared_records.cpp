#include "fingerprint_algorithm/prepared_records.h"

#include <cstring>

#include "fingerprint_algorithm/record.h"

namespace fpr {

const PreparedTemplate *PreparedRecords::Get(const std::uint8_t *record) {
    Slot *oldest = &slots_[0];
    for (Slot &slot : slots_) {
        if (slot.prepared && std::memcmp(slot.bytes.data(), record, slot.bytes.size()) == 0) {
            slot.used = ++clock_;
            return slot.prepared.get();
        }
        if (slot.used < oldest->used) oldest = &slot;
    }
    Template t;
    if (!DecodeRecord(record, t)) return nullptr;
    auto prepared = std::make_unique<const PreparedTemplate>(std::move(t));
    std::memcpy(oldest->bytes.data(), record, oldest->bytes.size());
    oldest->prepared = std::move(prepared);
    oldest->used = ++clock_;
    return oldest->prepared.get();
}

}  // namespace fpr
