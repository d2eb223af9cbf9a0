// A virtual finger: the master ridge pattern every impression is taken from.
#pragma once

#include <cstdint>
#include <vector>

namespace scanner {

enum class FingerClass { Arch, TentedArch, LeftLoop, RightLoop, Whorl };

struct SingularPoint {
    float x;
    float y;
};

struct FingerMaster {
    std::uint64_t seed = 0;
    FingerClass fingerClass = FingerClass::Arch;
    int width = 0;
    int height = 0;
    std::vector<float> ridges;      // -1 valley .. +1 ridge centre
    std::vector<float> silhouette;  // 0 outside the fingertip .. 1 inside
    std::vector<float> period;      // local ridge period, px
    // Scars, creases and cuts: 0 none .. 1 no ridge left (white on the
    // sensor); every finger has its set, shown where the placement says so.
    std::vector<float> scars;
    float centreX = 0;              // where a centred placement puts the sensor's centre
    float centreY = 0;
    std::vector<SingularPoint> cores;
    std::vector<SingularPoint> deltas;
};

FingerClass ChooseClass(std::uint64_t seed);

// Deterministic: the same seed always gives the same finger.
FingerMaster GenerateFinger(std::uint64_t seed);

// Ridge orientation (radians, 0..pi) of the finger's flow model at (x, y).
float FlowOrientation(const FingerMaster &finger, float x, float y);

}  // namespace scanner
