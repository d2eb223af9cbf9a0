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

// Gabor growth: orientation bins (180 deg / 24 = 7.5 deg, finer than the
// field's variation over one kernel), period bins, and the number of
// filtering rounds. Real skin has long, even ridges and few minutiae:
// 22-38 per 256 x 360 crop of the public FVC sets through our extractor.
// The rounds run at half the resolution with kernels of kGrowthRadius
// (half-resolution px, 10 px at full resolution) so that they can be
// stretched along the ridge (kAlongStretch), which joins ridges instead of
// breaking them; ten rounds let the pattern settle until about as many
// minutiae remain as on real skin (bench/scanner_realism). One last round
// at full resolution with kernels of kFinishRadius gives the ridges their
// profile. (The same growth at full resolution throughout cost about
// 240 ms of CPU per finger; the whole finger now costs about 50.)
constexpr int kGrowthRadius = 6;
constexpr int kFinishRadius = 6;
constexpr int kOrientationBins = 24;
constexpr int kPeriodBins = 7;
constexpr int kGrowthRounds = 10;
// Gabor envelope along the ridge relative to across it: > 1 gives longer,
// more continuous ridges (fewer endings), as real skin has.
constexpr float kAlongStretch = 3.5f;
// The starting noise is smoothed by this many box passes of this radius
// (half-resolution px): about half a ridge period, so that the first round
// already finds coherent ridge fragments. Over patches about
// kMinutiaPatchCell (half-resolution px) across, the noise is blurred
// further, by an amount that varies by kMinutiaPatchContrast: minutiae
// crowd in some parts of a real finger and are rare in others, and where
// differs from finger to finger.
constexpr int kSeedSmoothingPasses = 2;
constexpr int kSeedSmoothingRadius = 2;
constexpr int kMinutiaPatchCell = 40;
constexpr float kMinutiaPatchContrast = 1.2f;
// Minutiae of the finger's own, in pairs, set where chance puts them
// rather than where the flow forces ridges apart (how many pairs per
// finger, at least and at most, and how far apart the two of a pair lie,
// px): without them the growth leaves mostly the forced ones, which lie in
// the same places on every loop of one layout and let different fingers
// match.
constexpr int kOwnMinutiaPairsMin = 6;
constexpr int kOwnMinutiaPairsMax = 10;
constexpr float kOwnPairLengthMin = 30.0f;
constexpr float kOwnPairLengthMax = 90.0f;
// Where the singular points sit around the pattern's centre (px): real
// cores wander this far between fingers, so that two different fingers of
// one class do not share one layout.
constexpr float kCoreSpreadX = 30.0f;
constexpr float kCoreSpreadUp = 75.0f;
constexpr float kCoreSpreadDown = 25.0f;
// Deltas from the core (px, sideways and down in the pattern's frame): a
// core-to-delta ridge count of about 6 to 16 ridges.
constexpr float kDeltaSideMin = 60.0f;
constexpr float kDeltaSideMax = 130.0f;
constexpr float kDeltaDownMin = 55.0f;
constexpr float kDeltaDownMax = 130.0f;
// A whorl's two cores lie this far apart (px): together in a round whorl,
// apart in a twin loop.
constexpr float kWhorlGapMin = 6.0f;
constexpr float kWhorlGapMax = 36.0f;
// How far each singular point's turn of the flow is bent (radians, first
// and second harmonic; kFlowBendFirst + 2 kFlowBendSecond < 1 keeps the
// turn rising): loops and whorls of one layout still differ in shape.
constexpr float kFlowBendFirst = 0.5f;
constexpr float kFlowBendSecond = 0.2f;
// And how far its surroundings are stretched sideways, as ln of the
// factor: narrow and wide loops.
constexpr float kFlowStretch = 0.4f;
static_assert(kFlowBendFirst + 2 * kFlowBendSecond < 1.0f, "a bent turn still rises");
// The pattern's slant on the finger (radians): standard deviation and
// limit.
constexpr float kPatternTiltSigma = 0.20f;
constexpr float kPatternTiltMax = 0.45f;
// Individual wander of the ridge flow about the class model (radians):
// broad sweeps over cells of kBroadWanderCell px, and a finer ripple.
constexpr int kBroadWanderCell = 150;
constexpr float kBroadWanderMin = 0.06f;
constexpr float kBroadWanderMax = 0.15f;
constexpr float kFlowWanderMin = 0.0f;
constexpr float kFlowWanderMax = 0.03f;
// Each finger's typical ridge period (px): finer on some hands, coarser on
// others, fingers differing about as much as the public sets' fingers do
// (9.3-10.7 px made them half as different, and let simulated impostors
// match by chance twice as often as real ones). The map is held within
// kMinPeriod..kMaxPeriod, so the coarsest run at 11 px over most of the
// finger.
constexpr float kBasePeriodMin = 8.6f;
constexpr float kBasePeriodMax = 11.6f;
// How far the period wanders about that over the finger (px), in patches
// about kPeriodWanderCell px across: where ridges have to part around a
// core or a delta, new ones then start at places of the finger's own.
constexpr float kPeriodWander = 1.0f;
constexpr int kPeriodWanderCell = 55;

