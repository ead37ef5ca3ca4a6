// A port is its socket: the kernel gives a freed /dev/sgN to whichever disk arrives next, in any
// socket, so a port's commands and every other use of its disk take the node its socket holds
// now. Through the window on drives whose nodes are numbered as the kernel numbers them and
// that re-enumerate at their own mode changes: two ports' drives taking each other's nodes at
// their jumps, a drive put into another socket while a port's drive is off the bus, and Copy
// Image after the jumps to the system firmware.
#include "drive_swap_fixture.h"
#include "platform/pass_through.h"
#include "support/loader_bridge_drives.h"

#include <QListWidget>
#include <fstream>
#include <map>

namespace {

// A clock on which device time passes at once, except waits of two lengths, each held until
// the test releases it: two workers stopped at two different points.
class TwoHoldClock : public platform::Clock {
public:
    uint64_t NowMs() override { return now_.load(); }
    void WaitMs(uint32_t ms, const std::atomic<bool>* stop) override {
        for (Hold& h : holds_) {
            if (ms == 0 || ms != h.ms.load())
                continue;
            ++h.waiting;
            while (h.ms.load() == ms && !(stop != nullptr && stop->load()))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            --h.waiting;
        }
        now_ += ms;
    }
    void HoldFirst(uint32_t ms) { holds_[0].ms = ms; }
    void HoldSecond(uint32_t ms) { holds_[1].ms = ms; }
    void ReleaseFirst() { holds_[0].ms = 0; }
    void ReleaseSecond() { holds_[1].ms = 0; }
    int WaitingFirst() const { return holds_[0].waiting.load(); }
    int WaitingSecond() const { return holds_[1].waiting.load(); }

private:
    struct Hold {
        std::atomic<uint32_t> ms{0};
        std::atomic<int> waiting{0};
    };
    std::atomic<uint64_t> now_{1000};
    Hold holds_[2];
};

class SocketPortsTest : public DriveSwapTest {
protected:
    // Drives d0 and d1 on the first two sockets of hub h1, a spare on the cart; numbered paths,
    // the drives back on the bus at once at their mode changes (before the request that made them
    // leave has closed its node, so they come back on another number).
    SocketPortsTest() {
        UseScenario(LoaderBridgeDrives(2) +
                        "[drive spare]\non = shelf\nbridge = 7\nmode = loader\nflash = wbg\nseed = 77\n",
                    "h1");
        host_ = {true, 0u, false};
    }
    std::string NodeOf(int port) { return scenario_->Fixture().DiskPathOf(Front(), port); }
    // The operator scans "LABEL<port>" for each port's drive.
    void OperatorScansLabels() {
        SetKeys(Home() / "MPTOOL.ini", {{"EnBarCode", "1"}});
        OperatorAtPrompts([](int port, int) { return std::optional<std::string>("LABEL" + std::to_string(port)); });
    }
    // Lets every held wait go at the end of a test body, failed or not, before its window (and
    // the workers it joins) goes: declared after the window.
    struct ReleaseHolds {
        TwoHoldClock& clock;
        ~ReleaseHolds() {
            clock.ReleaseFirst();
            clock.ReleaseSecond();
        }
    };
    void HoldFault(const char* drive, uint8_t opcode, uint32_t ms) {
        sim::FaultRule hold;
        hold.match = sim::FaultMatchKind::VendorOpcode;
        hold.code = opcode;
        hold.action = sim::FaultAction::Delay;
        hold.delayMs = ms;
        hold.times = 1;
        scenario_->Drive(drive)->AddFault(hold);
    }
    TwoHoldClock clock; // in place of the swap fixture's clock
    platform::ScopedClock scopedClock{clock};
};

// The two ports jump into their programs at the same step. Port 1's drive is back on another
// node while port 2's jump waits; then port 2's drive leaves and comes back on the node port 1's
// drive had. Port 1's next commands reach its own drive, not the one on its old node, and each
// drive carries the label scanned for its port.
TEST_F(SocketPortsTest, DrivesThatComeBackOnEachOthersNodesGetOnlyTheirOwnPortsCommands) {
    OperatorScansLabels();
    auto form = LineForm();
    ReleaseHolds atTheEnd{clock};
    ASSERT_EQ(std::string(gPortDevInfo[0].sDevicePath), "sim:/dev/sg0");
    ASSERT_EQ(std::string(gPortDevInfo[1].sDevicePath), "sim:/dev/sg1");
    constexpr uint32_t kJumpHeld = 3600000; // port 2's jump into its program RAM, before it leaves
    constexpr uint32_t kAfterJump = 500;    // the pause after a jump into program RAM
    HoldFault("d1", 0x82, kJumpHeld);
    clock.HoldFirst(kJumpHeld);
    clock.HoldSecond(kAfterJump);
    form->findChild<QAbstractButton*>("ExecuteButton")->click();
    ASSERT_TRUE(ProcessUntil([&] { return clock.WaitingFirst() == 1 && clock.WaitingSecond() == 1; }));
    EXPECT_EQ(NodeOf(1), "sim:/dev/sg2"); // port 1's drive is back, on the next free number
    clock.ReleaseFirst();
    ASSERT_TRUE(ProcessUntil([&] { return clock.WaitingSecond() == 2; }));
    EXPECT_EQ(NodeOf(2), "sim:/dev/sg0"); // port 2's drive took the node port 1's drive had
    clock.ReleaseSecond();
    ASSERT_TRUE(ProcessUntil([&] { return form->bRunInProgress == 0; }, kWholeRunMs));
    ASSERT_TRUE(ProcessUntil([&] { return !form->PassInProgress(); }));

    for (int p = 0; p < 2; ++p) {
        SCOPED_TRACE("port " + std::to_string(p + 1));
        EXPECT_EQ(gPortDevInfo[p].nExecuteStatus, 1);
        EXPECT_EQ(InfoPageSerial(("d" + std::to_string(p)).c_str()), "LABEL" + std::to_string(p + 1));
    }
    std::map<std::string, int> logged;
    for (const auto& cells : DailyLogLines())
        ++logged[cells[4]];
    EXPECT_EQ(logged, (std::map<std::string, int>{{"LABEL1", 1}, {"LABEL2", 1}}));
}

// While port 1's drive is off the bus after its jump (100 ms here), the operator puts a drive
// into the third socket: it takes the number port 1's drive left. Port 1's next command finds
// its own drive once it is back, never the new one, which gets no command of port 1's run (only
// the probes of the pass that follows the run).
class SocketPortsAwayTest : public SocketPortsTest {
protected:
    SocketPortsAwayTest() { host_ = {true, 100u, false}; }
};

TEST_F(SocketPortsAwayTest, ADriveInAnotherSocketOnTheFreedNumberGetsNothingOfThePortsRun) {
    OperatorScansLabels();
    auto form = LineForm();
    ReleaseHolds atTheEnd{clock};
    PortCheckBox[1]->setChecked(false);
    ASSERT_EQ(std::string(gPortDevInfo[0].sDevicePath), "sim:/dev/sg0");
    constexpr uint32_t kAfterJump = 500;
    clock.HoldFirst(kAfterJump);
    form->findChild<QAbstractButton*>("ExecuteButton")->click();
    ASSERT_TRUE(ProcessUntil([&] { return clock.WaitingFirst() == 1; }));
    ASSERT_EQ(NodeOf(1), ""); // off the bus
    ASSERT_TRUE(scenario_->Fixture().Insert(Front(), 3, "spare"));
    EXPECT_EQ(NodeOf(3), "sim:/dev/sg0");
    clock.ReleaseFirst();
    ASSERT_TRUE(ProcessUntil([&] { return form->bRunInProgress == 0; }, kWholeRunMs));
    ASSERT_TRUE(ProcessUntil([&] { return !form->PassInProgress(); }));
    // The pass after the run probes the new drive; nothing of port 1's run (its program's init,
    // a program written to RAM, a jump into it, a page) reached it.
    for (const sim::TranscriptEntry& e : scenario_->Drive("spare")->Transcript())
        EXPECT_FALSE(e.hasVendor && (e.vendorOpcode == 0x11 || e.vendorOpcode == 0x82 || e.vendorOpcode == 0x87))
            << std::hex << int(e.vendorOpcode);
    EXPECT_EQ(scenario_->Drive("spare")->WrittenPageCount(), 0u);
    EXPECT_EQ(gPortDevInfo[0].nExecuteStatus, 1);
    EXPECT_EQ(InfoPageSerial("d0"), "LABEL1");
    EXPECT_EQ(InfoPageSerial("spare"), "");
}

// Copy Image ticked: port 2's run waits at its first jump until port 1's drive
// has ended its run, so that the nodes are known; then both passed drives are brought into their
// system firmware on their own threads, port 2's jump waiting until port 1's drive is back on
// another node: port 2's drive comes back on the node port 1's drive had. Each format script gets
// its own port's disk.
class CopyImageSocketsTest : public SocketPortsTest {
protected:
    CopyImageSocketsTest() {
        UseScenario(SystemFirmwareBridgeDrives(2), "h1");
        host_ = {true, 0u, false};
    }
    // A script in the program folder that notes its arguments and succeeds.
    void Script(const char* name) {
        const std::filesystem::path file = Home() / name;
        std::ofstream(file)
            << "#!/bin/sh\necho \"$(basename \"$0\") $*\" >> \"$(dirname \"$0\")/scripts.log\"\nexit 0\n";
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    }
    // The block node of the disk a path opens, as the scripts get it.
    std::string BlockNodeOf(const std::string& node) { return scenario_->Fixture().DiskNode(node); }
};

TEST_F(CopyImageSocketsTest, EachFormatScriptGetsItsOwnPortsDisk) {
    for (const char* s : {"diskf.sh", "diskset.sh", "diskpart.sh", "xcopy.sh"})
        Script(s);
    std::filesystem::create_directory(Home() / "copy");
    SetKeys(Home() / "MPTOOL.ini", {{"EnCopyImage", "1"}});
    auto form = LineForm();
    TickOnly(*form, {"Bus Interface Test", "Copy Image"});
    ReleaseHolds atTheEnd{clock};
    ASSERT_EQ(std::string(gPortDevInfo[0].sDevicePath), "sim:/dev/sg0");
    constexpr uint32_t kRunHeld = 3600000;  // port 2's first jump of the run
    constexpr uint32_t kCopyHeld = 3500000; // port 2's jump to the system firmware
    HoldFault("d1", 0x83, kRunHeld);
    sim::FaultRule copyJump;
    copyJump.match = sim::FaultMatchKind::VendorOpcode;
    copyJump.code = 0x83;
    copyJump.action = sim::FaultAction::Delay;
    copyJump.delayMs = kCopyHeld;
    // The run's own jump is held by the rule above; this one acts on the next.
    copyJump.times = 1;
    scenario_->Drive("d1")->AddFault(copyJump);
    clock.HoldFirst(kRunHeld);
    clock.HoldSecond(kCopyHeld);
    form->findChild<QAbstractButton*>("ExecuteButton")->click();
    ASSERT_TRUE(ProcessUntil(
        [&] { return clock.WaitingFirst() == 1 && form->RunWorkerRegistry().ExitCode(0) == THREAD_EXIT_DONE; }));
    // Port 1's node before its jump to the system firmware (its run has ended: nothing moves it).
    const std::string before = NodeOf(1);
    clock.ReleaseFirst();
    ASSERT_TRUE(ProcessUntil([&] {
        return clock.WaitingSecond() == 1 && NodeOf(1) != before && NodeOf(1) != "" &&
               scenario_->Fixture().OpenNodeCount() == 1;
    }));
    clock.ReleaseSecond();
    ASSERT_TRUE(ProcessUntil([&] { return form->bRunInProgress == 0; }, kWholeRunMs));
    ASSERT_TRUE(ProcessUntil([&] { return !form->PassInProgress(); }));
    ASSERT_EQ(NodeOf(2), before); // port 2's drive came back on port 1's drive's node
    const std::string d0 = BlockNodeOf(NodeOf(1));
    const std::string d1 = BlockNodeOf(NodeOf(2));
    ASSERT_NE(d0, d1);
    ASSERT_FALSE(d0.empty());
    const std::string log = testsupport::ReadFile(Home() / "scripts.log");
    EXPECT_NE(log.find("diskf.sh " + d0 + "\ndiskset.sh " + d0 + "\ndiskf.sh " + d1 + "\ndiskset.sh " + d1 + "\n"),
              std::string::npos)
        << log;
}

} // namespace
