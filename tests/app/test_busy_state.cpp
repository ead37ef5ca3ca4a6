/*
 * Busy is true when any of the three inputs is set or any BusyScope is held. Work handed to
 * WhenBusyReleased waits for the last scope to end, and SetBusySource supplies the inputs.
 */
#include "app/busy_state.h"

#include <gtest/gtest.h>

namespace {

TEST(BusyState, EachSourceMakesBusy) {
    EXPECT_FALSE(Busy(BusyInputs{}, 0));
    EXPECT_TRUE(Busy(BusyInputs{true, false, false}, 0));
    EXPECT_TRUE(Busy(BusyInputs{false, true, false}, 0));
    EXPECT_TRUE(Busy(BusyInputs{false, false, true}, 0));
    EXPECT_TRUE(Busy(BusyInputs{}, 1));
}

// A waiter runs once, when the outermost scope lets go; with no scope it runs at once.
TEST(BusyState, WaitersRunAtTheLastRelease) {
    // An empty source leaves only the scopes counting.
    SetBusySource({});
    int runs = 0;
    {
        const BusyScope outer;
        EXPECT_TRUE(Busy());
        {
            const BusyScope inner;
            WhenBusyReleased([&] { ++runs; });
        }
        EXPECT_EQ(runs, 0);
        EXPECT_EQ(BusyScopesHeld(), 1);
    }
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(Busy());
    WhenBusyReleased([&] { ++runs; });
    EXPECT_EQ(runs, 2);
    SetBusySource([] { return BusyInputs{true, false, false}; });
    EXPECT_TRUE(Busy());
    // Restores the empty source so no later test starts busy.
    SetBusySource({});
}

} // namespace
