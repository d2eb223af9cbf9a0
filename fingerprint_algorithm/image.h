// Small image containers for the pipeline.
#pragma once

#include <cstdint>
#include <vector>

namespace fpr {

template <typename T>
struct Grid {
    int width = 0;
    int height = 0;
    std::vector<T> data;
    Grid() = default;
    Grid(int w, int h, T value = T{}) : width(w), height(h), data(static_cast<std::size_t>(w) * h, value) {}
    T &at(int x, int y) { return data[static_cast<std::size_t>(y) * width + x]; }
    const T &at(int x, int y) const { return data[static_cast<std::size_t>(y) * width + x]; }
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};

using FloatImage = Grid<float>;
using ByteImage = Grid<std::uint8_t>;

struct Minutia {
    float x = 0;
    float y = 0;
    float angle = 0;  // radians, [0, 2 pi)
    int type = 0;     // 1 ending, 2 bifurcation
    int quality = 0;  // 0..100
};

struct SingularPoint {
    int x = 0;
    int y = 0;
    bool delta = false;
};

struct Template {
    std::vector<Minutia> minutiae;
    std::vector<SingularPoint> singular;
    // Ridge orientation per flow cell, row by row (kFlowCols x kFlowRows,
    // 0..kFlowSteps - 1 in steps of pi / kFlowSteps, or kFlowNone); empty
    // when not known (records of the first format).
    std::vector<std::uint8_t> flow;
    // Ridge period per flow cell (px), 0 where not measured; empty when not
    // known (records of the first two formats).
    std::vector<float> periods;
    int quality = 0;
    float period = 0;
    bool empty = false;
    int emptyKind = 0;    // 1 no finger could be captured, 2 finger not available
    int emptyReason = 0;
};

// Every intermediate of the extraction, for debugging and golden checks.
struct Observer {
    virtual ~Observer() = default;
    virtual void Stage(const char *name, const FloatImage &image) = 0;
};

}  // namespace fpr
