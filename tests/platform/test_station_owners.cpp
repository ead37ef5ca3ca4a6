// The station's owner table: who may start while whom holds what, the one message, the
// narrowing of a station hold to the chosen ports, and the wait for a free station.
#include "platform/station_owners.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using platform::Action;

struct Hold {
    bool station;
    std::vector<int> ports;
};

platform::ClaimResult Claim(platform::StationOwners& t, Action a, const Hold& h) {
    return h.station ? t.ClaimStation(a) : t.ClaimPorts(a, h.ports);
}

TEST(StationOwners, NewcomerAgainstHolder) {
    struct Case {
        Hold holder;
        Hold newcomer;
        const char* refusal; // nullptr: granted
    } cases[] = {
        {{false, {0, 2}}, {false, {1}}, nullptr},
        {{false, {0, 2}}, {false, {3, 2}}, "Erase CB refused: Erase All Data is working on port 3"},
        {{false, {4, 2}}, {true, {}}, "Erase CB refused: Erase All Data is working on port 3"},
        {{true, {}}, {false, {7}}, "Erase CB refused: Erase All Data is working on the station"},
        {{true, {}}, {true, {}}, "Erase CB refused: Erase All Data is working on the station"},
        {{true, {}}, {false, {}}, "Erase CB refused: Erase All Data is working on the station"},
        {{false, {}}, {true, {}}, "Erase CB refused: Erase All Data is working on the station"},
    };
    for (const Case& c : cases) {
        platform::StationOwners t;
        platform::ClaimResult held = Claim(t, Action::EraseAllData, c.holder);
        ASSERT_TRUE(held);
        platform::ClaimResult r = Claim(t, Action::EraseCodeBlocks, c.newcomer);
        if (c.refusal == nullptr) {
            EXPECT_TRUE(r) << r.refusal;
            continue;
        }
        EXPECT_FALSE(r);
        EXPECT_EQ(r.refusal, c.refusal);
        EXPECT_EQ(t.Holders().size(), 1u); // the refused one holds nothing
        held.claim.Release();
        EXPECT_FALSE(t.AnyHeld());
        EXPECT_TRUE(Claim(t, Action::EraseCodeBlocks, c.newcomer)) << c.refusal;
    }
}

TEST(StationOwners, TheRunIsStartAsNewcomerAndMpRunAsHolder) {
    platform::StationOwners t;
    platform::ClaimResult run = t.ClaimStation(Action::MpRun);
    ASSERT_TRUE(run);
    EXPECT_EQ(t.ClaimStation(Action::MpRun).refusal, "START refused: MP run is working on the station");
    EXPECT_EQ(t.StationRefusal(Action::K2), "K 2 refused: MP run is working on the station");
}

// An action that asked for its ports under a station hold keeps only those; the others are
// free at once, and a move keeps the one hold.
TEST(StationOwners, NarrowedHoldFreesTheOtherPorts) {
    platform::StationOwners t;
    platform::ClaimResult frame = t.ClaimStation(Action::JumpToLoader);
    ASSERT_TRUE(frame);
    const int chosen[] = {5};
    frame.claim.Narrow(chosen);
    EXPECT_TRUE(t.PortHeld(5));
    EXPECT_FALSE(t.PortHeld(4));
    const int other[] = {4};
    EXPECT_TRUE(t.ClaimPorts(Action::DeviceInfo, other));
    EXPECT_EQ(t.ClaimPorts(Action::DeviceInfo, chosen).refusal,
              "Device information refused: Jump to Loader is working on port 6");
    platform::OwnerClaim moved = std::move(frame.claim);
    EXPECT_FALSE(frame.claim.Held());
    EXPECT_TRUE(t.PortHeld(5));
    moved = platform::OwnerClaim{};
    EXPECT_FALSE(t.AnyHeld());
}

// A waiter runs once, at the last release; with nothing held it runs at once.
TEST(StationOwners, WhenFreeRunsAtTheLastRelease) {
    platform::StationOwners t;
    int runs = 0;
    std::optional<platform::ClaimResult> a(t.ClaimPorts(Action::EraseAllData, std::vector<int>{0}));
    std::optional<platform::ClaimResult> b(t.ClaimPorts(Action::EraseSpi, std::vector<int>{1}));
    t.WhenFree([&] { ++runs; });
    a.reset();
    EXPECT_EQ(runs, 0);
    b.reset();
    EXPECT_EQ(runs, 1);
    t.WhenFree([&] { ++runs; });
    EXPECT_EQ(runs, 2);
}

} // namespace
