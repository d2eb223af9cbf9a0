#include "fingerprint_algorithm/record.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "components/library_contract.h"
#include "fingerprint_algorithm/parameters.h"

namespace fpr {
namespace {

constexpr std::uint8_t kMagic[4] = {'P', 'Y', 'F', 'R'};
constexpr int kSingularAt = 16;
constexpr int kMinutiaeAt = 32;
constexpr int kMinutiaBytes = 6;
// Formats 3 and 4 keep the ridge flow and then the ridge period, two cells
// per byte (low nibble first), in the last bytes; format 2 had more
// minutiae and the flow alone there, format 1 minutiae up to the end.
// Formats 1 to 3 turned a bifurcation's direction into its fork, format 4
// along its stem.
constexpr int kCellBytes = kFlowCols * kFlowRows / 2;
constexpr int kPeriodAt = FEATURE_BYTES - kCellBytes;
constexpr int kFlowAt = kPeriodAt - kCellBytes;
static_assert(kMinutiaeAt + kMinutiaBytes * kRecordMinutiae == kFlowAt);
constexpr int kSecondFormatFlowAt = FEATURE_BYTES - kCellBytes;
static_assert(kMinutiaeAt + kMinutiaBytes * kSecondFormatMinutiae == kSecondFormatFlowAt);
constexpr float kTwoPi = 6.2831853f;

void Put16(std::uint8_t *p, unsigned v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
unsigned Get16(const std::uint8_t *p) { return p[0] | p[1] << 8; }

// A cell's period relative to the finger's median, on a log scale over
// what the extraction keeps: step k stands for median x exp(lowest + k step).
const float kLowestRatio = std::log(1.0f - kPeriodSpread);
const float kPeriodStep = (std::log(1.0f + kPeriodSpread) - kLowestRatio) / (kPeriodSteps - 1);
std::uint8_t PeriodStep(float period, float median) {
    if (!(period > 0) || !(median > 0)) return kPeriodNone;
    const long k = std::lround((std::log(period / median) - kLowestRatio) / kPeriodStep);
    return static_cast<std::uint8_t>(std::clamp(k, 0L, static_cast<long>(kPeriodSteps - 1)));
}
float PeriodOf(std::uint8_t step, float median) {
    return step >= kPeriodSteps || !(median > 0) ? 0.0f : median * std::exp(kLowestRatio + step * kPeriodStep);
}

// Cells of the 8 x 12 grid, two to a byte, low nibble first.
template <typename Cell>
void PutCells(std::uint8_t *at, Cell cell) {
    for (int k = 0; k < kFlowCols * kFlowRows; k += 2) at[k / 2] = static_cast<std::uint8_t>(cell(k) | cell(k + 1) << 4);
}
std::uint8_t GetCell(const std::uint8_t *at, int k) { return k % 2 ? at[k / 2] >> 4 : at[k / 2] & 15; }

std::uint32_t RecordCrc(const std::uint8_t *r) {
    std::uint32_t crc = Crc32(r, 12);
    return Crc32(r + 16, FEATURE_BYTES - 16, crc);
}

}  // namespace

std::uint32_t Crc32(const std::uint8_t *data, std::size_t size, std::uint32_t crc) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void EncodeRecord(const Template &t, std::uint8_t *r) {
    std::memset(r, 0, FEATURE_BYTES);
    std::memcpy(r, kMagic, 4);
    r[4] = kRecordVersion;
    const bool finger = !t.empty;
    r[5] = static_cast<std::uint8_t>(t.empty ? std::clamp(t.emptyKind, 1, 2) : 0);
    r[6] = static_cast<std::uint8_t>(std::clamp(t.emptyReason, 0, 255));
    r[7] = static_cast<std::uint8_t>(std::clamp(t.quality, 0, 100));
    const int n = std::min<int>(static_cast<int>(t.minutiae.size()), kRecordMinutiae);
    const int s = std::min<int>(static_cast<int>(t.singular.size()), kMaxSingular);
    r[8] = static_cast<std::uint8_t>(n);
    r[9] = static_cast<std::uint8_t>(s);
    Put16(r + 10, static_cast<unsigned>(std::clamp(std::lround(t.period * 16), 0L, 65535L)));
    for (int i = 0; i < s; ++i) {
        const SingularPoint &p = t.singular[i];
        Put16(r + kSingularAt + 4 * i, static_cast<unsigned>(std::clamp(p.x, 0, 511)) | (p.delta ? 0x8000u : 0));
        Put16(r + kSingularAt + 4 * i + 2, static_cast<unsigned>(std::clamp(p.y, 0, 511)));
    }
    for (int i = 0; i < n; ++i) {
        const Minutia &m = t.minutiae[i];
        std::uint8_t *p = r + kMinutiaeAt + kMinutiaBytes * i;
        Put16(p, static_cast<unsigned>(std::clamp(std::lround(m.x), 0L, 511L)) | (static_cast<unsigned>(m.type & 3) << 14));
        Put16(p + 2, static_cast<unsigned>(std::clamp(std::lround(m.y), 0L, 511L)));
        p[4] = static_cast<std::uint8_t>(std::lround(m.angle / kTwoPi * 256.0f) & 0xFF);
        p[5] = static_cast<std::uint8_t>(std::clamp(m.quality, 0, 100));
    }
    constexpr std::size_t cells = kFlowCols * kFlowRows;
    const bool flow = finger && t.flow.size() == cells, periods = finger && t.periods.size() == cells;
    PutCells(r + kFlowAt, [&](int i) { return flow ? std::min<std::uint8_t>(t.flow[i], kFlowNone) : kFlowNone; });
    // Relative to the median as written (whole sixteenths of a pixel).
    const float median = Get16(r + 10) / 16.0f;
    PutCells(r + kPeriodAt, [&](int i) { return periods ? PeriodStep(t.periods[i], median) : kPeriodNone; });
    const std::uint32_t crc = RecordCrc(r);
    for (int i = 0; i < 4; ++i) r[12 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
}

bool DecodeRecord(const std::uint8_t *r, Template &t) {
    if (r == nullptr || std::memcmp(r, kMagic, 4) != 0 || r[4] < 1 || r[4] > kRecordVersion) return false;
    // Format 1: up to kMaxMinutiae minutiae to the end; format 2: up to
    // kSecondFormatMinutiae and the ridge flow.
    const int version = r[4];
    const int capacity = version == 1 ? kMaxMinutiae : version == 2 ? kSecondFormatMinutiae : kRecordMinutiae;
    const int end = version == 1 ? FEATURE_BYTES : version == 2 ? kSecondFormatFlowAt : kFlowAt;
    if (r[5] > 2 || r[7] > 100 || r[8] > capacity || r[9] > kMaxSingular) return false;
    const std::uint32_t stored = r[12] | r[13] << 8 | r[14] << 16 | static_cast<std::uint32_t>(r[15]) << 24;
    if (stored != RecordCrc(r)) return false;
    const int n = r[8], s = r[9];
    for (int i = kMinutiaeAt + kMinutiaBytes * n; i < end; ++i)
        if (r[i] != 0) return false;
    t = Template{};
    t.empty = r[5] != 0;
    t.emptyKind = r[5];
    t.emptyReason = r[6];
    t.quality = r[7];
    t.period = Get16(r + 10) / 16.0f;
    if (version >= 2) {
        const std::uint8_t *flow = r + (version == 2 ? kSecondFormatFlowAt : kFlowAt);
        t.flow.resize(kFlowCols * kFlowRows);
        for (int k = 0; k < kFlowCols * kFlowRows; ++k) t.flow[k] = GetCell(flow, k);
    }
    if (version >= 3) {
        t.periods.resize(kFlowCols * kFlowRows);
        for (int k = 0; k < kFlowCols * kFlowRows; ++k) t.periods[k] = PeriodOf(GetCell(r + kPeriodAt, k), t.period);
    }
    t.singular.reserve(s);
    t.minutiae.reserve(n);
    for (int i = 0; i < s; ++i) {
        const unsigned x = Get16(r + kSingularAt + 4 * i);
        t.singular.push_back(SingularPoint{static_cast<int>(x & 0x1FF), static_cast<int>(Get16(r + kSingularAt + 4 * i + 2) & 0x1FF),
                                           (x & 0x8000u) != 0});
    }
    for (int i = 0; i < n; ++i) {
        const std::uint8_t *p = r + kMinutiaeAt + kMinutiaBytes * i;
        Minutia m;
        const unsigned x = Get16(p);
        m.x = static_cast<float>(x & 0x1FF);
        m.type = static_cast<int>(x >> 14);
        m.y = static_cast<float>(Get16(p + 2) & 0x1FF);
        // (A bifurcation of an earlier format is turned to point along its stem.)
        m.angle = static_cast<std::uint8_t>(p[4] + (version < 4 && m.type == 2 ? 128 : 0)) * kTwoPi / 256.0f;
        m.quality = p[5];
        t.minutiae.push_back(m);
    }
    return true;
}

}  // namespace fpr
