/* Shared facts of both outside libraries: the calling convention and the
 * fixed sizes. Every image, record and compressed block crossing the library
 * boundary has one of these sizes; no call passes a size or a length.
 *
 * Plain C so that a library written in any language can include it. */
#ifndef PYRANA_LIBRARY_CONTRACT_H
#define PYRANA_LIBRARY_CONTRACT_H

/* The libraries were born as 32-bit Windows DLLs with __stdcall entry
 * points; everywhere else the platform's default convention applies. */
#if defined(_WIN32) && !defined(_WIN64)
#define PYRANA_CALL __stdcall
#else
#define PYRANA_CALL
#endif

/* Exported-symbol marker for the libraries themselves (not used by the tool). */
#if defined(_WIN32)
#define PYRANA_EXPORT __declspec(dllexport)
#else
#define PYRANA_EXPORT __attribute__((visibility("default")))
#endif

enum {
    IMAGE_WIDTH = 256,          /* pixels */
    IMAGE_HEIGHT = 360,         /* pixels */
    IMAGE_BYTES = 256 * 360,    /* 8-bit gray, rows top to bottom, no padding */
    FEATURE_BYTES = 512,        /* one feature record */
    COMPRESSED_BYTES = 20480    /* upper bound of one compressed image */
};

/* Every entry point returns an int; 1 means success. */
#define PYRANA_OK 1

#endif
