// Capture conditions of the simulated scanner: each, forced, leaves its
// physical mark on the frame; the live sequence keeps its contract under
// all of them; the same seed and frame always give the same image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "components/library_contract.h"
#include "simulated_scanner/conditions.h"
#include "simulated_scanner/device.h"
#include "simulated_scanner/parameters.h"
#include "simulated_scanner/simulated_scanner.h"
#include "tests/support/environment.h"

namespace {

using scanner::Condition;
using Image = std::vector<std::uint8_t>;

constexpr long kFrame = 25;  // a second into a pressed placement

Image Render(Condition condition, std::uint64_t seed, long placement, long frame = kFrame) {
    scanner::Config config;
    config.seed = seed;
    config.alwaysPressed = true;
    config.condition = condition;
    Image img(IMAGE_BYTES);
    scanner::TheDevice().RenderFrame(config, placement * scanner::kFramesPressed + frame, img.data());
    return img;
}

std::uint8_t At(const Image &img, int x, int y) { return img[static_cast<std::size_t>(y) * IMAGE_WIDTH + x]; }

// Finger area: 8 x 8 blocks whose gray varies like ridges do (the empty
// platen's noise stays far below).
std::vector<bool> Foreground(const Image &img) {
    std::vector<bool> fg(IMAGE_BYTES, false);
    for (int by = 0; by < IMAGE_HEIGHT / 8; ++by)
        for (int bx = 0; bx < IMAGE_WIDTH / 8; ++bx) {
            double s = 0, s2 = 0;
            for (int y = by * 8; y < by * 8 + 8; ++y)
                for (int x = bx * 8; x < bx * 8 + 8; ++x) {
                    s += At(img, x, y);
                    s2 += At(img, x, y) * At(img, x, y);
                }
            const double mean = s / 64, sd = std::sqrt(std::max(0.0, s2 / 64 - mean * mean));
            if (sd > 25 || mean < 150)
                for (int y = by * 8; y < by * 8 + 8; ++y)
                    for (int x = bx * 8; x < bx * 8 + 8; ++x) fg[static_cast<std::size_t>(y) * IMAGE_WIDTH + x] = true;
        }
    return fg;
}

double Area(const Image &img) {
    const auto fg = Foreground(img);
    return std::count(fg.begin(), fg.end(), true) / double(IMAGE_BYTES);
}

// Share of the finger's pixels that are ridge-dark.
double DarkShare(const Image &img) {
    const auto fg = Foreground(img);
    long dark = 0, all = 0;
    for (std::size_t i = 0; i < img.size(); ++i)
        if (fg[i]) {
            ++all;
            dark += img[i] < 110;
        }
    return all ? dark / double(all) : 0;
}

// Ridge contrast: how far apart the finger's dark and light tenth lie.
double Contrast(const Image &img) {
    const auto fg = Foreground(img);
    std::vector<std::uint8_t> v;
    for (std::size_t i = 0; i < img.size(); ++i)
        if (fg[i]) v.push_back(img[i]);
    if (v.size() < 100) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() * 9 / 10] - v[v.size() / 10];
}

// Share of the finger's pixels that are valley-light: filled valleys lower it.
double LightShare(const Image &img) {
    const auto fg = Foreground(img);
    long light = 0, all = 0;
    for (std::size_t i = 0; i < img.size(); ++i)
        if (fg[i]) {
            ++all;
            light += img[i] > 180;
        }
    return all ? light / double(all) : 0;
}

// Mean squared gradient over the finger: blur lowers it.
double GradientEnergy(const Image &img) {
    const auto fg = Foreground(img);
    double e = 0;
    long n = 0;
    for (int y = 1; y < IMAGE_HEIGHT - 1; ++y)
        for (int x = 1; x < IMAGE_WIDTH - 1; ++x) {
            if (!fg[static_cast<std::size_t>(y) * IMAGE_WIDTH + x]) continue;
            const double gx = At(img, x + 1, y) - At(img, x - 1, y), gy = At(img, x, y + 1) - At(img, x, y - 1);
            e += gx * gx + gy * gy;
            ++n;
        }
    return n ? e / n : 0;
}

