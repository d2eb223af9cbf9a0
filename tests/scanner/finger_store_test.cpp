// Fingers are made ahead of the frames that need them, on a thread of
// their own, and kept while they are in use.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "simulated_scanner/device.h"
#include "simulated_scanner/parameters.h"
#include "simulated_scanner/simulated_scanner.h"
#include "tests/support/environment.h"

namespace {

using scanner::FingerStore;

TEST(FingerStore, AFingerMadeAheadIsTheOneAskedForAndIsMadeOnce) {
    FingerStore store;
    store.MakeAhead(41);
    // Several threads asking while it is being made all wait for that one.
    std::vector<std::shared_ptr<const scanner::FingerMaster>> got(3);
    std::vector<std::thread> askers;
    for (auto &g : got) askers.emplace_back([&store, &g] { g = store.Get(41); });
    for (auto &t : askers) t.join();
    for (const auto &g : got) EXPECT_EQ(g.get(), got[0].get());
    const scanner::FingerMaster direct = scanner::GenerateFinger(41);
    ASSERT_NE(got[0], nullptr);
    EXPECT_EQ(got[0]->ridges, direct.ridges) << "the master made ahead differs from one made on demand";
    store.Settle();
}

TEST(FingerStore, TheLeastRecentlyUsedFingerGoesNeverTheOneInUse) {
    FingerStore store;
    for (std::uint64_t seed = 1; seed <= FingerStore::kKept; ++seed) store.Get(seed);
    store.Get(1);  // the finger on the glass
    store.MakeAhead(100);
    store.Settle();
    EXPECT_TRUE(store.Holds(100));
    EXPECT_TRUE(store.Holds(1));
    EXPECT_FALSE(store.Holds(2)) << "the finger used longest ago should have made room";
}

TEST(FingerStore, TheDeviceMakesTheNextPlacementsFingerWhileTheCurrentOneIsDown) {
    testing_support::SetEnv("PYRANA_SCANNER_FPS", "0");
    testing_support::SetEnv("PYRANA_SCANNER_SEQUENCE", "live");
    testing_support::SetEnv("PYRANA_SCANNER_CHANGE_FINGER", "1");
    testing_support::SetEnv("PYRANA_SCANNER_SEED", "7000");
    testing_support::UnsetEnv("PYRANA_SCANNER_REPLAY");
    scanner::Device device;
    ASSERT_EQ(device.Init(), SCANNER_OK);
    // The first finger is being made before any frame is asked for.
    device.Fingers().Settle();
    EXPECT_TRUE(device.Fingers().Holds(7000));
    ASSERT_EQ(device.BeginCapture(), SCANNER_OK);
    std::vector<std::uint8_t> frame(IMAGE_BYTES);
    ASSERT_EQ(device.GetFrame(frame.data()), SCANNER_OK);
    device.Fingers().Settle();
    EXPECT_TRUE(device.Fingers().Holds(7001)) << "the second placement's finger was not made ahead";
    EXPECT_FALSE(device.Fingers().Holds(7002));
    EXPECT_EQ(device.EndCapture(), SCANNER_OK);
    EXPECT_EQ(device.Close(), SCANNER_OK);
    testing_support::UnsetEnv("PYRANA_SCANNER_CHANGE_FINGER");
    testing_support::UnsetEnv("PYRANA_SCANNER_SEED");
    testing_support::UnsetEnv("PYRANA_SCANNER_SEQUENCE");
}

}  // namespace
