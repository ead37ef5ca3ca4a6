// Whether a port's socket still holds the drive a run worked on: after the lot (a port is changed
// when a drive put in after the port's own work ended reports none of the lot's serials for it)
// and before a copy onto the drive that passed (no pull since its worker ended, and its serial).
// Events are ordered by their numbers whenever they are read.
#include "app/lot_changes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Event {
    bool pull; // else an arrival
    uint64_t seq;
};

constexpr const char* kSocket = "1-1.1";

// Port 0's work ended after event 200; the run wrote YW_1 to its drive, which reported OLD1 before.
app::LotPort Port0(std::string written = "YW_1", std::vector<std::string> before = {"OLD1"}) {
    return {0, kSocket, 200, std::move(written), std::move(before)};
}

app::LotChanges Seen(const std::vector<Event>& events) {
    app::LotChanges lot;
    for (const Event& e : events)
        e.pull ? lot.Pulled(kSocket, e.seq) : lot.Arrived(kSocket, e.seq);
    return lot;
}

TEST(LotChanges, APortIsChangedByADrivePutInAfterItsWorkThatIsNotTheLots) {
    const struct {
        const char* name;
        std::vector<Event> events; // in the order they are read
        app::DriveNow now;
        bool lotDrive;
        std::string why;
        app::LotPort port = Port0();
    } cases[] = {
        {"nothing happened", {}, {true, "YW_1", false, 300}, true, "its drive was not taken out since its work ended"},
        {"pulled during its work, back after it",
         {{true, 150}, {false, 250}},
         {true, "", false, 300},
         true,
         "its drive was not taken out since its work ended"},
        {"swapped after its work, no serial to read", {{true, 250}, {false, 260}}, {true, "", false, 300}, false, ""},
        {"swapped after its work, another serial",
         {{true, 250}, {false, 260}},
         {true, "VD3", false, 300},
         false,
         "reports VD3"},
        {"the arrival read before its pull",
         {{false, 260}, {true, 250}},
         {true, "VD3", false, 300},
         false,
         "reports VD3"},
        {"its own drive back with the serial the lot wrote",
         {{true, 250}, {false, 260}},
         {true, "YW_1", false, 300},
         true,
         "reports YW_1, which this lot wrote"},
        {"its own drive back with the serial it had before",
         {{true, 250}, {false, 260}},
         {true, "OLD1", false, 300},
         true,
         "reports OLD1, which its drive reported before this lot"},
        {"swapped, then the lot's drive put back",
         {{true, 250}, {false, 260}, {true, 270}, {false, 280}},
         {true, "YW_1", false, 300},
         true,
         "reports YW_1, which this lot wrote"},
        {"the serial read before the drive there arrived",
         {{true, 250}, {false, 260}},
         {true, "YW_1", false, 255},
         true,
         "a drive put in after its serial was read (the next pass reads it)"},
        {"pulled after its work, no arrival seen",
         {{true, 250}},
         {true, "VD3", false, 300},
         true,
         "its drive was taken out since its work ended and no drive was seen put in"},
        {"swapped, but the port holds no drive at the pass",
         {{true, 250}, {false, 260}},
         {false, "", false, 300},
         true,
         "no drive connected on it at this pass"},
        {"back in the GDP program the lot left it in",
         {{true, 250}, {false, 260}},
         {true, "", true, 300},
         true,
         "it runs the GDP program in its RAM, which a drive put in by hand does not"},
        {"in the GDP program, read before a drive arrived",
         {{true, 250}, {false, 260}},
         {true, "", true, 255},
         false,
         ""},
        {"the run knows no serial for it: the events decide",
         {{true, 250}, {false, 260}},
         {true, "OLD1", false, 300},
         false,
         "",
         Port0("", {""})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const app::LotDriveAnswer a = Seen(c.events).AfterLot(c.port, c.now);
        EXPECT_EQ(a.lotDrive, c.lotDrive);
        EXPECT_EQ(a.why, c.why);
    }
}

TEST(LotChanges, TheLotRunsAgainOnlyWhenEveryPortWasChanged) {
    app::LotChanges lot;
    const auto now = [](int port) { return app::DriveNow{true, port == 0 ? "VD3" : "YW_2", false, 300}; };
    EXPECT_FALSE(lot.Unchanged(now).has_value()); // no run yet: the count decides
    for (const char* socket : {"1-1.1", "1-1.2"}) {
        lot.Pulled(socket, 250);
        lot.Arrived(socket, 260);
    }
    lot.RunHad({Port0(), {1, "1-1.2", 200, "YW_2", {}}});
    const auto unchanged = lot.Unchanged(now);
    ASSERT_TRUE(unchanged.has_value());
    EXPECT_EQ(*unchanged, (std::vector<std::pair<int, std::string>>{{1, "reports YW_2, which this lot wrote"}}));
    lot.RunHad({Port0()});
    EXPECT_TRUE(lot.Unchanged(now)->empty());
}

TEST(LotChanges, ACopyGoesOnlyOntoTheDriveThatPassed) {
    const struct {
        const char* name;
        std::vector<Event> events;
        std::string serial;
        bool passed;
    } cases[] = {
        {"nothing happened, no serial to read", {}, "", true},
        {"nothing happened, the serial the run wrote", {}, "YW_1", true},
        {"nothing happened, the serial it had before", {}, "OLD1", true},
        {"another serial (the events missed)", {}, "VD3", false},
        {"taken out and put back after its worker ended", {{true, 250}, {false, 260}}, "YW_1", false},
        {"taken out after its worker ended, no serial to read", {{true, 250}, {false, 260}}, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Seen(c.events).StillPassed(Port0(), c.serial).lotDrive, c.passed);
    }
}

} // namespace
