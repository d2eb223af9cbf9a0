// One impression of a finger on the sensor: placement, elastic distortion,
// pressure and moisture, sensor noise and background.
#pragma once

#include <cstdint>

#include "simulated_scanner/finger_master.h"

namespace scanner {

struct Placement {
    float dx = 0;          // px, finger centre relative to the sensor centre
    float dy = 0;
    float rotation = 0;    // radians
    float pressure = 0.5f; // 0 light .. 1 hard: contact area and ridge width
    float moisture = 0;    // -1 dry (broken ridges) .. +1 wet (merged ridges)
    std::uint64_t skinSeed = 0;  // distortion and moisture pattern of this placement
};

struct SensorSettings {
    int brightness = 128;  // 0..255
    int contrast = 128;    // 0..255
    int windowX = 0, windowY = 0, windowWidth = 256, windowHeight = 360;
};

// contact: 0 no touch .. 1 fully pressed (approach and lift in between).
// Writes IMAGE_BYTES pixels.
void RenderImpression(const FingerMaster *finger, const Placement &placement, float contact,
                      std::uint64_t noiseSeed, const SensorSettings &sensor, std::uint8_t *out);

}  // namespace scanner
