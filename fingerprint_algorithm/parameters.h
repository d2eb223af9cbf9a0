// Every tuned constant of the algorithm library, with its unit and reason.
#pragma once

#include <cstdint>

namespace fpr {

// Blocks: orientation and segmentation work on 8 x 8 px blocks (a ridge
// period is 8-11 px at 500 dpi, so a block holds about one ridge-valley
// pair); frequency and quality on 16 x 16.
constexpr int kBlock = 8;
constexpr int kBigBlock = 16;

// Segmentation: a block is finger when its gray-level standard deviation
// exceeds a share of the spread of the image's most contrasted blocks (the
// 90th percentile), kept between the two limits (gray levels); below it, it
// is background or smudge. The share follows faint (dry, lightly pressed)
// fingers; the limits keep noise out of blank frames and a smudge out of
// strong ones. FVC2000 DB1 lost whole regions at a fixed 10.
constexpr float kMinForegroundStd = 5.0f;
constexpr float kMaxForegroundStd = 10.0f;
constexpr float kForegroundShare = 0.3f;
// Orientation smoothing: half-width in blocks of the box over doubled-angle
// vectors (2 blocks = a 40 px window, several ridges wide).
constexpr int kOrientationSmooth = 2;

// Ridge period limits, px at 500 dpi (with margin for wet and dry skin).
constexpr float kMinPeriod = 5.0f;
constexpr float kMaxPeriod = 15.0f;
// A block's period is measured only where the strongest sinusoid across
// the ridges carries at least this share of the gray profile's power (see
// ridge_frequency.cpp; 0.2 and 0.4 did about as well).
constexpr float kPeriodClearShare = 0.3f;

// Gabor enhancement: bins of orientation and period; the kernel's spread
// across the ridges and along them, in ridge periods, and its radius (px),
// about 1.5 spreads across, within these limits. The spread follows the
// period: a fixed 3.6 px spread in a fixed 5 px kernel (0.4 of a 9 px
// period) let wide ridges (12 px and more, as on large optical sensors)
// through with their pores and breaks, and split them in two. Somewhat
// longer along the ridges than across bridges pores and dots. (FVC2000 DB3,
// ridges about 11 px apart: EER 8.0 % -> 3.1 % with the spreads following
// the period, the spectral period estimate already in place.) Along the
// ridges 0.6 rather than 0.5 periods: the longer reach closes pores and
// breaks that the shorter one left as pairs of false endings, on every
// kind of sensor alike (mean EER over the six public sets 1.67 % ->
// 1.40 %; FVC2000 DB1 0.72 -> 0.35 %, FVC2002 DB2 1.43 -> 0.74 %, FVC2002
// DB4 0.72 -> 0.37 %, FVC2000 DB3 4.31 -> 3.91 %, FVC2000 DB4 1.43 ->
// 1.14 %; FVC2000 DB2 1.43 -> 1.78 %, one genuine pair more, of the
// noisy capture 108_6; 0.55, 0.65 and 0.7 did about as well overall).
constexpr int kGaborOrientations = 16;
constexpr int kGaborPeriods = 8;
constexpr float kGaborAcross = 0.4f;
constexpr float kGaborAlong = 0.6f;
constexpr int kGaborRadius = 5;
constexpr int kGaborMaxRadius = 7;

// Minutiae: distance kept from the segmentation border (px; the mask is
// already a block inside the finger's edge), trace length used for a
// minutia's direction (px).
constexpr int kBorderMargin = 6;
constexpr int kTraceLength = 10;
// False-minutiae removal distances, px at a ridge period of
// kRemovalPeriod; they scale with the finger's median ridge period, since
// where ridges lie closer together so do broken ridges, spurs and noise
// (mean EER over the public sets 2.96 % -> 2.64 %, DB4, the finest
// ridges, 3.2 % -> 2.2 %). Spurs: 6 px separated genuine from impostor
// scores better than 9 (a ridge period) on the public sets.
constexpr float kRemovalPeriod = 9.0f;
constexpr float kBrokenRidgeDistance = 14.0f;
constexpr float kSpurDistance = 6.0f;
// Two bifurcations back to back along one ridge closer than this are the
// two ends of a hole in it (a pore, dirt): pressed fingers show pores as
// white dots in the ridges (mean EER over the public sets 1.40 % ->
// 1.30 %, FVC2002 DB2 2.83 % -> 2.55 %; at 10 px no change).
constexpr float kHoleDistance = 12.0f;
constexpr float kClusterRadius = 14.0f;
constexpr int kClusterLimit = 3;

// Minutiae kept per finger (and the most a record of the first format
// held); the current record holds the best 64 of them, the ridge flow and
// the ridge period (the second format held 72 and the flow).
constexpr int kMaxMinutiae = 80;
constexpr int kRecordMinutiae = 64;
constexpr int kSecondFormatMinutiae = 72;
constexpr int kMaxSingular = 4;
// Ridge flow kept with the minutiae: one orientation per 32 x 32 px cell
// (8 x 12 cells cover the sensor), in 15 steps of 12 deg; kFlowNone where
// less than half the cell is finger.
constexpr int kFlowCell = 32, kFlowCols = 8, kFlowRows = 12, kFlowSteps = 15;
constexpr std::uint8_t kFlowNone = 15;
// Ridge period: a measurement further than this share from the finger's
// median is taken for a misreading (a crease, a scar, noise) and dropped.
constexpr float kPeriodSpread = 0.35f;
// The ridge period kept per flow cell: the mean of the cell's measurements
// (at least kPeriodMinMeasured of them, on a known flow cell), stored
// relative to the finger's median period in 15 steps on a log scale that
// spans what kPeriodSpread keeps (steps of about 5 %).
constexpr int kPeriodMinMeasured = 2;
constexpr int kPeriodSteps = 15;
constexpr std::uint8_t kPeriodNone = 15;

// Matching: neighbours per minutia for the local structures, tolerances of
// edge comparison and of the global pairing after alignment.
constexpr int kNeighbours = 5;
constexpr float kEdgeLengthTolerance = 4.0f;      // px
constexpr float kEdgeAngleTolerance = 0.35f;      // radians (20 deg)
constexpr float kPairDistance = 14.0f;            // px; skin distortion over a few ridges (10, 12, 16 scored lower)
constexpr float kPairAngle = 0.46f;               // radians (26 deg)
// Roots: minutia pairs with at least one agreeing edge; the 24 best-voted
// are screened. (10 roots of two votes or more missed the one alignment of
// sparse genuine pairs: mean EER over the public sets 4.9 % -> 4.0 %.)
constexpr int kRootCandidates = 24;
// An ending paired with a bifurcation counts this much of a pair: pressure
// and ink turn one into the other often, but impostors pair unlike types
// more often still (0.5 to 0.8 did about equally well; 1 and 0.4 worse).
constexpr float kTypeMismatchWeight = 0.7f;
// Largest rotation between two captures that an alignment may assume: 45 deg
// of finger turn plus 15 deg for a minutia direction's own error. Allowing
// any rotation let impostors find chance alignments (mean EER over the
// three public sets 6.9 % unlimited, 6.0 % at 60 deg).
constexpr float kMaxRotation = 1.05f;  // radians
// Of those, the alignments with the most support are refined and scored
// (3 scored as well as all of them on the three public sets, at a fraction
// of the cost).
constexpr int kRefinedAlignments = 3;
// After the first, a pursued alignment whose first pairing finds fewer
// than kPursueMinPairs pairs is refined and scored only when the best so
// far is strong as a rigid match (at least kPursueStrong, near where the
// best is bent): beside a weak best, such a thin map mostly trades one
// impostor's chance pairs for another's (91 % of comparisons are
// impostors); beside a strong one it may hold the dragged part that seeds
// the field, so it is kept there. Saves 8 to 12 % of a comparison's
// instructions on the public sets, every set's EER the same or lower;
// skipping such maps whatever the best (fewer than 5 or 6 pairs) lost
// genuine pairs at FMR 0.01 %, and a strength of 0.16 lost them under a
// 10 px drag.
constexpr int kPursueMinPairs = 6;
constexpr float kPursueStrong = 0.14f;  // raw score
// Cores and deltas: when both templates have some of a kind and the
// alignment brings none of them within this distance (px, about four
// ridges) of each other, the alignment's score counts only this share.
// (Mean FNMR at FMR 1 % over the public sets: 9.2 % without, 8.1 % with.)
constexpr float kSingularDistance = 40.0f;
constexpr float kSingularMismatchWeight = 0.6f;
// Below this many minutiae in the common area (each record's minutiae that
// land on the other finger), the match evidence is scaled down (a few
// agreeing minutiae say little). 16 to 18 gave the
// lowest error rates over the three public sets once alignments were held
// to 60 deg (14, 22 and 26 were tried).
constexpr int kMinOverlap = 18;
// A record of fewer minutiae than this (a fingertip's edge, a smudge) lies
// outside what the score calibration was measured on: its agreement counts
// in proportion to its size, so that three or four minutiae that happen to
// agree, even exactly and with the ridge flow, stay weak evidence. (No
// record of the public sets is that small: their error rates do not move.)
constexpr int kFewMinutiae = 10;
// Ridge flow: an alignment's score is multiplied by the square root of the
// mean of cos(2 x the orientation difference) over the flow cells both
// records cover (clipped at 0), once at least this many cells are
// compared. Two fingers may share a few minutiae by chance, rarely their
// flow as well (mean EER over the public sets 3.9 % -> 3.6 %; DB4 4.4 % ->
// 3.6 %). The square root: where a faint capture's background or smudge
// is taken for finger, its flow there is noise, and the plain mean held
// such genuine pairs (mean flow 0.65 to 0.8) down among impostors (whose
// top scorers on each set have a median of 0.66 to 0.86): FVC2000 DB2
// 1.79 -> 1.43 % EER (finger 108's faint capture 108_6), FVC2002 DB2
// 0.74 -> 0.72 %, FVC2000 DB4 1.14 -> 1.43 % (one genuine pair more),
// the others within a pair; pooled FNMR at FMR 0.01 % 12.9 -> 12.3 %.
constexpr int kFlowMinCells = 6;
// Ridge period: the skin's ridge spacing is a trait of the finger, and its
// pattern over the finger (finer towards the tip and the sides) with it;
// two fingers whose minutiae and flow agree by chance often differ in it.
// So under an alignment, over the cells both records measured (at least
// kPeriodMinCells), the mean ln(period ratio) g (the scale between the two
// captures) is free up to kPeriodRatioTolerance, and the mean
// |ln(period ratio) - g| (the pattern) up to kPeriodTolerance; beyond them
// the score is multiplied by exp(-excess / kPeriodRatioFalloff) and
// exp(-excess / kPeriodFalloff).
//
// How far apart two captures of one finger measure: over the 1,680 genuine
// pairs of the six public sets g has a spread (sd) of 0.029; 1.9 % of them
// lie beyond 0.07, 1 % beyond 0.09. Of the impostor pairs 52 % lie beyond
// 0.09, and 45 of the 56 that score highest on their minutiae. Nor is a
// large g a print spread by pressure: the genuine pairs measured 10-12 %
// apart (FVC2000 DB2's finger 109, 23-29 paired minutiae) pair under a
// geometric scale within 1-2 % of 1, so it is the measurement that differs
// (a light touch's thin ridges, a dry capture's dots). It differs most on
// faint captures (FVC2002 DB2's 109_8, quality 26, against the finger's
// clear captures: g 0.12), so the scale's free range widens by up to
// kPeriodFaintWidening as the fainter capture's quality falls below
// kPeriodFaintQuality. (Free up to 0.15 with a falloff of 0.2, as until
// PY19: FVC2002 DB4's synthetic fingers 101 and 106, 8.0 and 7.1 px in
// every impression, were 22 of the 30 highest-scoring impostors.)
constexpr int kPeriodMinCells = 4;
constexpr float kPeriodRatioTolerance = 0.07f;
constexpr float kPeriodRatioFalloff = 0.1f;
constexpr float kPeriodFaintWidening = 0.1f;
constexpr int kPeriodFaintQuality = 50;
constexpr float kPeriodTolerance = 0.04f;
constexpr float kPeriodFalloff = 0.2f;

// Skin distortion: after the rigid alignment's pairing, A's minutiae are
// moved further by a smooth field fitted to the pairs' residuals (B's
// minutia minus where its partner landed), each residual weighing by a
// bump (1 - d^2 / kWarpRadius^2)^2 round its pair, and the field shrunk
// towards no movement where few pairs lie near (kWarpStiffness counts as
// that many pairs that do not move); the minutiae are paired again under
// that field with the refined pairing's tolerances, and once more under
// the field of the new pairs. Pressing, dragging and turning a finger
// stretch the skin unevenly: one rigid map can hold the middle of two
// captures together but not their far ends. Fitted only to alignments
// with at least kWarpMinPairs pairs and a rigid score of at least
// kWarpGate (about 4 % of impostors reach it), since a field fitted to a
// handful of chance pairs bends to wherever an impostor's minutiae happen
// to lie, and since it costs time: at 0.06 (a third of the impostors) the
// same error rates but about 37 % more instructions per comparison
// instead of a few per cent. Radius 80 px with a stiffness of 1 let
// impostors gain as much as genuine pairs (FVC2002 DB4 0.39 -> 0.63 % EER,
// FVC2000 DB4 FNMR at the pooled FMR 0.01 % 11.8 -> 13.6 %); 120 px and 3
// did best over the six public sets (160 px about the same, 60 px worse).
// Paired under the field with the first pairing's wider tolerances (14 px,
// 26 deg), impostors gained more than genuine pairs (pooled FNMR at FMR
// 0.01 % 11.8 -> 14.4 %).
constexpr float kWarpRadius = 120.0f;  // px
constexpr float kWarpStiffness = 3.0f;
constexpr int kWarpMinPairs = 4;
constexpr int kWarpRounds = 2;
constexpr float kWarpGate = 0.12f;  // raw score
// A drag moves the skin beyond the first contact as a whole, by more than
// the field above can follow (20 px over 60 px of skin): one rigid map
// then holds one part of two captures, another map the other part. So
// the field may also be seeded with the pairs of a second pursued
// alignment (the best-supported root map not pursued yet within
// kSecondTurn of the best is scored for this as well: the three pursued
// are mostly one map), of minutiae the best one left unpaired (at least
// kSecondMinPairs of them, the alignment with at least kWarpMinPairs
// pairs and a rigid score of at least kSecondGate), when the two maps are
// what one finger's drag can make of it: turned by at most kSecondTurn
// against each other and apart by at most kSecondShift where the second
// map's pairs lie. The bend is paid for: under that field each pair
// weighs less by exp(-excess / kBendFalloff), the excess being how much
// further than the pairing's own tolerance the field moved its minutia;
// and the score is the better of the fields with and without the second
// alignment. (Without the payment, and with either field's score taken
// as it is, an impostor of FVC2000 DB4 rose 0.71 -> 0.81 and that set's
// FNMR at its FMR 0.1 % 4.3 -> 5.4 %; a turn of 20 deg and 60 px let
// FVC2000 DB3 lose what it gained, 3.22 -> 3.50 % EER; a payment falling
// by 10 px did as well as 5.)
constexpr float kSecondTurn = 0.26f;   // radians (15 deg: two captures each turned about 8 deg by a drag)
constexpr float kSecondShift = 40.0f;  // px (two captures each dragged about 20 px)
constexpr int kSecondMinPairs = 3;
constexpr float kSecondGate = 0.08f;  // raw score
constexpr float kBendFalloff = 5.0f;  // px

}  // namespace fpr
