// The exported entry points: argument checks and result codes; the work is
// in the stages, the matcher and the WSQ codec.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "fingerprint_algorithm/fingerprint_algorithm.h"
#include "fingerprint_algorithm/matcher.h"
#include "fingerprint_algorithm/prepared_records.h"
#include "fingerprint_algorithm/record.h"
#include "fingerprint_algorithm/stages.h"
#include "fingerprint_algorithm/wsq/wsq.h"

namespace {

std::atomic<bool> begun{false};

// Each thread's recently matched records (a thread of its own needs no lock,
// and the preview thread, which only asks for quality, never builds one).
fpr::PreparedRecords &Prepared() {
    static thread_local fpr::PreparedRecords records;
    return records;
}

void Text(char *text, const std::string &message) {
    if (text == nullptr) return;
    const std::size_t n = std::min<std::size_t>(message.size(), ALGORITHM_TEXT_BYTES - 1);
    std::memcpy(text, message.data(), n);
    text[n] = 0;
}

int EmptyRecord(int reason, unsigned char *record, int kind) {
    if (!begun) return FPR_NOT_INITIALISED;
    if (record == nullptr || reason < 0 || reason > 255) return FPR_BAD_ARGUMENT;
    fpr::Template t;
    t.empty = true;
    t.emptyKind = kind;
    t.emptyReason = reason;
    fpr::EncodeRecord(t, record);
    return FPR_OK;
}

}  // namespace

