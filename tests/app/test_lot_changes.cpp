// Whether the operator changed the last run's lot: every port the run started holds a drive that
// arrived after the run's end in place of one pulled since its START, by the events' numbers
// whenever they are read.
#include "app/lot_changes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

struct Event {
    bool pull; // else an arrival
    int port;  // 0 or 1
    uint64_t seq;
};

TEST(LotChanges, OnlyADrivePutInAfterTheRunInPlaceOfOnePulledChangesAPort) {
    // The run: START after event 100, its end after event 200, on ports 0 and 1.
    const struct {
        const char* name;
        std::vector<Event> events;  // in the order they are read
        std::vector<int> unchanged; // the ports of the lot not changed
        std::set<int> empty = {};   // ports that hold no drive at the pass
    } cases[] = {
        {"pulled during the run, put in after it", {{true, 0, 150}, {false, 0, 250}}, {1}},
        {"pulled and put in after the run", {{true, 0, 250}, {false, 0, 260}}, {1}},
        {"pulled and put in during the run", {{true, 0, 150}, {false, 0, 160}}, {0, 1}},
        {"the arrival read before its pull", {{false, 0, 260}, {true, 0, 250}}, {1}},
        {"a return after the run with no pull since START", {{true, 0, 50}, {false, 0, 60}, {false, 0, 260}}, {0, 1}},
        {"the drive put in during the run taken out after it, another put in",
         {{true, 0, 150}, {false, 0, 160}, {true, 0, 250}, {false, 0, 270}},
         {1}},
        {"pulled before START, the drive put in then unseen, a return after the run",
         {{true, 0, 50}, {false, 0, 260}},
         {0, 1}},
        {"pulled after the run and the port still empty", {{true, 0, 250}}, {0, 1}},
        {"changed, but no drive connected there at the pass", {{true, 0, 250}, {false, 0, 260}}, {0, 1}, {0}},
        {"both changed", {{true, 0, 150}, {true, 1, 210}, {false, 1, 220}, {false, 0, 230}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app::LotChanges lot;
        const auto holds = [&c](int port) { return !c.empty.contains(port); };
        EXPECT_FALSE(lot.Unchanged(holds).has_value()); // no run yet: the count decides
        for (const Event& e : c.events) {
            const std::string socket = "1-1." + std::to_string(e.port + 1);
            if (e.pull)
                lot.Pulled(socket, e.seq);
            else
                lot.Arrived(socket, e.seq);
        }
        lot.RunHad({{0, "1-1.1"}, {1, "1-1.2"}}, 100, 200);
        const auto unchanged = lot.Unchanged(holds);
        ASSERT_TRUE(unchanged.has_value());
        EXPECT_EQ(*unchanged, c.unchanged);
    }
}

} // namespace
