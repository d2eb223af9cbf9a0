// The 512-byte feature record (layout in docs/feature-record.md).
#pragma once

#include <cstdint>

#include "fingerprint_algorithm/image.h"

namespace fpr {

// Records of format 1 (minutiae only), 2 (minutiae and ridge flow) and 3
// (the layout of this one, but bifurcations pointing into their fork) are
// still read.
constexpr std::uint8_t kRecordVersion = 4;

std::uint32_t Crc32(const std::uint8_t *data, std::size_t size, std::uint32_t crc = 0);

// Writes exactly 512 bytes. Minutiae beyond what fits are dropped (they come
// best first); a template without ridge flow or period is written as
// unknown everywhere.
void EncodeRecord(const Template &t, std::uint8_t *record);

// False unless the bytes are a well-formed record of this format (magic,
// version, counts, checksum, unused bytes zero).
bool DecodeRecord(const std::uint8_t *record, Template &t);

}  // namespace fpr