// Finger pixels in the sensor's outer 4-pixel frame: a finger off an edge reaches it.
long EdgeContact(const Image &img) {
    const auto fg = Foreground(img);
    long n = 0;
    for (int y = 0; y < IMAGE_HEIGHT; ++y)
        for (int x = 0; x < IMAGE_WIDTH; ++x)
            if ((x < 4 || y < 4 || x >= IMAGE_WIDTH - 4 || y >= IMAGE_HEIGHT - 4) && fg[static_cast<std::size_t>(y) * IMAGE_WIDTH + x]) ++n;
    return n;
}

// Pixels that are glass or valley in the normal frame (light) and darker
// in this one: a latent print left on the platen shows there. Both frames
// carry the same sensor noise, so nothing else darkens them.
long Residue(const Image &img, const Image &normal) {
    long n = 0;
    for (std::size_t i = 0; i < img.size(); ++i) n += normal[i] > 200 && img[i] < 185;
    return n;
}

// Ridge pixels of the normal frame that the condition turned white. The
// skin's ink is blotchy (pressure and texture leave ridges at 90-110 in
// places), so a ridge is what is darker than 110 and white what is lighter
// than 170: a scar across the contact turns hundreds of such pixels, a
// normal placement none.
long WhiteAcrossRidges(const Image &img, const Image &normal) {
    long n = 0;
    for (std::size_t i = 0; i < img.size(); ++i) n += normal[i] < 110 && img[i] > 170;
    return n;
}

TEST(ScannerConditions, NamesParseBothWaysAndUnknownNamesAreRefused) {
    for (int c = 0; c < scanner::kConditionCount; ++c) {
        const auto condition = static_cast<Condition>(c);
        ASSERT_EQ(scanner::ParseCondition(scanner::ConditionName(condition)), condition) << c;
    }
    for (const char *bad : {"", "Normal", "dry ", "sticky", "natural"}) EXPECT_FALSE(scanner::ParseCondition(bad).has_value()) << bad;
}

