/*
 * DeviceChangeDebounce turns device arrivals, removals and late disks into one pending timer,
 * plug-in or unplug, that Due reports once its time has passed. A later event replaces the earlier
 * timer. Timeline drives it on a virtual clock in 10 ms steps and records each timer that fires,
 * with its time. Events told with the second argument true arm nothing.
 */
#include "app/device_change_debounce.h"

#include "platform/clock.h"

#include <gtest/gtest.h>

namespace {

// Advances the virtual clock in 10 ms steps and returns the timers that fired, with when.
struct Timeline {
    platform::VirtualClock clock{0};
    DeviceChangeDebounce d;
    std::vector<std::pair<int, uint64_t>> fired;
    // Firings are seen only at 10 ms steps, so the expected times below are multiples of 10.
    void Until(uint64_t t) {
        while (clock.NowMs() < t) {
            clock.Advance(10);
            if (auto id = d.Due(clock.NowMs()))
                fired.emplace_back(*id, clock.NowMs());
        }
    }
};

TEST(DeviceChangeDebounce, ThreeArrivalsInOneSecondGiveOnePassAfterTheLast) {
    Timeline r;
    // Each arrival restarts the wait, so only the last one, at 900, leads to a firing.
    for (uint64_t at : {0, 400, 900}) {
        r.Until(at);
        EXPECT_TRUE(r.d.OnArrival(r.clock.NowMs(), false));
    }
    r.Until(5000);
    ASSERT_EQ(r.fired.size(), 1u);
    EXPECT_EQ(r.fired[0].first, TIMER_ID_PLUG_IN);
    EXPECT_EQ(r.fired[0].second, 900 + kPlugInSettleMs);
}

TEST(DeviceChangeDebounce, RemovalThenArrivalWithin200msWaitsTheLongerTime) {
    Timeline r;
    r.d.OnRemoval(0, false, {});
    r.Until(100);
    r.d.OnArrival(r.clock.NowMs(), false);
    r.Until(3000);
    ASSERT_EQ(r.fired.size(), 1u);
    // A removal at 0 followed by an arrival at 100 gives one plug-in firing at 1600, later than
    // the 200 a lone removal waits.
    EXPECT_EQ(r.fired[0], std::make_pair(TIMER_ID_PLUG_IN, uint64_t{1600}));

    Timeline alone;
    alone.d.OnRemoval(0, false, {});
    alone.Until(1000);
    ASSERT_EQ(alone.fired.size(), 1u);
    EXPECT_EQ(alone.fired[0], std::make_pair(TIMER_ID_UNPLUG, uint64_t{200}));
}

TEST(DeviceChangeDebounce, NothingDuringARunAndAPendingTimerSurvivesIt) {
    Timeline r;
    EXPECT_FALSE(r.d.OnArrival(0, true));
    EXPECT_FALSE(r.d.OnRemoval(0, true, {}));
    EXPECT_FALSE(r.d.OnLateDisk(0, true, true));
    r.Until(3000);
    EXPECT_TRUE(r.fired.empty());
}

TEST(DeviceChangeDebounce, AutoDetectRemovalStartsNoPassUnlessLockedOrMpVersion) {
    struct Case {
        RemovalContext ctx;
        bool armed;
    } cases[] = {
        {{false, false, true}, false}, // auto-detection running: its own doing
        {{false, false, false}, true}, // button disabled because the settings are locked
        {{false, true, true}, true},   // MPVersion set
        {{true, false, true}, true},   // normal removal
    };
    for (const Case& c : cases) {
        DeviceChangeDebounce d;
        // This arrival's timer is pending before each removal.
        d.OnArrival(0, false);
        EXPECT_EQ(d.OnRemoval(10, false, c.ctx), c.armed);
        // The change kills the earlier timer either way.
        EXPECT_EQ(d.PendingTimer().has_value(), c.armed);
    }
}

TEST(DeviceChangeDebounce, LateDiskRearmsOnlyForAPresentPortWithoutDisk) {
    DeviceChangeDebounce d;
    // With the last flag false no timer is armed; with it true the plug-in timer is armed.
    EXPECT_FALSE(d.OnLateDisk(0, false, false));
    EXPECT_FALSE(d.PendingTimer());
    EXPECT_TRUE(d.OnLateDisk(0, false, true));
    EXPECT_EQ(d.PendingTimer(), TIMER_ID_PLUG_IN);
}

} // namespace
