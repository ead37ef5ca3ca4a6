// Which removals of a port's drive are the program's own: the windows its mode changes open, the
// waits that close them, the device lock's release and the end of the step that sent a jump
// nothing waits for, and removals and arrivals placed by when they happened (their sequence
// numbers), whenever they are read.
#include "platform/clock.h"
#include "platform/mode_change_windows.h"
#include "platform/station_owners.h"
#include "support/numbered_events.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::RemovalOwner;

// The ports of the removals settled now.
std::vector<int> SettledPorts() {
    std::vector<int> ports;
    for (const platform::SettledRemoval& r : platform::SettleModeChangeRemovals())
        ports.push_back(r.port);
    return ports;
}

using Events = testsupport::NumberedEvents;

class ModeChangeWindowsTest : public ::testing::Test {
protected:
    ModeChangeWindowsTest() {
        platform::SetUsbTopologySource(&events_);
        platform::ForgetModeChangeWindows();
    }
    ~ModeChangeWindowsTest() override {
        platform::ForgetModeChangeWindows();
        platform::SetUsbTopologySource(nullptr);
    }
    Events events_;
    platform::VirtualClock clock_;
    platform::ScopedClock scoped_{clock_};
};

// One step of a port's story: the kernel numbers events as they happen (seq), the window reads
// them when it does. The commands go out on the test's thread: inside a wait begun there (Wait,
// ended by Answered or GaveUp), or inside no wait, where the port's device lock (Lock, Unlock)
// or, for a jump nothing waits for (Unwaited), the drive's return and the step's end (EndStep)
// close them. Time (Pass) closes nothing.
enum class Step {
    Open,
    Unwaited,
    Wait,
    Answered,
    GaveUp,
    Lock,
    Unlock,
    EndStep,
    Happen,
    Removal,
    Arrival,
    Pass,
    Settle,
    Start
};
struct Action {
    Step step;
    uint64_t value = 0; // Happen: events so far; Removal/Arrival: the event's number; Pass: ms
    RemovalOwner removal = RemovalOwner::Operator; // Removal: where it falls
    bool operatorsAtArrival = false;               // Arrival: settles a pending removal as the operator's
    std::vector<int> started = {};                 // Start, Settle: the ports whose removal is the operator's
};

