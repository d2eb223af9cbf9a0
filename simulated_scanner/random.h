// A small, portable, seedable generator: the same seed gives the same
// numbers on every platform and standard library.
#pragma once

#include <cmath>
#include <cstdint>

namespace scanner {

inline std::uint64_t SplitMix(std::uint64_t &state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

inline std::uint64_t Mix(std::uint64_t a, std::uint64_t b) {
    std::uint64_t s = a * 0x100000001B3ull ^ (b + 0x9E3779B97F4A7C15ull);
    return SplitMix(s);
}

class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() { return SplitMix(state_); }
    // Uniform in [0, 1).
    double Uniform() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
    double Uniform(double lo, double hi) { return lo + (hi - lo) * Uniform(); }
    double Gaussian() {
        if (haveSpare_) {
            haveSpare_ = false;
            return spare_;
        }
        double u = Uniform(), v = Uniform();
        if (u < 1e-300) u = 1e-300;
        const double r = std::sqrt(-2.0 * std::log(u));
        spare_ = r * std::sin(6.283185307179586 * v);
        haveSpare_ = true;
        return r * std::cos(6.283185307179586 * v);
    }

private:
    std::uint64_t state_;
    double spare_ = 0;
    bool haveSpare_ = false;
};

}  // namespace scanner