TEST(ScannerConditions, EnvironmentForcesAConditionAndAnUnknownOneLeavesNaturalProportions) {
    struct Case {
        const char *value;  // nullptr: unset
        std::optional<Condition> expected;
    };
    const Case cases[] = {
        {nullptr, std::nullopt},          {"dry", Condition::Dry},     {"partial", Condition::Partial},
        {"scarred", Condition::Scarred},  {"normal", Condition::Normal}, {"sticky", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) {
        if (c.value) testing_support::SetEnv("PYRANA_SCANNER_CONDITION", c.value);
        else testing_support::UnsetEnv("PYRANA_SCANNER_CONDITION");
        EXPECT_EQ(scanner::Config::FromEnvironment().condition, c.expected) << (c.value ? c.value : "(unset)");
    }
    testing_support::UnsetEnv("PYRANA_SCANNER_CONDITION");
}

TEST(ScannerConditions, DrawnInTheDocumentedProportions) {
    // The draw maps [0, 1) onto the conditions by their shares: an even grid
    // of draws lands on each condition as often as its share says.
    constexpr int n = 10000;
    int counts[scanner::kConditionCount] = {};
    for (int i = 0; i < n; ++i) ++counts[static_cast<int>(scanner::DrawCondition((i + 0.5) / n))];
    double total = 0;
    for (int c = 0; c < scanner::kConditionCount; ++c) {
        EXPECT_NEAR(counts[c] / double(n), scanner::kConditionShare[c], 1.5 / n) << scanner::ConditionName(static_cast<Condition>(c));
        total += scanner::kConditionShare[c];
    }
    EXPECT_NEAR(total, 1.0, 1e-9);
    // Unforced, the sequence meets every placement condition, and scarred
    // fingers show their scars at each placement.
    scanner::Config config;
    config.alwaysPressed = true;
    config.changeFinger = true;
    int seen[scanner::kConditionCount] = {};
    for (long cycle = 0; cycle < 400; ++cycle) {
        const auto frame = scanner::SequenceFrame(config, cycle * scanner::kFramesPressed);
        ++seen[static_cast<int>(frame.placement.condition)];
        if (frame.placement.condition == Condition::Scarred) {
            EXPECT_TRUE(frame.placement.scars);
        }
    }
    for (int c = 0; c < scanner::kConditionCount; ++c) EXPECT_GT(seen[c], 0) << scanner::ConditionName(static_cast<Condition>(c));
}

// Each condition, forced, against the same fingers and placements in
// normal condition: the statistic that shows its physical effect.
TEST(ScannerConditions, EachForcedConditionLeavesItsMarkOnTheFrame) {
    struct Case {
        Condition condition;
        const char *effect;
        std::function<bool(const Image &img, const Image &normal)> shows;
    };
    const Case cases[] = {
        {Condition::Dry, "ridge contrast and inked share of the finger down",
         [](const Image &img, const Image &normal) { return Contrast(img) < 0.85 * Contrast(normal) && DarkShare(img) < 0.7 * DarkShare(normal); }},
        {Condition::Wet, "valleys filled: fewer light pixels on the finger",
         [](const Image &img, const Image &normal) { return LightShare(img) < 0.7 * LightShare(normal); }},
        {Condition::Light, "contact area and inked share down",
         [](const Image &img, const Image &normal) { return Area(img) < 0.9 * Area(normal) && DarkShare(img) < 0.85 * DarkShare(normal); }},
        {Condition::Heavy, "contact area up, valleys pressed shut",
         [](const Image &img, const Image &normal) { return Area(img) > Area(normal) && LightShare(img) < 0.85 * LightShare(normal); }},
        {Condition::Partial, "finger off an edge, or far less of it on the glass, or turned far",
         [](const Image &img, const Image &normal) {
             return EdgeContact(img) > EdgeContact(normal) + 100 || Area(img) < 0.75 * Area(normal) ||
                    WhiteAcrossRidges(img, normal) > 8000;
         }},
        {Condition::Smudged, "a faint second pattern on the bare glass",
         [](const Image &img, const Image &normal) { return Residue(img, normal) > 300; }},
        {Condition::Moving, "blurred: gradient energy down",
         [](const Image &img, const Image &normal) { return GradientEnergy(img) < 0.85 * GradientEnergy(normal); }},
        {Condition::Scarred, "white lines across the ridges",
         [](const Image &img, const Image &normal) { return WhiteAcrossRidges(img, normal) > 150; }},
    };
    // Fingers outside, conditions inside: each finger's master is made once.
    constexpr int trials = 6;
    int shown[std::size(cases)] = {};
    std::string measured[std::size(cases)];
    for (int t = 0; t < trials; ++t) {
        const std::uint64_t seed = 40 + static_cast<std::uint64_t>(t);
        const long placement = 1 + t % 3;
        const Image normal = Render(Condition::Normal, seed, placement);
        for (std::size_t k = 0; k < std::size(cases); ++k) {
            const Image img = Render(cases[k].condition, seed, placement);
            shown[k] += cases[k].shows(img, normal);
            char text[200];
            std::snprintf(text, sizeof text, "\n  seed %d: area %.2f/%.2f dark %.2f/%.2f light %.2f/%.2f contrast %.0f/%.0f grad %.0f/%.0f edge %ld/%ld residue %ld white %ld",
                          static_cast<int>(seed), Area(img), Area(normal), DarkShare(img), DarkShare(normal), LightShare(img), LightShare(normal),
                          Contrast(img), Contrast(normal), GradientEnergy(img), GradientEnergy(normal), EdgeContact(img), EdgeContact(normal),
                          Residue(img, normal), WhiteAcrossRidges(img, normal));
            measured[k] += text;
        }
    }
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        // Every placement shows it; one in six may be mild enough to pass
        // for normal on these crude measures.
        EXPECT_GE(shown[k], trials - 1) << scanner::ConditionName(cases[k].condition) << ": " << cases[k].effect << measured[k];
    }
}

