// The decomposition of a W x H image into 20 transform nodes and 64 subbands.
#pragma once

#include <array>

namespace wsq {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

struct Geometry {
    std::array<Rect, 20> node;
    std::array<bool, 20> invertH{}, invertV{};
    std::array<Rect, 64> subband;  // 60..63 empty: the discarded level-1 diagonal
};

Geometry MakeGeometry(int width, int height);

// Which of the three blocks a subband belongs to (0, 1, 2); -1 for 60..63.
inline int BlockOf(int subband) { return subband < 19 ? 0 : subband < 52 ? 1 : subband < 60 ? 2 : -1; }

}  // namespace wsq
