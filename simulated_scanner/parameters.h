// Every tuned constant of the simulated scanner, with its unit and reason.
#pragma once

namespace scanner {

// Master ridge pattern canvas: larger than the sensor so that placement
// offsets and rotations still find finger under the whole window. Pixels at
// 500 dpi.
constexpr int kMasterWidth = 320;
constexpr int kMasterHeight = 440;

// Ridge period, pixels at 500 dpi: adult fingertips have 0.4-0.55 mm
// ridge-to-ridge, i.e. 8-11 px.
constexpr float kMinPeriod = 8.0f;
constexpr float kMaxPeriod = 11.0f;

// Gabor growth: kernel radius (px), orientation bins (180 deg / 24 = 7.5 deg,
// finer than the field's variation over one kernel), period bins, and the
// number of filtering rounds after which the pattern no longer changes
// visibly (measured: ridge map changes < 1% of pixels after round 7).
constexpr int kGaborRadius = 6;
constexpr int kOrientationBins = 24;
constexpr int kPeriodBins = 7;
constexpr int kGrowthRounds = 8;
// Gabor envelope along the ridge relative to across it: > 1 gives longer,
// more continuous ridges (fewer endings), as real skin has.
constexpr float kAlongStretch = 1.8f;

// Natural proportions of the five main classes (share of fingers, from
// large ten-print statistics): arch, tented arch, left loop, right loop, whorl.
constexpr double kClassShare[5] = {0.037, 0.029, 0.338, 0.317, 0.279};

// Placement between impressions: offset (px) and rotation (degrees) of a
// finger put down again by a cooperative user.
constexpr float kMaxOffset = 18.0f;
constexpr float kMaxRotationDeg = 12.0f;
// Share of placements that are careless (far off centre, light, dry or wet).
constexpr double kCarelessShare = 0.2;
// Elastic skin distortion: peak displacement (px) towards the contact edge.
constexpr float kMaxDistortion = 4.0f;

// Sensor: background gray of an empty optical platen, ridge gray, noise sigma.
constexpr float kBackground = 232.0f;
constexpr float kRidgeGray = 38.0f;
constexpr float kNoiseSigma = 5.0f;

// Live sequence at the default 25 frames/s: frames absent, approaching,
// pressed, lifting (about 0.6 s, 0.5 s, 3.2 s, 0.4 s).
constexpr int kFramesAbsent = 15;
constexpr int kFramesApproach = 12;
constexpr int kFramesPressed = 80;
constexpr int kFramesLift = 10;
constexpr int kFramesPerCycle = kFramesAbsent + kFramesApproach + kFramesPressed + kFramesLift;

constexpr double kDefaultFps = 25.0;

}  // namespace scanner
