// Elastic skin distortion of one impression, after the plastic distortion
// model of Cappelli, Maio and Maltoni (2001): the skin in a close-contact
// region, held by friction, does not move; outside it the skin moves as a
// rigid body (a turn and a shift) would, reached through a transitional
// region where the two blend smoothly. Used by the impression renderer
// (simulated fingers) and by the warping tool (real prints).
#pragma once

#include <cstdint>

namespace scanner {

class Random;

struct SkinDistortion {
    // Close-contact region: an ellipse about the contact centre, half-axes
    // in px across and along the finger.
    float closeHalfWidth = 60.0f;
    float closeHalfHeight = 80.0f;
    // Width of the transitional region (px): how far beyond the ellipse
    // the blend reaches about 40 % of the outer region's motion.
    float transition = 40.0f;
    // The outer region's motion: a turn about the contact centre (radians,
    // positive clockwise on the image, y pointing down) and a shift (px).
    float rotation = 0.0f;
    float shiftX = 0.0f;
    float shiftY = 0.0f;
    // A distortion that moves nothing.
    bool IsNone() const { return rotation == 0.0f && shiftX == 0.0f && shiftY == 0.0f; }
};

// Where the skin point at (x, y) (px from the contact centre, in the
// finger's frame) lands on the glass, as a displacement (ux, uy) in px.
void PlasticDisplacement(const SkinDistortion &d, float x, float y, float &ux, float &uy);

// The inverse: which skin point lands at glass point (x, y), as an offset
// (sx, sy) to add to (x, y). Exact to a small fraction of a pixel for the
// distortions DrawDistortion makes (fixed-point iteration).
void SkinPointOffset(const SkinDistortion &d, float x, float y, float &sx, float &sy);

// One placement's distortion, drawn at `strength` (1: as real placements
// vary, 0: none; larger: stronger), for a contact of the given half-axes
// (px). Harder pressure (above 1) holds more skin and pulls harder.
SkinDistortion DrawDistortion(Random &rng, float strength, float contactHalfWidth, float contactHalfHeight, float pressure);

}  // namespace scanner