TEST(ScannerConditions, MovingFingerChangesMoreFromFrameToFrame) {
    const auto change = [](Condition condition) {
        double sum = 0;
        for (long f = 20; f < 30; ++f) {
            const Image a = Render(condition, 51, 1, f), b = Render(condition, 51, 1, f + 1);
            for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(a[i] - b[i]);
        }
        return sum;
    };
    EXPECT_GT(change(Condition::Moving), 1.5 * change(Condition::Normal));
}

TEST(ScannerConditions, SameSeedAndFrameGiveTheSameImageInEveryCondition) {
    for (int c = 0; c < scanner::kConditionCount; ++c) {
        const auto condition = static_cast<Condition>(c);
        const Image a = Render(condition, 61, 2), b = Render(condition, 61, 2);
        EXPECT_EQ(a, b) << scanner::ConditionName(condition);
        if (condition != Condition::Normal) {
            EXPECT_NE(a, Render(Condition::Normal, 61, 2)) << scanner::ConditionName(condition);
        }
    }
    // The live sequence too, where placements go in different styles.
    scanner::Config live;
    live.seed = 62;
    Image a(IMAGE_BYTES), b(IMAGE_BYTES);
    for (long index : {20L, 30L, 117L + 17, 5 * 117L + 100}) {
        scanner::TheDevice().RenderFrame(live, index, a.data());
        scanner::TheDevice().RenderFrame(live, index, b.data());
        EXPECT_EQ(a, b) << index;
    }
}

// How a live placement goes, style by style: the finger is down in the
// frames the style says, and the condition holds for the whole placement.
TEST(ScannerLiveSequence, PlacementStylesAndConditionsHoldForTheWholePlacement) {
    scanner::Config config;
    config.seed = 9;
    config.changeFinger = true;
    int styles[4] = {};
    for (long cycle = 0; cycle < 120; ++cycle) {
        const long start = cycle * scanner::kFramesPerCycle;
        const auto first = scanner::SequenceFrame(config, start);
        int down = 0, firstDown = -1, lastDown = -1;
        for (int f = 0; f < scanner::kFramesPerCycle; ++f) {
            const auto frame = scanner::SequenceFrame(config, start + f);
            ASSERT_EQ(frame.placement.condition, first.placement.condition) << cycle << " " << f;
            ASSERT_EQ(frame.style, first.style) << cycle << " " << f;
            ASSERT_EQ(frame.fingerSeed, first.fingerSeed);
            if (frame.contact > 0) {
                ++down;
                if (firstDown < 0) firstDown = f;
                lastDown = f;
            }
        }
        ++styles[static_cast<int>(first.style)];
        // Landing always starts after the empty platen; the frames between
        // landing and leaving are all down.
        EXPECT_EQ(firstDown, scanner::kFramesAbsent) << cycle;
        EXPECT_EQ(down, lastDown - firstDown + 1) << cycle;
        const int full = scanner::kFramesApproach + scanner::kFramesPressed + scanner::kFramesLift;
        switch (first.style) {
        case scanner::PlacementStyle::Steady:
        case scanner::PlacementStyle::Sliding:
            EXPECT_EQ(down, full) << cycle;
            break;
        case scanner::PlacementStyle::Hurried:
            EXPECT_EQ(down, 2 * scanner::kFramesHurried + scanner::kFramesPressed) << cycle;
            // It lands moving: the first frame down is smeared.
            EXPECT_GT(std::hypot(scanner::SequenceFrame(config, start + firstDown).placement.blurX,
                                 scanner::SequenceFrame(config, start + firstDown).placement.blurY),
                      4.0f)
                << cycle;
            break;
        case scanner::PlacementStyle::LiftedEarly:
            EXPECT_LT(down, scanner::kFramesApproach + 31 + scanner::kFramesLift) << cycle;
            break;
        }
        if (first.style == scanner::PlacementStyle::Sliding) {
            // Somewhere in the pressed phase the finger travels 10 px or more.
            float travel = 0;
            const auto pressedAt = [&](int f) { return scanner::SequenceFrame(config, start + scanner::kFramesAbsent + scanner::kFramesApproach + f).placement; };
            for (int f = 0; f + 10 < scanner::kFramesPressed; ++f)
                travel = std::max(travel, std::hypot(pressedAt(f + 10).dx - pressedAt(f).dx, pressedAt(f + 10).dy - pressedAt(f).dy));
            EXPECT_GT(travel, 9.0f) << cycle;
        }
    }
    for (int s = 0; s < 4; ++s) EXPECT_GT(styles[s], 0) << s;
}

