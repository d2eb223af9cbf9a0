// A virtual finger: the master ridge pattern every impression is taken from.
#pragma once

#include <cstdint>
#include <vector>

namespace scanner {

enum class FingerClass { Arch, TentedArch, LeftLoop, RightLoop, Whorl };

struct SingularPoint {
    float x;
    float y;
    // How this finger bends the point's turn of the flow: the angle seen
    // from the point, a, counts as a + bend1 sin(a + phase1) + bend2
    // sin(2 a + phase2) (still rising with a, so the point stays a core or
    // a delta). Zero: the plain zero-pole model.
    float bend1 = 0, phase1 = 0, bend2 = 0, phase2 = 0;
    // Seen from the point, sideways distances count this many times
    // (a narrow loop above 1, a wide one below).
    float stretch = 1;
};

// One pixel of the master as the renderer reads it: the four maps below,
// side by side.
struct SkinTexel {
    float ridge, silhouette, mottle, scar;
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
    // How much of a ridge's ink reaches the glass (papillae and sweat
    // mottle it), 0..1; empty: all of it.
    std::vector<float> mottle;
    // ridges, silhouette, mottle and scars packed per pixel (PackSkin), so
    // that a frame reads each sample of the skin in one place.
    std::vector<SkinTexel> texels;
    float centreX = 0;              // where a centred placement puts the sensor's centre
    float centreY = 0;
    std::vector<SingularPoint> cores;
    std::vector<SingularPoint> deltas;
    float tilt = 0;          // the pattern's slant on the finger, radians
    float archWidth = 75;    // a plain arch's bump: half-width and height, px
    float archHeight = 30;
};

FingerClass ChooseClass(std::uint64_t seed);

// Deterministic: the same seed always gives the same finger.
FingerMaster GenerateFinger(std::uint64_t seed);

// Builds the filters that making a finger uses (they are built once, on
// first use, and live until the process ends). An object that waits for a
// finger still being made when it is destroyed calls this before it exists:
// statics go in the reverse order they were made, so the filters then
// outlive its wait instead of vanishing under the thread that uses them.
void PrepareFingerMaking();

// Ridge orientation (radians, 0..pi) of the finger's flow model at (x, y).
float FlowOrientation(const FingerMaster &finger, float x, float y);

}  // namespace scanner