// Natural proportions of the five main classes (share of fingers, from
// large ten-print statistics): arch, tented arch, left loop, right loop, whorl.
constexpr double kClassShare[5] = {0.037, 0.029, 0.338, 0.317, 0.279};

// Placement between impressions: offset (px) and rotation (degrees) of a
// finger put down again by a cooperative user.
constexpr float kMaxOffset = 34.0f;
constexpr float kMaxRotationDeg = 20.0f;

// Natural proportions of the capture conditions (share of placements), in
// the order of Condition: normal, dry, wet, light, heavy, partial, smudged,
// moving, scarred. Where the figures come from: docs/scanner.md.
// Scars are the skin's, not the placement's: a share of fingers carries
// them at every placement (and a normal placement of such a finger counts as
// "scarred"), so the placement share of Scarred is 0.
constexpr double kConditionShare[9] = {0.54, 0.11, 0.06, 0.06, 0.05, 0.08, 0.05, 0.05, 0.0};
constexpr double kScarredFingerShare = 0.12;
// Contact area of a finger pressed flat at normal pressure: half-width
// and half-height (px) of the pressed ellipse, which pressure scales;
// real pads touch about 14-16 mm across (155 px: a pad of 15.7 mm), so
// they fill most of a 256-px (13 mm) window. A partial placement (at an edge or turned far) lies on
// its side and touches this share of that.
constexpr float kContactHalfWidth = 155.0f;
constexpr float kContactHalfHeight = 215.0f;
constexpr float kPartialContact = 0.85f;
// Elastic skin distortion, part one: two broad waves of stretch over the
// pad (peak displacement, px, towards the contact edge): skin does not
// stretch evenly.
constexpr float kMaxDistortion = 4.0f;
// Their wavelengths (px), and the share of their amplitude that reaches
// the held centre (the rest grows towards the rim). Real minutiae keep
// about 2 px of disorder after alignment even near the centre; most of it
// is how each impression's uneven contact moves where the extractor finds
// a minutia (kContactJitter below), not stretch, so little stretch reaches
// the centre.
constexpr float kStretchWavelengthMin = 120.0f;
constexpr float kStretchWavelengthMax = 260.0f;
constexpr float kStretchAtCentre = 0.05f;
// Part two, the plastic distortion model of Cappelli, Maio and Maltoni
// ("Modelling plastic distortion in fingerprint images", ICAPR 2001): a
// close-contact region held by friction, an outer region under a turn and
// a shift, a transitional region blending the two
// (simulated_scanner/distortion.h). Drawn per placement:
// - the close-contact ellipse, as a share of the contact's half-axes (the
//   paper's held region is a small part of the print, centred on the
//   pressed centre);
constexpr float kCloseContactMin = 0.25f;
constexpr float kCloseContactMax = 0.45f;
// - the transitional region's width (px): the blend reaches 40 % of the
//   outer motion this far beyond the ellipse (widened where the rim's
//   motion would otherwise fold the skin over);
constexpr float kTransitionMin = 30.0f;
constexpr float kTransitionMax = 60.0f;
// - the outer region's turn (radians, standard deviation of a normal,
//   clipped at 2.5 of it) and shift (px, the scale of a Rayleigh draw: a
//   mean of 1.25 times it), a share of placements pushed or twisted this
//   many times as hard. Set so that the residual displacement of paired
//   minutiae after the best rigid alignment (bench/scanner_realism) lands
//   inside the real sets' span.
constexpr float kDistortionTurn = 0.032f;
constexpr float kDistortionShift = 3.4f;
constexpr double kStrongDistortionShare = 0.15;
constexpr float kStrongDistortionGain = 2.5f;