// A smudged placement's latent is the print the previous placement left:
// that finger, where it lay.
TEST(ScannerLiveSequence, LatentIsThePreviousPlacementsFinger) {
    scanner::Config config;
    config.seed = 300;
    config.changeFinger = true;
    config.condition = Condition::Smudged;
    for (long cycle = 1; cycle < 6; ++cycle) {
        const auto now = scanner::SequenceFrame(config, cycle * scanner::kFramesPerCycle + 40);
        const auto before = scanner::SequenceFrame(config, (cycle - 1) * scanner::kFramesPerCycle + 40);
        EXPECT_GT(now.placement.latent, 0.0f);
        EXPECT_EQ(now.placement.latentFinger, before.fingerSeed);
        EXPECT_NE(now.placement.latentFinger, now.fingerSeed);
    }
}

}  // namespace

namespace {

// The device's contract holds on the live sequence whatever the placement:
// each pass gives one whole frame and writes nothing outside it, a whole
// cycle long (landing, pressing, lifting, the empty platen).
TEST(ScannerLiveSequence, PassesKeepTheirContractWhenTheFingerMovesOrTheGlassIsSmudged) {
    testing_support::SetEnv("PYRANA_SCANNER_FPS", "0");
    testing_support::SetEnv("PYRANA_SCANNER_SEQUENCE", "live");
    testing_support::SetEnv("PYRANA_SCANNER_CHANGE_FINGER", "1");
    constexpr std::size_t kPad = 256;
    // The conditions that change where the finger is or what else the frame
    // holds; the others only change how its pixels are inked.
    for (const char *name : {"partial", "smudged", "moving", "no-such-condition"}) {
        testing_support::SetEnv("PYRANA_SCANNER_CONDITION", name);
        scanner::Device &device = scanner::TheDevice();
        ASSERT_EQ(device.Init(), SCANNER_OK) << name;
        std::vector<std::uint8_t> buffer(IMAGE_BYTES + 2 * kPad, 0xCC);
        long withFinger = 0;
        for (int i = 0; i < scanner::kFramesPerCycle + 10; ++i) {
            ASSERT_EQ(device.BeginCapture(), SCANNER_OK) << name << " " << i;
            ASSERT_EQ(device.GetFrame(buffer.data() + kPad), SCANNER_OK) << name << " " << i;
            ASSERT_EQ(device.EndCapture(), SCANNER_OK) << name << " " << i;
            withFinger += std::count_if(buffer.begin() + kPad, buffer.end() - kPad, [](std::uint8_t v) { return v < 100; }) > 2000;
        }
        for (std::size_t k = 0; k < kPad; ++k) {
            ASSERT_EQ(buffer[k], 0xCC) << name;
            ASSERT_EQ(buffer[buffer.size() - 1 - k], 0xCC) << name;
        }
        EXPECT_GT(withFinger, 10) << name;  // a finger came down in that cycle
        EXPECT_EQ(device.Close(), SCANNER_OK);
    }
    for (const char *v : {"PYRANA_SCANNER_CONDITION", "PYRANA_SCANNER_CHANGE_FINGER", "PYRANA_SCANNER_SEQUENCE", "PYRANA_SCANNER_FPS"}) testing_support::UnsetEnv(v);
}

}  // namespace
