// The wavelet transform over the node tree, in double precision.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

#include "fingerprint_algorithm/wsq/geometry.h"

namespace wsq {

// Memory for image-sized work buffers. Every page of a fresh buffer costs a
// page fault on first touch, and for a single image (one `wsq` run, the
// first FP_Compress) those faults cost more than the transform itself; a
// large buffer is therefore asked for in transparent huge pages where the
// system offers them (Linux, madvise mode), which fault in once per 2 MB.
void *AllocateWork(std::size_t bytes);
void FreeWork(void *p, std::size_t bytes) noexcept;

template <class T>
struct WorkAllocator {
    using value_type = T;
    WorkAllocator() = default;
    template <class U>
    WorkAllocator(const WorkAllocator<U> &) {}
    T *allocate(std::size_t n) { return static_cast<T *>(AllocateWork(n * sizeof(T))); }
    void deallocate(T *p, std::size_t n) noexcept { FreeWork(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const WorkAllocator<U> &) const { return true; }
};

// A width x height image of transform coefficients, rows top to bottom.
using ImageBuffer = std::vector<double, WorkAllocator<double>>;

// Analysis filters as transmitted: half filters from the centre outward.
struct FilterBank {
    std::vector<double> lowHalf;   // analysis low-pass, L0 taps in all
    std::vector<double> highHalf;  // analysis high-pass, L1 taps in all
    int lowLength = 0;
    int highLength = 0;
};

FilterBank StandardFilters();  // the 9/7 bank
bool ValidFilters(const FilterBank &bank);

// In place on a width x height array; nodes 0 -> 19 (odd filter banks only).
void ForwardTransform(ImageBuffer &image, int width, const Geometry &g, const FilterBank &bank);
// In place; nodes 19 -> 0.
void InverseTransform(ImageBuffer &image, int width, const Geometry &g, const FilterBank &bank);

}  // namespace wsq