// The skin's own texture (the same at every placement of a finger):
// - pores, round light dots 1.5-3 px across on the ridges' crests (sweat
//   pores are 60-250 um across, 0.2-0.7 mm, 4-14 px, apart along a ridge,
//   and a 500 dpi optical sensor resolves the larger ones): at most one in
//   each kPoreCell px square, in this share of the squares, per finger;
constexpr float kPoreCell = 5.0f;
constexpr float kPoreShareMin = 0.2f;
constexpr float kPoreShareMax = 0.5f;
// how far a pore lifts the ridge's profile at its middle (ridge -1..1):
// the ridges' own profile is soft, so the dot is light, not white;
constexpr float kPoreDepth = 1.3f;
// - incipient ridges, thin broken ridges in the valleys' middle on some
//   parts of the finger (found on a good share of fingers): the share of
//   the valleys they run along, per finger (more of them disturb the
//   ridge flow beyond what real prints show: bench/scanner_realism's
//   orientation variation);
constexpr float kIncipientShareMin = 0.0f;
constexpr float kIncipientShareMax = 0.06f;
// - small creases, white lines 1-3 px wide and 20-60 px long (folds of the
//   skin, more on older hands), mostly across the finger;
constexpr int kCreasesMin = 1;
constexpr int kCreasesMax = 3;
constexpr float kCreaseLengthMin = 20.0f;
constexpr float kCreaseLengthMax = 60.0f;
// - ridges are not even bands (look at any print at 500 dpi): their
//   width wanders along the ridge over patches about kRidgeWidthCell px
//   across (the ridge profile shifts by up to kRidgeWidthWander), their
//   edges are ragged at the scale of a papilla (kRidgeEdgeCell px,
//   kRidgeRoughness), and they break off here and there for a few pixels:
//   in a share of the ridge between kRidgeBreakMin and kRidgeBreakMax per
//   finger, in spots about kRidgeBreakCell px across;
constexpr float kRidgeWidthCell = 9.0f;
constexpr float kRidgeWidthWander = 0.4f;
constexpr float kRidgeEdgeCell = 2.2f;
constexpr float kRidgeRoughness = 0.3f;
constexpr float kRidgeBreakCell = 5.0f;
constexpr float kRidgeBreakMin = 0.02f;
constexpr float kRidgeBreakMax = 0.12f;
// - each placement touches the glass unevenly at the scale of a ridge's
//   width (sweat in the pores, dirt, the papillae's own give): the ink's
//   threshold wanders by up to kContactJitter over spots about
//   kContactJitterCell px across, differently at every placement, so that
//   thin ridges break and narrow valleys close at other places in each
//   impression, as in real ones; how uneven differs by placement (the
//   amplitude is drawn within kContactJitterSpread of it, either way). On
//   top of that, in about kPlacementGapShare of the ridge (half to 1.5
//   times that, per placement) a ridge misses the glass over a spot about
//   kPlacementGapCell px across: long enough that the extractor sees a
//   break, not a pore. These, more than the skin's stretch, are what keep
//   the matcher's share of paired minutiae of two real impressions at
//   about half (bench/scanner_realism, raw genuine), and they set most of
//   the paired minutiae's disorder near the held centre.
constexpr float kContactJitterCell = 7.5f;
constexpr float kContactJitter = 1.1f;
constexpr float kContactJitterSpread = 0.7f;
constexpr float kPlacementGapCell = 9.0f;
constexpr float kPlacementGapShare = 0.08f;
// Dry skin meets the glass in specks: at full dryness, the share of the
// speck noise's range (-1..1, of 0.95 + 1 that would keep every speck)
// that loses its ink. Dry ridges then break into dots and short pieces, as
// dry fingers do on optical sensors; the poorest genuine pairs of the
// simulated set are mostly dry and partial ones, as in the real sets.
constexpr float kDrySpeckLoss = 0.8f;
// Within one print: pressure is highest about the pressed centre and
// varies in patches (its spread, in units of a normal pressure), ridges widening with it; the
// skin is drier or wetter in patches (moisture units, -1 dry .. 1 wet),
// so that quality varies over a print as on real sensors.
constexpr float kPressureSpread = 0.35f;
// How sharply a ridge's edge turns from ink to glass (gain on the ridge
// profile), and how much of a ridge's ink the skin's mottle takes at most:
// real ridges are soft-edged and blotchy, not even bands.
constexpr float kRidgeEdge = 3.0f;
constexpr float kRidgeMottle = 0.25f;
constexpr float kMoisturePatch = 0.9f;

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
// The skin while a live finger moves: a hurried finger lands with its rim
// trailing the movement by kSettleLag px, which settles over
// kSettleFrames frames once it stops; a sliding finger's rim trails by up
// to kSlideLag px while it slides and keeps part of that for a while.
constexpr float kSettleLag = 8.0f;
constexpr int kSettleFrames = 10;
constexpr float kSlideLag = 7.0f;

}  // namespace scanner
