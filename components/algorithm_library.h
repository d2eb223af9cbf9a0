/* Contract of the fingerprint algorithm library (ID_Fpr.dll / libID_Fpr.so).
 *
 * Images are IMAGE_BYTES (256 x 360, 8-bit gray, rows top to bottom), feature
 * records FEATURE_BYTES, compressed data at most COMPRESSED_BYTES and finds
 * its own end. No call passes a width, height, size or length.
 *
 * When the tool calls through its entry table (components/entry_tables.h),
 * an entry point that the library does not export is never called: such a
 * call behaves as one that returned 0 and wrote nothing. */
#ifndef PYRANA_ALGORITHM_LIBRARY_H
#define PYRANA_ALGORITHM_LIBRARY_H

#include "library_contract.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    ALGORITHM_VERSION_BYTES = 4,  /* developer code (2 chars) + version (2 chars) */
    ALGORITHM_TEXT_BYTES = 256,   /* status text of FP_Compress / FP_Decompress */
    DECOMPRESS_EXPORT_BYTES = 110592 /* output buffer the export hands to FP_Decompress */
};

typedef int (PYRANA_CALL *FP_GetVersion_t)(unsigned char *version /* 4 bytes */);
typedef int (PYRANA_CALL *FP_Begin_t)(void);
typedef int (PYRANA_CALL *FP_FeatureExtract_t)(int mode, int quality, const unsigned char *image,
                                               unsigned char *feature /* FEATURE_BYTES */);
typedef int (PYRANA_CALL *FP_FeatureMatch_t)(const unsigned char *feature1, const unsigned char *feature2,
                                             float *score);
typedef int (PYRANA_CALL *FP_ImageMatch_t)(const unsigned char *image, const unsigned char *feature,
                                           float *score);
typedef int (PYRANA_CALL *FP_Compress_t)(int mode, int method, int quality, const unsigned char *image,
                                         int ratio, unsigned char *compressed /* COMPRESSED_BYTES */,
                                         char *text /* ALGORITHM_TEXT_BYTES */);
typedef int (PYRANA_CALL *FP_Decompress_t)(const unsigned char *compressed, unsigned char *image,
                                           char *text /* ALGORITHM_TEXT_BYTES */);
typedef int (PYRANA_CALL *FP_GetQualityScore_t)(const unsigned char *image, unsigned char *quality);
typedef int (PYRANA_CALL *FP_GenFeatureFromEmpty1_t)(int reason, unsigned char *feature /* FEATURE_BYTES */);
typedef int (PYRANA_CALL *FP_GenFeatureFromEmpty2_t)(int reason, unsigned char *feature /* FEATURE_BYTES */);
typedef int (PYRANA_CALL *FP_End_t)(void);

#ifdef __cplusplus
}
#endif

/* All eleven entry points in the order the tool resolves them. */
#define PYRANA_ALGORITHM_ENTRIES(X) \
    X(FP_GetVersion) X(FP_Begin) X(FP_FeatureExtract) X(FP_FeatureMatch) X(FP_ImageMatch) \
    X(FP_Compress) X(FP_Decompress) X(FP_GetQualityScore) X(FP_GenFeatureFromEmpty1) \
    X(FP_GenFeatureFromEmpty2) X(FP_End)

#endif
