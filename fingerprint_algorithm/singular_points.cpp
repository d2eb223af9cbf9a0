#include <cmath>
#include <vector>

#include "fingerprint_algorithm/parameters.h"
#include "fingerprint_algorithm/stages.h"

namespace fpr {

std::vector<SingularPoint> SingularPoints(const OrientationField &field, const ByteImage &mask) {
    constexpr float kPi = 3.14159265f;
    const auto diff = [&](float a, float b) {
        float d = b - a;
        while (d > kPi / 2) d -= kPi;
        while (d < -kPi / 2) d += kPi;
        return d;
    };
    // Poincare index around a ring of 8 blocks; +pi marks a core, -pi a delta.
    static const int ring[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
    std::vector<SingularPoint> points;
    for (int y = 2; y < field.angle.height - 2; ++y)
        for (int x = 2; x < field.angle.width - 2; ++x) {
            bool inside = true;
            for (int dy = -2; dy <= 2 && inside; ++dy)
                for (int dx = -2; dx <= 2 && inside; ++dx) inside = mask.at(x + dx, y + dy);
            if (!inside) continue;
            float sum = 0;
            for (int k = 0; k < 8; ++k)
                sum += diff(field.angle.at(x + ring[k][0], y + ring[k][1]), field.angle.at(x + ring[(k + 1) % 8][0], y + ring[(k + 1) % 8][1]));
            if (std::fabs(std::fabs(sum) - kPi) > 0.5f) continue;
            const SingularPoint p{x * kBlock + kBlock / 2, y * kBlock + kBlock / 2, sum < 0};
            // One point per place: neighbouring detections merge.
            bool merged = false;
            for (auto &q : points)
                if (q.delta == p.delta && std::abs(q.x - p.x) <= 2 * kBlock && std::abs(q.y - p.y) <= 2 * kBlock) merged = true;
            if (!merged && points.size() < static_cast<std::size_t>(kMaxSingular)) points.push_back(p);
        }
    return points;
}

}  // namespace fpr
