// Whether a port's socket still holds one of the drives a run worked on: after the lot (a port is
// changed when a drive put in after the port's worker ended reports no serial telling one of the
// lot's drives, on any port) and before a copy onto the drive that passed (no pull since its worker
// ended, and its serial). Events are ordered by their numbers whenever they are read.
#include "app/lot_changes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

struct Event {
    bool pull; // else an arrival
    uint64_t seq;
};

constexpr const char* kSocket = "1-1.1";

// The ports that keep the automatic start waiting, each with its line as the console has it.
std::optional<std::vector<std::pair<int, std::string>>> WaitLines(const app::LotChanges& lot,
                                                                  const std::vector<app::SocketNow>& station) {
    const auto unchanged = lot.Unchanged(station);
    if (!unchanged)
        return std::nullopt;
    std::vector<std::pair<int, std::string>> lines;
    for (const auto& [port, answer] : *unchanged)
        lines.emplace_back(port, app::WaitLine(answer));
    return lines;
}

// Port 0's run began after event 100 and its worker ended after event 200; the run wrote YW_1 to
// its drive, which reported OLD1 before.
app::LotPort Port0(std::string written = "YW_1", std::vector<std::string> before = {"OLD1"}) {
    return {0, kSocket, 200, std::move(written), std::move(before), 100};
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
         "its drive was taken out during its work; START runs the drive in it"},
        {"pulled during its work, another drive put in then",
         {{true, 150}, {false, 160}},
         {true, "VD3", false, 300},
         true,
         "its drive was taken out during its work; START runs the drive in it"},
        {"pulled before its run began (the lot's own drive put in)",
         {{true, 50}, {false, 60}},
         {true, "VD3", false, 300},
         true,
         "its drive was not taken out since its work ended"},
        {"pulled the moment its worker ended",
         {{true, 200}, {false, 210}},
         {true, "VD3", false, 300},
         true,
         "its drive was taken out during its work; START runs the drive in it"},
        {"pulled right after its worker ended",
         {{true, 201}, {false, 210}},
         {true, "VD3", false, 300},
         false,
         "reports VD3"},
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
        {"its own drive back with the serial it had before, the lot wrote none",
         {{true, 250}, {false, 260}},
         {true, "OLD1", false, 300},
         true,
         "reports OLD1, which its drive reported before this lot",
         Port0("")},
        {"a drive with the serial it had before, though the lot wrote it another",
         {{true, 250}, {false, 260}},
         {true, "OLD1", false, 300},
         false,
         "reports OLD1"},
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
        {"a serial many drives carry: the events decide",
         {{true, 250}, {false, 260}},
         {true, "OLD1", false, 300},
         false,
         "",
         Port0("", {""})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const app::LotDriveAnswer a = Seen(c.events).AfterLot(app::LotSerials({c.port}), c.port, c.now);
        EXPECT_EQ(a.lotDrive, c.lotDrive);
        EXPECT_EQ(a.why, c.why);
    }
}

TEST(LotChanges, TheLotRunsAgainOnlyWhenEveryPortWasChanged) {
    app::LotChanges lot;
    const std::vector<app::SocketNow> now = {{0, "1-1.1", {true, "VD3", false, 300}},
                                             {1, "1-1.2", {true, "YW_2", false, 300}}};
    EXPECT_FALSE(WaitLines(lot, now).has_value()); // no run yet: the count decides
    for (const char* socket : {"1-1.1", "1-1.2"}) {
        lot.Pulled(socket, 250);
        lot.Arrived(socket, 260);
    }
    lot.RunHad({Port0(), {1, "1-1.2", 200, "YW_2", {}, 100}});
    const auto unchanged = WaitLines(lot, now);
    ASSERT_TRUE(unchanged.has_value());
    EXPECT_EQ(*unchanged, (std::vector<std::pair<int, std::string>>{
                              {1, "the automatic start waits: it still holds the last lot's drive (reports YW_2, "
                                  "which this lot wrote)"}}));
    lot.RunHad({Port0()});
    EXPECT_TRUE(WaitLines(lot, now)->empty());
}

