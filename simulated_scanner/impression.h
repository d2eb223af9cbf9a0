// One impression of a finger on the sensor: placement, elastic distortion,
// pressure and moisture, sensor noise and background.
#pragma once

#include <cstdint>

#include "simulated_scanner/conditions.h"
#include "simulated_scanner/distortion.h"
#include "simulated_scanner/finger_master.h"

namespace scanner {

struct Placement {
    float dx = 0;          // px, finger centre relative to the sensor centre
    float dy = 0;
    float rotation = 0;    // radians
    float pressure = 0.5f; // 0 light .. 1 hard: contact area and ridge width
    float moisture = 0;    // -1 dry (broken ridges) .. +1 wet (merged ridges)
    std::uint64_t skinSeed = 0;  // stretch, moisture and texture pattern of this placement
    // The skin's plastic distortion about the contact centre (none by
    // default; the live sequence draws one per placement and lets it settle).
    SkinDistortion distortion;
    Condition condition = Condition::Normal;
    // Where on the finger the contact is: 0 the whole pad; towards 1 only
    // the tip touches (the finger held steep).
    float tipOnly = 0;
    // Movement during the frame's exposure (px): the image is smeared along
    // it, and `doubleEdge` of the exposure sees the finger at the far end
    // only (a finger that jumps shows two edges).
    float blurX = 0, blurY = 0;
    float doubleEdge = 0;
    // Scars and creases of the finger shown (the finger has them, or they
    // are forced).
    bool scars = false;
    // A latent print of the previous placement left on the platen: the
    // finger and where it lay, and how dark it still is (0: none).
    float latent = 0;
    std::uint64_t latentFinger = 0;
    float latentDx = 0, latentDy = 0, latentRotation = 0;
};

struct SensorSettings {
    int brightness = 128;  // 0..255
    int contrast = 128;    // 0..255
    int windowX = 0, windowY = 0, windowWidth = 256, windowHeight = 360;
};

// The skin's own texture, the same at every placement of the finger: pores
// on the ridges, incipient ridges in some valleys and small creases (into
// `ridges`), and the mottle of the ridges' ink (`mottle`). Part of making
// a finger.
void AddSkinTexture(FingerMaster &finger);

// Packs the finger's maps into `texels` (the last step of making a finger).
void PackSkin(FingerMaster &finger);

// contact: 0 no touch .. 1 fully pressed (approach and lift in between).
// `latentFinger`: the master of placement.latentFinger when placement.latent > 0
// (else ignored). Writes IMAGE_BYTES pixels.
void RenderImpression(const FingerMaster *finger, const Placement &placement, float contact,
                      std::uint64_t noiseSeed, const SensorSettings &sensor, std::uint8_t *out,
                      const FingerMaster *latentFinger = nullptr);

}  // namespace scanner