extern "C" {

PYRANA_EXPORT int PYRANA_CALL FP_GetVersion(unsigned char *version) {
    if (version == nullptr) return FPR_BAD_ARGUMENT;
    version[0] = 'P';
    version[1] = 'Y';
    version[2] = '2';
    version[3] = '0';
    return FPR_OK;
}

PYRANA_EXPORT int PYRANA_CALL FP_Begin(void) {
    begun = true;
    return FPR_OK;
}

PYRANA_EXPORT int PYRANA_CALL FP_End(void) {
    begun = false;
    return FPR_OK;
}

PYRANA_EXPORT int PYRANA_CALL FP_GetQualityScore(const unsigned char *image, unsigned char *quality) {
    if (!begun) return FPR_NOT_INITIALISED;
    if (image == nullptr || quality == nullptr) return FPR_BAD_ARGUMENT;
    *quality = static_cast<unsigned char>(fpr::ImageQuality(image, IMAGE_WIDTH, IMAGE_HEIGHT));
    return FPR_OK;
}

PYRANA_EXPORT int PYRANA_CALL FP_FeatureExtract(int mode, int limit, const unsigned char *image, unsigned char *record) {
    if (!begun) return FPR_NOT_INITIALISED;
    if (image == nullptr || record == nullptr || mode != 7 || limit < 1 || limit > 99) return FPR_BAD_ARGUMENT;
    try {
        fpr::Template t = fpr::Extract(image, IMAGE_WIDTH, IMAGE_HEIGHT);
        if (t.minutiae.size() > static_cast<std::size_t>(limit)) t.minutiae.resize(static_cast<std::size_t>(limit));
        fpr::EncodeRecord(t, record);
    } catch (const std::bad_alloc &) {
        return FPR_INTERNAL;
    }
    return FPR_OK;
}

PYRANA_EXPORT int PYRANA_CALL FP_FeatureMatch(const unsigned char *record1, const unsigned char *record2, float *score) {
    if (!begun) return FPR_NOT_INITIALISED;
    if (record1 == nullptr || record2 == nullptr || score == nullptr) return FPR_BAD_ARGUMENT;
    *score = 0.0f;
    try {
        const fpr::PreparedTemplate *a = Prepared().Get(record1);
        if (a == nullptr) return FPR_INVALID_RECORD;
        const fpr::PreparedTemplate *b = Prepared().Get(record2);
        if (b == nullptr) return FPR_INVALID_RECORD;
        *score = fpr::MatchTemplates(*a, *b);
    } catch (const std::bad_alloc &) {
        return FPR_INTERNAL;
    }
    return FPR_OK;
}

PYRANA_EXPORT int PYRANA_CALL FP_ImageMatch(const unsigned char *image, const unsigned char *record, float *score) {
    if (!begun) return FPR_NOT_INITIALISED;
    if (image == nullptr || record == nullptr || score == nullptr) return FPR_BAD_ARGUMENT;
    *score = 0.0f;
    try {
        const fpr::PreparedTemplate *b = Prepared().Get(record);
        if (b == nullptr) return FPR_INVALID_RECORD;
        // Through the record, so that both sides carry the same precision.
        unsigned char bytes[FEATURE_BYTES];
        fpr::EncodeRecord(fpr::Extract(image, IMAGE_WIDTH, IMAGE_HEIGHT), bytes);
        fpr::Template a;
        fpr::DecodeRecord(bytes, a);
        *score = fpr::MatchTemplates(fpr::PreparedTemplate(std::move(a)), *b);
    } catch (const std::bad_alloc &) {
        return FPR_INTERNAL;
    }
    return FPR_OK;
}

PYRANA_EXPORT int PYRANA_CALL FP_Compress(int mode, int filters, int exact, const unsigned char *image, int ratio,
                                          unsigned char *out, char *text) {
    if (!begun) return FPR_NOT_INITIALISED;
    if (image == nullptr || out == nullptr || mode != 7 || filters != 1 || exact != 99 || ratio < 1 || ratio > 50) {
        Text(text, "bad argument");
        return FPR_BAD_ARGUMENT;
    }
    try {
        const double bitrate = 8.0 / ratio;
        std::vector<std::uint8_t> encoded;
        if (!wsq::EncodeToRate(image, IMAGE_WIDTH, IMAGE_HEIGHT, bitrate, COMPRESSED_BYTES, 500, encoded)) {
            Text(text, "image does not fit 20480 bytes at any quantisation");
            return FPR_COMPRESS_FAILED;
        }
        std::memcpy(out, encoded.data(), encoded.size());
        char message[128];
        std::snprintf(message, sizeof message, "WSQ %zu bytes, %.2f bpp, ratio %.1f", encoded.size(),
                      encoded.size() * 8.0 / static_cast<double>(IMAGE_BYTES), static_cast<double>(IMAGE_BYTES) / static_cast<double>(encoded.size()));
        Text(text, message);
    } catch (const std::bad_alloc &) {
        return FPR_INTERNAL;
    }
    return FPR_OK;
}

PYRANA_EXPORT int PYRANA_CALL FP_Decompress(const unsigned char *data, unsigned char *out, char *text) {
    if (data == nullptr || out == nullptr) {
        Text(text, "bad argument");
        return FPR_BAD_ARGUMENT;
    }
    try {
        wsq::Image image;
        const wsq::Status status = wsq::DecodeUnbounded(data, image);
        if (status != wsq::Status::Ok) {
            Text(text, std::string("WSQ: ") + wsq::StatusText(status));
            return FPR_WSQ_DAMAGED;
        }
        if (image.width != IMAGE_WIDTH || image.height != IMAGE_HEIGHT) {
            Text(text, "WSQ image is " + std::to_string(image.width) + " x " + std::to_string(image.height) + ", not 256 x 360");
            return FPR_WSQ_SIZE;
        }
        std::memcpy(out, image.pixels.data(), IMAGE_BYTES);
        Text(text, "WSQ decoded");
    } catch (const std::bad_alloc &) {
        Text(text, "out of memory");
        return FPR_INTERNAL;
    }
    return FPR_OK;
}

PYRANA_EXPORT int PYRANA_CALL FP_GenFeatureFromEmpty1(int reason, unsigned char *record) {
    return EmptyRecord(reason, record, 1);
}

PYRANA_EXPORT int PYRANA_CALL FP_GenFeatureFromEmpty2(int reason, unsigned char *record) {
    if (reason < 1 || reason > 3) return begun ? FPR_BAD_ARGUMENT : FPR_NOT_INITIALISED;
    return EmptyRecord(reason, record, 2);
}

}  // extern "C"
