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
// number of filtering rounds. Real skin has long, even ridges and few
// minutiae: 22-38 per 256 x 360 crop of the public FVC sets through our
// extractor. The kernel reaches 9 px so that it can be stretched along the
// ridge (kAlongStretch), which joins ridges instead of breaking them; ten
// rounds let the pattern settle until about as many minutiae remain
// (measured with bench/scanner_realism: 8 rounds of a 6 px kernel left 49,
// this leaves about 35 on a normal impression).
constexpr int kGaborRadius = 9;
constexpr int kOrientationBins = 24;
constexpr int kPeriodBins = 7;
constexpr int kGrowthRounds = 10;
// Gabor envelope along the ridge relative to across it: > 1 gives longer,
// more continuous ridges (fewer endings), as real skin has.
constexpr float kAlongStretch = 3.0f;
// The starting noise is smoothed by this many box passes of this radius
// (px): about half a ridge period, so that the first round already finds
// coherent ridge fragments (and fingers differ in where their minutiae
// lie rather than all looking equally busy).
constexpr int kSeedSmoothingPasses = 2;
constexpr int kSeedSmoothingRadius = 4;
// Where the singular points sit around the pattern's centre (px): real
// cores wander this far between fingers, so that two different fingers of
// one class do not share one layout.
constexpr float kCoreSpreadX = 24.0f;
constexpr float kCoreSpreadUp = 70.0f;
constexpr float kCoreSpreadDown = 20.0f;
// Individual wander of the ridge flow about the class model (radians).
constexpr float kFlowWanderMin = 0.06f;
constexpr float kFlowWanderMax = 0.12f;

// Natural proportions of the five main classes (share of fingers, from
// large ten-print statistics): arch, tented arch, left loop, right loop, whorl.
constexpr double kClassShare[5] = {0.037, 0.029, 0.338, 0.317, 0.279};

// Placement between impressions: offset (px) and rotation (degrees) of a
// finger put down again by a cooperative user.
constexpr float kMaxOffset = 24.0f;
constexpr float kMaxRotationDeg = 15.0f;

// Natural proportions of the capture conditions (share of placements), in
// the order of Condition: normal, dry, wet, light, heavy, partial, smudged,
// moving, scarred. Where the figures come from: docs/scanner.md.
// Scars are the skin's, not the placement's: a share of fingers carries
// them at every placement (and a normal placement of such a finger counts as
// "scarred"), so the placement share of Scarred is 0.
constexpr double kConditionShare[9] = {0.55, 0.10, 0.06, 0.06, 0.05, 0.08, 0.05, 0.05, 0.0};
constexpr double kScarredFingerShare = 0.12;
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

// How live placements go (share of placements; the rest are steady): put
// down in a hurry (lands in kFramesHurried frames, moving), slid for a
// moment while pressed, or lifted after a second or less. A counter's
// operator sees each of these every few fingers.
constexpr double kHurriedShare = 0.15;
constexpr double kSlidingShare = 0.10;
constexpr double kLiftedEarlyShare = 0.08;
constexpr int kFramesHurried = 4;

}  // namespace scanner