// Every socket of the walk is asked: one the lot did not have holds the station when its drive
// reports a serial that tells one of the lot's drives (the line names the port the lot wrote it
// on), or when a device came on it after the pass read it. The lot's own sockets are found
// wherever the walk has them now.
TEST(LotChanges, EverySocketOfTheWalkIsAsked) {
    using Lines = std::vector<std::pair<int, std::string>>;
    const std::string holds = "the automatic start waits: it holds a drive of the last lot (";
    const std::string cameAfter =
        "the automatic start waits: a device came on it after this pass read it (the next pass reads it)";
    const app::LotPort lotPort1{1, "1-1.2", 200, "YW_2", {"VD2"}, 100};
    const app::LotPort shared0{0, kSocket, 200, "", {"0123456789"}, 100};
    const app::LotPort shared1{1, "1-1.2", 200, "", {"0123456789"}, 100};
    const struct {
        const char* name;
        std::vector<app::LotPort> lot;
        app::DriveNow third; // the drive in socket 1-1.3, port 3
        uint64_t arrivedThird = 0;
        Lines lines;
        int lotPortAt = 0; // the port socket 1-1.1 is now
    } cases[] = {
        {"a passed drive in it",
         {Port0(), lotPort1},
         {true, "YW_1", false, 300},
         0,
         Lines{{2, holds + "reports YW_1, which this lot wrote to its drive on port 1)"}}},
        {"a drive the lot read before START",
         {Port0(""), lotPort1},
         {true, "OLD1", false, 300},
         0,
         Lines{{2, holds + "reports OLD1, which the lot's drive on port 1 reported before this lot)"}}},
        {"a drive of no lot", {Port0(), lotPort1}, {true, "VD7", false, 300}, 0, Lines{}},
        {"no serial to read", {Port0(), lotPort1}, {true, "", false, 300}, 0, Lines{}},
        {"a device came after the pass read it",
         {Port0(), lotPort1},
         {false, "", false, 300},
         310,
         Lines{{2, cameAfter}}},
        {"a passed drive's serial read before another came",
         {Port0(), lotPort1},
         {true, "YW_1", false, 300},
         310,
         Lines{{2, cameAfter}}},
        {"a drive before this pass read it", {Port0(), lotPort1}, {true, "VD7", false, 300}, 290, Lines{}},
        {"the lot's serials tell nothing", {shared0, shared1}, {true, "0123456789", false, 300}, 310, Lines{}},
        {"the lot's socket is another port now",
         {Port0(), lotPort1},
         {true, "YW_2", false, 300},
         0,
         Lines{{2, holds + "reports YW_2, which this lot wrote to its drive on port 2)"}},
         4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app::LotChanges lot;
        lot.RunHad(c.lot);
        // The lot's ports swapped after their work for drives of no lot.
        for (const char* socket : {kSocket, "1-1.2"}) {
            lot.Pulled(socket, 250);
            lot.Arrived(socket, 260);
        }
        if (c.arrivedThird != 0)
            lot.Arrived("1-1.3", c.arrivedThird);
        std::vector<app::SocketNow> station = {{c.lotPortAt, kSocket, {true, "VD8", false, 300}},
                                               {1, "1-1.2", {true, "VD9", false, 300}},
                                               {2, "1-1.3", c.third}};
        const auto unchanged = WaitLines(lot, station);
        ASSERT_TRUE(unchanged.has_value());
        EXPECT_EQ(*unchanged, c.lines);
        // The lot's own socket, now port 5, is still the lot's: its drive there is asked as the lot's.
        if (c.lotPortAt != 0) {
            station[0].drive.serial = "YW_1";
            EXPECT_EQ(WaitLines(lot, station)->back(),
                      (std::pair<int, std::string>{
                          4, "the automatic start waits: it still holds the last lot's drive (reports YW_1, which "
                             "this lot wrote)"}));
        }
    }
}

// A lot the station file kept from before the start: a socket the host does not have takes the
// socket the host gives its port now; only a pull seen since the start changes a port found
// holding a drive; a socket found empty counts as emptied at the start, and a drive put in since
// is new only when it reports a serial none of the lot's (else only START runs it). The lines say
// no more than was seen.
TEST(LotChanges, AKeptLotIsChangedOnlyByWhatWasSeenSinceTheStart) {
    using Lines = std::vector<std::pair<int, std::string>>;
    const std::string mayHold = "the automatic start waits (it may still hold the last lot's drive: nothing was "
                                "taken out of it since the program started)";
    const std::string noDrive = "the automatic start waits: no drive connected on it at this pass";
    const std::string foundEmpty = "the automatic start waits for START: the program found its socket empty after it "
                                   "started, and no serial is read from the drive in it now";
    const std::string ownSerial =
        "the automatic start waits: it still holds the last lot's drive (reports YW_1, which this lot wrote)";
    // Port 1's socket is named as on another station; port 3's socket is found empty.
    const auto kept = [] {
        app::LotChanges lot;
        lot.KeptHad({{0, "9-9.1", 0, "YW_1", {}, 0}, {1, "1-1.2", 0, "YW_2", {}, 0}, {2, "1-1.3", 0, "YW_3", {}, 0}},
                    100);
        lot.FirstPassAfterStart({{0, "1-1.1", {true, "YW_1", false, 110}},
                                 {1, "1-1.2", {true, "VD5", false, 110}},
                                 {2, "1-1.3", {false, "", false, 110}}});
        return lot;
    };
    struct Seen {
        const char* socket;
        bool pull;
        uint64_t seq;
    };
    const struct {
        const char* name;
        std::vector<Seen> events;
        std::vector<app::DriveNow> now; // ports 1..3 at the pass
        Lines lines;
    } cases[] = {
        {"nothing seen since the start",
         {},
         {{true, "YW_1", false, 200}, {true, "VD5", false, 200}, {false, "", false, 200}},
         Lines{{0, ownSerial}, {1, mayHold}, {2, noDrive}}},
        {"a drive without a serial put into the empty socket",
         {{"1-1.3", false, 150}},
         {{true, "YW_1", false, 200}, {true, "VD5", false, 200}, {true, "", false, 200}},
         Lines{{0, ownSerial}, {1, mayHold}, {2, foundEmpty}}},
        {"a passed drive put into the empty socket",
         {{"1-1.3", false, 150}},
         {{true, "YW_1", false, 200}, {true, "VD5", false, 200}, {true, "YW_2", false, 200}},
         Lines{{0, ownSerial},
               {1, mayHold},
               {2, "the automatic start waits: it holds a drive of the last lot (reports YW_2, which this lot wrote "
                   "to its drive on port 2)"}}},
        {"a drive put into the empty socket after the pass read it",
         {{"1-1.3", false, 250}},
         {{true, "YW_1", false, 200}, {true, "VD5", false, 200}, {false, "", false, 200}},
         Lines{{0, ownSerial}, {1, mayHold}, {2, "the automatic start waits: no drive connected on it at this pass"}}},
        {"every socket changed since the start: swaps, and a serial of no lot in the empty one",
         {{"1-1.1", true, 120},
          {"1-1.1", false, 130},
          {"1-1.2", true, 120},
          {"1-1.2", false, 130},
          {"1-1.3", false, 150}},
         {{true, "VD7", false, 200}, {true, "", false, 200}, {true, "VD6", false, 200}},
         Lines{}},
        {"the passed drive back after a pull: its serial keeps it",
         {{"1-1.1", true, 120}, {"1-1.1", false, 130}},
         {{true, "YW_1", false, 200}, {true, "VD5", false, 200}, {true, "VD6", false, 200}},
         Lines{{0, ownSerial}, {1, mayHold}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app::LotChanges lot = kept();
        for (const Seen& e : c.events)
            e.pull ? lot.Pulled(e.socket, e.seq) : lot.Arrived(e.socket, e.seq);
        const std::vector<app::SocketNow> station = {
            {0, "1-1.1", c.now[0]}, {1, "1-1.2", c.now[1]}, {2, "1-1.3", c.now[2]}};
        EXPECT_EQ(WaitLines(lot, station).value(), c.lines);
    }
    // The lot's serials tell nothing (none written, none read): a drive put into the socket found
    // empty waits for START, whatever it reports.
    app::LotChanges untold;
    untold.KeptHad({{0, "1-1.1", 0, "", {}, 0}}, 100);
    untold.FirstPassAfterStart({{0, "1-1.1", {false, "", false, 110}}});
    untold.Arrived("1-1.1", 150);
    EXPECT_EQ(WaitLines(untold, {{0, "1-1.1", {true, "VD6", false, 200}}}).value(),
              (Lines{{0, "the automatic start waits for START: the program found its socket empty after it started, "
                         "and no serial tells the last lot's drives"}}));
    // A device the first pass found in the socket, though no drive connected (its bridge did not
    // answer yet): the socket was not empty, and only a pull seen since changes it.
    app::LotChanges notConnected;
    notConnected.KeptHad({{0, "1-1.1", 0, "YW_1", {}, 0}}, 100);
    notConnected.FirstPassAfterStart({{0, "1-1.1", {false, "", false, 110}, true}});
    EXPECT_EQ(WaitLines(notConnected, {{0, "1-1.1", {true, "", false, 200}, true}}).value(), (Lines{{0, mayHold}}));
    // A port this host gives no socket of its own (beyond its ports, or its socket is another port's
    // of the lot) waits for START.
    app::LotChanges beyond;
    beyond.KeptHad({{0, "1-1.1", 0, "YW_1", {}, 0}, {5, "9-9.6", 0, "YW_6", {}, 0}}, 100);
    const std::vector<app::SocketNow> one = {{0, "1-1.1", {true, "YW_1", false, 110}}};
    beyond.FirstPassAfterStart(one);
    EXPECT_EQ(WaitLines(beyond, one).value(),
              (Lines{{0, ownSerial},
                     {5, "the automatic start waits for START: the last lot's file names socket 9-9.6 for it, which "
                         "this host does not have"}}));
}

// The lot as a whole tells its drives: a serial it wrote, on any port, unless one of its drives
// reported it before START; a serial one drive reported before START, when that drive was written
// nothing else and no other drive of the lot reported it or got it. The words name the lot's port
// when the drive is found on another.
TEST(LotChanges, ASerialTellsTheLotsDrivesWhereverTheyAre) {
    const auto port = [](int p, std::string written, std::vector<std::string> before) {
        return app::LotPort{p, "1-1." + std::to_string(p + 1), 200, std::move(written), std::move(before), 100};
    };
    const std::vector<app::LotPort> counter = {port(0, "YW_1", {"VD1"}), port(1, "", {"VD2"}), port(2, "YW_3", {""})};
    const std::vector<app::LotPort> shared = {port(0, "YW_1", {"0123456789"}), port(1, "", {"0123456789"}),
                                              port(2, "YW_3", {"0123456789"})};
    const std::vector<app::LotPort> oneLabel = {port(0, "LBL", {"VD1"}), port(1, "", {"VD2"}), port(2, "LBL", {"VD3"})};
    const std::vector<app::LotPort> ownKept = {port(0, "VD1", {"VD1"}), port(1, "VD2", {"VD2"})};
    const std::vector<app::LotPort> carried = {port(0, "YW_1", {"YW_2"}), port(1, "YW_2", {"VD2"}),
                                               port(2, "", {"VD3", "VD1"}), port(3, "", {"VD1"})};
    // A lot kept at START whose end was never recorded: the serials START planned may or may not
    // have reached the drives, so the planned serial and the one reported before both tell a drive.
    const auto planned = [&port](int p, std::string serial, std::vector<std::string> before) {
        app::LotPort lotPort = port(p, std::move(serial), std::move(before));
        lotPort.planned = true;
        return lotPort;
    };
    const std::vector<app::LotPort> cutShort = {planned(0, "YW_4", {"VD1"}), planned(1, "YW_5", {""}),
                                                planned(2, "", {"VD3"})};
    const struct {
        const char* name;
        const std::vector<app::LotPort>& lot;
        int on; // the port the drive is found on
        std::string serial;
        std::string whose; // "": it tells none of the lot's drives
    } cases[] = {
        {"written on its own port", counter, 0, "YW_1", "reports YW_1, which this lot wrote"},
        {"written on another port", counter, 1, "YW_3", "reports YW_3, which this lot wrote to its drive on port 3"},
        {"written, found on a port of no serial", counter, 2, "YW_1",
         "reports YW_1, which this lot wrote to its drive on port 1"},
        {"reported before by a drive written nothing", counter, 1, "VD2",
         "reports VD2, which its drive reported before this lot"},
        {"... found on another port", counter, 0, "VD2",
         "reports VD2, which the lot's drive on port 2 reported before this lot"},
        {"reported before by a drive the lot wrote another serial", counter, 0, "VD1", ""},
        {"no serial of the lot", counter, 0, "VD9", ""},
        {"one serial every drive reported before", shared, 1, "0123456789", ""},
        {"a serial the lot wrote beside it", shared, 1, "YW_3",
         "reports YW_3, which this lot wrote to its drive on port 3"},
        {"one serial written to two drives", oneLabel, 1, "LBL",
         "reports LBL, which this lot wrote to its drives on ports 1 and 3"},
        {"... found on one of them", oneLabel, 2, "LBL", "reports LBL, which this lot wrote"},
        {"its own serial written back to it alone", ownKept, 1, "VD2", "reports VD2, which this lot wrote"},
        {"... found on another port", ownKept, 0, "VD2", "reports VD2, which this lot wrote to its drive on port 2"},
        {"written, but a drive of the lot reported it before", carried, 1, "YW_2", ""},
        {"written once, reported by none", carried, 0, "YW_1", "reports YW_1, which this lot wrote"},
        {"reported before by two drives written nothing", carried, 2, "VD1", ""},
        {"reported before by one drive, which it also read of its tables", carried, 2, "VD3",
         "reports VD3, which its drive reported before this lot"},
        {"no serial read", counter, 0, "", ""},
        {"planned for its own port", cutShort, 0, "YW_4", "reports YW_4, which this lot was to write"},
        {"planned for another port", cutShort, 2, "YW_5",
         "reports YW_5, which this lot was to write to its drive on port 2"},
        {"reported before by a drive a serial was planned for", cutShort, 0, "VD1",
         "reports VD1, which its drive reported before this lot"},
        {"reported before by a drive no serial was planned for", cutShort, 1, "VD3",
         "reports VD3, which the lot's drive on port 3 reported before this lot"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app::LotSerials(c.lot).Whose(c.on, c.serial), c.whose);
        // After the lot, with the drive swapped in after every port's work ended.
        app::LotChanges seen;
        seen.Pulled("1-1." + std::to_string(c.on + 1), 250);
        seen.Arrived("1-1." + std::to_string(c.on + 1), 260);
        const app::LotDriveAnswer a =
            seen.AfterLot(app::LotSerials(c.lot), port(c.on, "", {}), {true, c.serial, false, 300});
        EXPECT_EQ(a.lotDrive, !c.whose.empty());
        EXPECT_EQ(a.why, c.whose.empty() ? c.serial.empty() ? "" : "reports " + c.serial : c.whose);
    }
}

TEST(LotChanges, ACopyGoesOnlyOntoTheDriveThatPassed) {
    static const app::LotPort other{1, "1-1.2", 200, "YW_2", {"VD2"}, 100};
    static const app::LotPort unwritten{1, "1-1.2", 200, "", {"VD2"}, 100};
    static const app::LotPort sharing{1, "1-1.2", 200, "", {"OLD1"}, 100};
    const struct {
        const char* name;
        std::vector<Event> events;
        std::string serial;
        bool passed;
        app::LotPort port = Port0();
        std::vector<app::LotPort> others = {other};
    } cases[] = {
        {"nothing happened, no serial to read", {}, "", true},
        {"nothing happened, the serial the run wrote", {}, "YW_1", true},
        {"the serial it had before, though the run wrote another", {}, "OLD1", false},
        {"the serial it had before, the run wrote none", {}, "OLD1", true, Port0("")},
        {"... which another drive of the lot reported too", {}, "OLD1", true, Port0(""), {sharing}},
        {"... another serial, none telling it", {}, "VD3", true, Port0(""), {sharing}},
        {"another serial (the events missed)", {}, "VD3", false},
        {"the serial of the lot's drive on another port", {}, "YW_2", false},
        {"the serial another drive of the lot had, the run wrote it none", {}, "VD2", false, Port0(), {unwritten}},
        {"taken out and put back after its worker ended", {{true, 250}, {false, 260}}, "YW_1", false},
        {"taken out after its worker ended, no serial to read", {{true, 250}, {false, 260}}, "", false},
        {"taken out during its work", {{true, 150}, {false, 160}}, "YW_1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<app::LotPort> lot = c.others;
        lot.push_back(c.port);
        EXPECT_EQ(Seen(c.events).StillPassed(app::LotSerials(lot), c.port, c.serial).lotDrive, c.passed);
    }
}

} // namespace
