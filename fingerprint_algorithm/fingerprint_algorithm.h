/* PyranaDemo fingerprint algorithm library (libID_Fpr): what its eleven
 * entry points do, their arguments and result codes. The function types
 * are those of components/algorithm_library.h.
 *
 * Result codes:
 *    1  FPR_OK
 *   -1  FPR_NOT_INITIALISED  any call but FP_Begin, FP_End, FP_GetVersion and
 *                            FP_Decompress before FP_Begin succeeded
 *   -2  FPR_BAD_ARGUMENT     null pointer, or mode / ratio arguments out of range
 *   -3  FPR_INVALID_RECORD   512 bytes that are not a feature record of ours
 *   -4  FPR_WSQ_DAMAGED      compressed data damaged, truncated or not WSQ
 *   -5  FPR_WSQ_SIZE         a valid WSQ image that is not 256 x 360: nothing written
 *   -6  FPR_COMPRESS_FAILED  no quantisation brought the image under 20480 bytes
 *   -7  FPR_INTERNAL         an internal failure (out of memory); nothing written
 *
 * FP_GetVersion(v): v[0..1] = developer code "PY", v[2..3] = version "17"
 *   (1.7: the enhancement filter reaches further along the ridges, ridge
 *   flow weighs in by the square root of its agreement, calibration
 *   re-measured; records unchanged, format 4), one character per
 *   byte. Works before FP_Begin.
 * FP_GetQualityScore(image, &q): q = 0 (unusable, blank) .. 100 (excellent).
 * FP_FeatureExtract(7, 99, image, record): 7 = our record format (version 4
 *   written; FP_FeatureMatch reads versions 1 to 4),
 *   99 = keep up to the best 99 minutiae (64 fit; fewer values keep fewer);
 *   any mode other than 7 or a limit outside 1..99 gives FPR_BAD_ARGUMENT.
 *   The record layout is in docs/feature-record.md. Each calling thread
 *   keeps one work buffer of about 0.4 MB, freed when the thread ends.
 * FP_FeatureMatch(r1, r2, &score): score in [0, 1]; a record against itself
 *   scores 1. Invalid record: FPR_INVALID_RECORD and score 0. A record made by
 *   FP_GenFeatureFromEmpty1/2 matches nothing (score 0, result 1). The two
 *   captures may differ by any shift and by a turn of up to 45 degrees
 *   (alignments of more than 60 are not tried).
 *   Score to false-match rate: docs/matching.md. Each calling thread keeps
 *   up to 128 distinct records decoded and prepared (about 50 KB each),
 *   freed when the thread ends; the caller's buffers are never kept.
 * FP_ImageMatch(image, record, &score): extract, then match.
 * FP_Compress(7, 1, 99, image, ratio, out, text): WSQ (7 = WSQ, 1 = the
 *   standard 9/7 filter bank, 99 = ask for the target size exactly, without
 *   rounding the bit rate); ratio 1..50 is the target compression ratio
 *   (5 -> 1.6 bits per pixel). Output never exceeds 20480 bytes. `text` gets
 *   a status text of at most 255 bytes and a terminating zero.
 * FP_Decompress(data, out, text): WSQ in, one 256 x 360 image out (92160
 *   bytes, never more); the data's end is found from its markers. Works
 *   before FP_Begin.
 * FP_GenFeatureFromEmpty1(reason, record): a valid record that says "no finger
 *   could be captured"; reason 0..255 (e.g. the device's error code's low byte).
 * FP_GenFeatureFromEmpty2(reason, record): a valid record that says "finger not
 *   available": reason 1 amputated, 2 bandaged or injured, 3 other.
 */
#ifndef PYRANA_FINGERPRINT_ALGORITHM_H
#define PYRANA_FINGERPRINT_ALGORITHM_H

#include "components/algorithm_library.h"

enum {
    FPR_OK = 1,
    FPR_NOT_INITIALISED = -1,
    FPR_BAD_ARGUMENT = -2,
    FPR_INVALID_RECORD = -3,
    FPR_WSQ_DAMAGED = -4,
    FPR_WSQ_SIZE = -5,
    FPR_COMPRESS_FAILED = -6,
    FPR_INTERNAL = -7
};

#endif