TEST_F(ModeChangeWindowsTest, RemovalsArePlacedByWhenTheyHappened) {
    constexpr uint64_t kDay = 86400000;
    const struct {
        const char* name;
        std::vector<Action> story;
    } cases[] = {
        {"no mode change: the operator's", {{Step::Happen, 101}, {Step::Removal, 101}}},
        {"a re-enumeration read in order",
         {{Step::Open},
          {Step::Happen, 102},
          {Step::Removal, 101, RemovalOwner::Pending},
          {Step::Arrival, 102},
          {Step::Happen, 104},
          {Step::Removal, 103}}},
        {"the removal read after the arrival",
         {{Step::Open}, {Step::Happen, 102}, {Step::Arrival, 102}, {Step::Removal, 101, RemovalOwner::Program}}},
        {"a removal from before the command, read after it", {{Step::Happen, 101}, {Step::Open}, {Step::Removal, 101}}},
        {"a removal after the step's end", {{Step::Open}, {Step::EndStep}, {Step::Happen, 101}, {Step::Removal, 101}}},
        {"inside the step, read after its end, back inside it",
         {{Step::Open},
          {Step::Happen, 102},
          {Step::EndStep},
          {Step::Removal, 101, RemovalOwner::Pending},
          {Step::Arrival, 102}}},
        {"inside the step, back after its end",
         {{Step::Open},
          {Step::Happen, 101},
          {Step::Removal, 101, RemovalOwner::Pending},
          {Step::EndStep},
          {Step::Happen, 102},
          {Step::Arrival, 102, RemovalOwner::Operator, true}}},
        {"START with the return not seen",
         {{Step::Open},
          {Step::Happen, 101},
          {Step::Removal, 101, RemovalOwner::Pending},
          {Step::Start, 0, RemovalOwner::Operator, false, {3}},
          {Step::Happen, 102},
          {Step::Arrival, 102}}},
        {"an event without a number is placed as read",
         {{Step::Open}, {Step::Happen, 101}, {Step::Removal, 0, RemovalOwner::Pending}}},
        // The waits around the commands.
        {"a drive that stays on the bus: a swap after its wait is the operator's",
         {{Step::Wait},
          {Step::Open},
          {Step::Answered},
          {Step::Happen, 102},
          {Step::Removal, 101},
          {Step::Arrival, 102}}},
        {"a re-enumeration seen by the wait, read while it waits",
         {{Step::Wait},
          {Step::Open},
          {Step::Happen, 102},
          {Step::Removal, 101, RemovalOwner::Pending},
          {Step::Arrival, 102, RemovalOwner::Pending}, // the wait has not seen the drive in its mode yet
          {Step::Answered},
          {Step::Settle},
          {Step::Happen, 103},
          {Step::Removal, 103}}},
        {"a re-enumeration read late, after the wait, the removal last",
         {{Step::Wait},
          {Step::Open},
          {Step::Happen, 102},
          {Step::Answered},
          {Step::Arrival, 102},
          {Step::Removal, 101, RemovalOwner::Program}}},
        {"a re-enumeration read late, after the wait, the removal first",
         {{Step::Wait},
          {Step::Open},
          {Step::Happen, 102},
          {Step::Answered},
          {Step::Removal, 101, RemovalOwner::Pending},
          {Step::Arrival, 102}}},
        {"a drive that left inside the wait and is back after it",
         {{Step::Wait},
          {Step::Open},
          {Step::Happen, 101},
          {Step::Removal, 101, RemovalOwner::Pending},
          {Step::Answered},
          {Step::Happen, 102},
          {Step::Arrival, 102, RemovalOwner::Operator, true}}},
        {"another drive put in while the wait goes on, which gives up",
         {{Step::Wait},
          {Step::Open},
          {Step::Happen, 102},
          {Step::Removal, 101, RemovalOwner::Pending},
          {Step::Arrival, 102, RemovalOwner::Pending},
          {Step::GaveUp},
          {Step::Settle, 0, RemovalOwner::Operator, false, {3}}}},
        {"a wait that gave up, read after it",
         {{Step::Wait}, {Step::Open}, {Step::Happen, 102}, {Step::GaveUp}, {Step::Arrival, 102}, {Step::Removal, 101}}},
        {"the loader's wait inside the load's: each closes its own",
         {{Step::Wait},
          {Step::Wait},
          {Step::Open},
          {Step::Answered},
          {Step::Happen, 101},
          {Step::Removal, 101},
          {Step::Open},
          {Step::Happen, 102},
          {Step::Removal, 102, RemovalOwner::Pending},
          {Step::GaveUp},
          {Step::Settle, 0, RemovalOwner::Operator, false, {3}}}},
        // The device lock, and the jump nothing waits for.
        {"the lock's release closes a window of no wait",
         {{Step::Lock}, {Step::Open}, {Step::Unlock}, {Step::Happen, 101}, {Step::Removal, 101}}},
        {"inside the lock, back inside it",
         {{Step::Lock},
          {Step::Open},
          {Step::Happen, 102},
          {Step::Removal, 101, RemovalOwner::Pending},
          {Step::Arrival, 102},
          {Step::Unlock}}},
        {"the lock's release ends a wait that never answered",
         {{Step::Lock},
          {Step::Wait},
          {Step::Open},
          {Step::Happen, 101},
          {Step::Removal, 101, RemovalOwner::Pending},
          {Step::Unlock},
          {Step::Settle, 0, RemovalOwner::Operator, false, {3}},
          {Step::GaveUp}}},
        {"an unwaited jump keeps its window past the lock's release",
         {{Step::Lock},
          {Step::Unwaited},
          {Step::Unlock},
          {Step::Happen, 102},
          {Step::Removal, 101, RemovalOwner::Pending},
          {Step::Arrival, 102}}},
        {"an unwaited jump, the removal after its step's end",
         {{Step::Lock}, {Step::Unwaited}, {Step::Unlock}, {Step::EndStep}, {Step::Happen, 101}, {Step::Removal, 101}}},
        {"an unwaited jump, no time closes it, the drive back after its step's end",
         {{Step::Unwaited},
          {Step::Pass, kDay},
          {Step::Happen, 101},
          {Step::Removal, 101, RemovalOwner::Pending},
          {Step::Pass, kDay},
          {Step::EndStep},
          {Step::Happen, 102},
          {Step::Arrival, 102, RemovalOwner::Operator, true}}},
        {"a step's end leaves a wait's window to the wait",
         {{Step::Wait},
          {Step::Open},
          {Step::EndStep},
          {Step::Happen, 102},
          {Step::Removal, 101, RemovalOwner::Pending},
          {Step::Arrival, 102, RemovalOwner::Pending},
          {Step::Answered},
          {Step::Settle}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ForgetModeChangeWindows();
        events_.seq = 100;
        std::vector<std::unique_ptr<platform::ModeChangeWait>> waits;
        for (const Action& a : c.story) {
            switch (a.step) {
            case Step::Open: // a command that ends at once
                platform::OpenModeChangeWindow(3);
                break;
            case Step::Unwaited: {
                const platform::UnwaitedModeChange unwaited(3);
                platform::OpenModeChangeWindow(3);
                break;
            }
            case Step::EndStep:
                platform::EndModeChangeStep(3);
                break;
            case Step::Wait:
                waits.push_back(std::make_unique<platform::ModeChangeWait>(3));
                break;
            case Step::Answered:
                waits.back()->Answered();
                waits.pop_back();
                break;
            case Step::GaveUp:
                waits.pop_back();
                break;
            case Step::Lock:
                platform::PortDeviceLock(3).lock();
                break;
            case Step::Unlock:
                platform::PortDeviceLock(3).unlock();
                break;
            case Step::Settle:
                EXPECT_EQ(SettledPorts(), a.started);
                EXPECT_FALSE(platform::RemovalPending(3));
                break;
            case Step::Happen:
                events_.seq = a.value;
                break;
            case Step::Removal:
                EXPECT_EQ(platform::PlaceRemoval(3, a.value), a.removal) << "removal " << a.value;
                EXPECT_EQ(platform::RemovalPending(3), a.removal == RemovalOwner::Pending);
                break;
            case Step::Arrival:
                EXPECT_EQ(platform::PlaceArrival(3, a.value), a.operatorsAtArrival) << "arrival " << a.value;
                EXPECT_EQ(platform::RemovalPending(3), a.removal == RemovalOwner::Pending) << "arrival " << a.value;
                break;
            case Step::Pass:
                clock_.Advance(a.value);
                break;
            case Step::Start:
                EXPECT_EQ(platform::TakePendingRemovals(), a.started);
                break;
            }
        }
    }
}

// A window covers its own port only; a later command opens a window of its own, so a removal
// between two commands read late still falls into the first.
TEST_F(ModeChangeWindowsTest, EachCommandOpensAWindowOfItsOwnPort) {
    platform::OpenModeChangeWindow(3);
    events_.seq = 102; // port 3's drive re-enumerated (101, 102)
    platform::OpenModeChangeWindow(3);
    events_.seq = 103;
    EXPECT_EQ(platform::PlaceRemoval(5, 103), RemovalOwner::Operator);
    EXPECT_EQ(platform::PlaceRemoval(3, 101), RemovalOwner::Pending);
    EXPECT_FALSE(platform::PlaceArrival(3, 102));
    EXPECT_EQ(platform::PlaceRemoval(3, 103), RemovalOwner::Pending); // inside the second window
}

// A step's end closes the port's windows of no wait whoever sent them (the action's workers have
// ended by then), and only that port's; a removal pending in one is told to the listener.
TEST_F(ModeChangeWindowsTest, AStepsEndClosesThePortsWindowsOfEverySender) {
    int told = 0;
    platform::SetModeChangeSettleListener([&told] { ++told; });
    std::thread([] {
        const platform::UnwaitedModeChange unwaited(3);
        platform::OpenModeChangeWindow(3);
        platform::OpenModeChangeWindow(5);
    }).join();
    events_.seq = 101;
    EXPECT_EQ(platform::PlaceRemoval(3, 101), RemovalOwner::Pending);
    platform::EndModeChangeStep(3);
    EXPECT_EQ(told, 1);
    events_.seq = 103;
    EXPECT_EQ(platform::PlaceRemoval(5, 102), RemovalOwner::Pending); // port 5's window stays open
    EXPECT_TRUE(platform::PlaceArrival(3, 103));                      // another drive in port 3
    EXPECT_FALSE(platform::RemovalPending(3));
    platform::SetModeChangeSettleListener(nullptr);
}

// The lock's release closes the windows of the commands its holder sent: one another thread sent
// stays open. A wait that ends with a removal pending in its window tells the listener, which
// settles it.
TEST_F(ModeChangeWindowsTest, ReleaseAndWaitsEndCloseOnlyTheirOwnWindows) {
    int told = 0;
    platform::SetModeChangeSettleListener([&told] { ++told; });
    std::thread([] { platform::OpenModeChangeWindow(3); }).join();
    platform::PortDeviceLock(3).lock();
    platform::PortDeviceLock(3).unlock();
    events_.seq = 101;
    EXPECT_EQ(platform::PlaceRemoval(3, 101), RemovalOwner::Pending);
    {
        const platform::ModeChangeWait wait(5);
        platform::OpenModeChangeWindow(5);
        events_.seq = 102;
        EXPECT_EQ(platform::PlaceRemoval(5, 102), RemovalOwner::Pending);
        EXPECT_EQ(told, 0);
    }
    EXPECT_EQ(told, 1);
    EXPECT_EQ(SettledPorts(), std::vector<int>{5});
    EXPECT_TRUE(platform::RemovalPending(3));
    platform::SetModeChangeSettleListener(nullptr);
}

// A settled removal names the command whose window it fell into and whether that window's wait
// gave up; a pass that finds the port empty settles a removal pending in a closed window only.
TEST_F(ModeChangeWindowsTest, ASettledRemovalNamesItsCommandAndAnEmptyPortSettlesIt) {
    {
        const platform::ModeChangeWait wait(3);
        platform::OpenModeChangeWindow(3, platform::ModeChangeKind::ProgramRamJump);
        events_.seq = 101;
        EXPECT_EQ(platform::PlaceRemoval(3, 101), RemovalOwner::Pending);
    }
    const std::vector<platform::SettledRemoval> settled = platform::SettleModeChangeRemovals();
    ASSERT_EQ(settled.size(), 1u);
    EXPECT_EQ(settled[0].port, 3);
    EXPECT_EQ(settled[0].kind, platform::ModeChangeKind::ProgramRamJump);
    EXPECT_TRUE(settled[0].waitGaveUp);

    {
        const platform::UnwaitedModeChange unwaited(5);
        platform::OpenModeChangeWindow(5, platform::ModeChangeKind::LoaderJump);
    }
    events_.seq = 102;
    EXPECT_EQ(platform::PlaceRemoval(5, 102), RemovalOwner::Pending);
    EXPECT_FALSE(platform::SettleRemovalOfEmptyPort(5)); // its step goes on
    EXPECT_TRUE(platform::RemovalPending(5));
    platform::EndModeChangeStep(5);
    EXPECT_TRUE(SettledPorts().empty()); // closed, the drive not back: still pending
    EXPECT_TRUE(platform::RemovalPending(5));
    EXPECT_TRUE(platform::SettleRemovalOfEmptyPort(5));
    EXPECT_FALSE(platform::RemovalPending(5));
    EXPECT_TRUE(platform::TakePendingRemovals().empty());

    // The same removal read only after its wait gave up: the operator's at once, and it names the
    // window's command just as the settle does.
    {
        const platform::ModeChangeWait wait(4);
        platform::OpenModeChangeWindow(4, platform::ModeChangeKind::ProgramRamJump);
        events_.seq = 110;
    }
    platform::SettledRemoval gaveUpIn{4};
    EXPECT_EQ(platform::PlaceRemoval(4, 108, &gaveUpIn), RemovalOwner::Operator);
    EXPECT_EQ(gaveUpIn.kind, platform::ModeChangeKind::ProgramRamJump);
    EXPECT_TRUE(gaveUpIn.waitGaveUp);
    platform::SettledRemoval outside{4};
    EXPECT_EQ(platform::PlaceRemoval(4, 111, &outside), RemovalOwner::Operator);
    EXPECT_FALSE(outside.waitGaveUp); // after the window: nothing of the jump to name

    // A removal pending when the wait gave up, settled by the drive's return before the settle
    // ran: the arrival names the jump too.
    {
        const platform::ModeChangeWait wait(6);
        platform::OpenModeChangeWindow(6, platform::ModeChangeKind::ProgramRamJump);
        events_.seq = 112;
        EXPECT_EQ(platform::PlaceRemoval(6, 112), RemovalOwner::Pending);
    }
    events_.seq = 113;
    platform::SettledRemoval back{6};
    EXPECT_TRUE(platform::PlaceArrival(6, 113, &back));
    EXPECT_EQ(back.kind, platform::ModeChangeKind::ProgramRamJump);
    EXPECT_TRUE(back.waitGaveUp);
    EXPECT_TRUE(SettledPorts().empty());
}

} // namespace
