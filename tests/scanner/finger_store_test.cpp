// Fingers are made ahead of the frames that need them, on a thread of
// their own, and kept while they are in use.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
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

// A program that ends without LIVESCAN_Close while the next finger is being
// made: the library's device, a static, waits for the maker at exit, and the
// filters the maker uses must still be there then (AddressSanitizer reports
// the use after free otherwise). The store is made before any finger, as the
// library's is, and a finger made on demand first builds the filters after it.
TEST(FingerStore, AProgramEndingWhileAFingerIsMadeLetsTheMakerFinish) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: nothing built yet
    EXPECT_EXIT(
        {
            static FingerStore store;
            store.Get(4240);
            store.MakeAhead(4241);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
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

// Close while another thread is taking a frame: that frame would start
// making the next finger. Close waits for the call, and no thread is started
// after it returns (on Windows the library may be unloaded next, and a
// thread left running then is waited for under the loader lock). The frame
// waits for the first finger, which is still being made, so Close comes
// while the call is in flight.
TEST(FingerStore, CloseWaitsForAFrameInFlightAndNoMakerStartsAfterIt) {
    testing_support::SetEnv("PYRANA_SCANNER_FPS", "0");
    testing_support::SetEnv("PYRANA_SCANNER_SEQUENCE", "pressed");
    testing_support::SetEnv("PYRANA_SCANNER_CHANGE_FINGER", "1");
    testing_support::UnsetEnv("PYRANA_SCANNER_REPLAY");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        testing_support::SetEnv("PYRANA_SCANNER_SEED", std::to_string(9100 + 10 * round).c_str());
        scanner::Device device;
        ASSERT_EQ(device.Init(), SCANNER_OK);
        std::atomic<bool> calling{false}, returned{false};
        std::atomic<int> result{0};
        std::thread taker([&] {
            std::vector<std::uint8_t> frame(IMAGE_BYTES);
            if (device.BeginCapture() != SCANNER_OK) return;
            calling = true;
            result = device.GetFrame(frame.data());
            returned = true;
        });
        while (!calling) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(device.Close(), SCANNER_OK);
        const bool returnedBeforeClose = returned;
        const std::uint64_t startedAtClose = device.Fingers().MakersStarted();
        taker.join();
        EXPECT_TRUE(returnedBeforeClose) << "Close returned while another thread was still in GetFrame";
        EXPECT_EQ(device.Fingers().MakersStarted(), startedAtClose) << "a finger maker was started after Close returned";
        // The frame was either taken whole before Close or refused.
        EXPECT_TRUE(result == SCANNER_OK || result == SCANNER_NOT_INITIALISED) << result;

        // Closed, nothing starts one; opened again, fingers are made ahead again.
        std::vector<std::uint8_t> frame(IMAGE_BYTES);
        EXPECT_EQ(device.GetFrame(frame.data()), SCANNER_NOT_INITIALISED);
        device.Fingers().MakeAhead(777777);
        EXPECT_EQ(device.Fingers().MakersStarted(), startedAtClose);
        // (Fingers not made yet, so that opening has one to make.)
        testing_support::SetEnv("PYRANA_SCANNER_SEED", std::to_string(9105 + 10 * round).c_str());
        ASSERT_EQ(device.Init(), SCANNER_OK);
        ASSERT_EQ(device.BeginCapture(), SCANNER_OK);
        ASSERT_EQ(device.GetFrame(frame.data()), SCANNER_OK);
        EXPECT_EQ(device.Close(), SCANNER_OK);
        EXPECT_GT(device.Fingers().MakersStarted(), startedAtClose) << "Init after Close did not make fingers ahead again";
    }
    testing_support::UnsetEnv("PYRANA_SCANNER_CHANGE_FINGER");
    testing_support::UnsetEnv("PYRANA_SCANNER_SEED");
    testing_support::UnsetEnv("PYRANA_SCANNER_SEQUENCE");
}

}  // namespace
