// A mode change is the program's own only while the program waits for that drive: a drive that
// stays on the bus at its jumps (behind a bridge whose controller does not come back as a new USB
// device) has a window as long as the wait for it, so a swap seconds after it, during the run or
// right after it, is the operator's; a re-enumerating drive that leaves after its wait ended is
// the operator's removal too; and a failed drive's typed box leaves with it. Through the window on
// the demo's drives with others on the cart, two different drives for every swap.
#include "drive_swap_fixture.h"

#include <algorithm>
#include <map>
#include <ostream>
#include <set>

namespace {

// A story of drives that stay on the bus: a first run, drives changed during it (while a worker
// is held) or right after it, then a START on the changed ports.
struct Story {
    const char* name;
    bool wwn = false;                               // labels are WWNs (serials from the counter), else serials
    std::vector<int> ports;                         // the ports of the first run (1-based)
    std::vector<const char*> red;                   // drives that fail their flash module test in it
    const char* weakDownload = nullptr;             // a drive whose download fails before its serial
    const char* held = nullptr;                     // the changes happen while this drive's worker is held ...
    uint8_t heldAt = 0;                             // ... at its first request with this vendor opcode
    std::vector<std::pair<int, const char*>> swaps; // port, the drive put in (one from the cart or another port)
};

void PrintTo(const Story& s, std::ostream* os) {
    *os << s.name;
}

class StayingDrivesTest : public DriveSwapTest, public ::testing::WithParamInterface<Story> {
protected:
    StayingDrivesTest() { host_.reenumerateMs.reset(); }
    // The operator scans a label of its own into every prompt: "SCAN<port>-<n>", or for a WWN
    // "AB00000<port><n>".
    void OperatorScans() {
        OperatorAtPrompts([this](int port, int kind) -> std::optional<std::string> {
            const std::string n = std::to_string(++scans_);
            labels_.push_back(kind == 2 ? "AB00000" + std::to_string(port) + n
                                        : "SCAN" + std::to_string(port) + "-" + n);
            return labels_.back();
        });
    }
    void Tick(const std::vector<int>& ports) {
        for (int p = 0; p < 3; ++p)
            PortCheckBox[static_cast<std::size_t>(p)]->setChecked(std::find(ports.begin(), ports.end(), p + 1) !=
                                                                  ports.end());
    }
    // Every drive out first, then every drive in: two drives may change places.
    void Change(const std::vector<std::pair<int, const char*>>& swaps) {
        for (const auto& [port, drive] : swaps)
            ASSERT_TRUE(scenario_->Fixture().Remove(Front(), port));
        QCoreApplication::processEvents();
        for (const auto& [port, drive] : swaps)
            ASSERT_TRUE(scenario_->Fixture().Insert(Front(), port, drive));
        QCoreApplication::processEvents();
    }
    int scans_ = 0;
    std::vector<std::string> labels_;
};

TEST_P(StayingDrivesTest, ADriveChangedAfterItsWaitIsAskedForItsOwnLabel) {
    const Story& s = GetParam();
    SetKeys(Home() / "MPTOOL.ini", {{s.wwn ? "EnWWNBarCode" : "EnBarCode", "1"}});
    OperatorScans();
    auto form = LineForm();
    const std::size_t asked = asked_.size(); // the first pass asked every drive
    Tick(s.ports);
    for (const char* drive : s.red)
        FailFlashModuleTest(drive);
    if (s.weakDownload != nullptr)
        FailDownloadBeforeItsSerial(s.weakDownload);
    std::vector<int> changed;
    for (const auto& [port, drive] : s.swaps)
        changed.push_back(port);
    std::sort(changed.begin(), changed.end());
    if (s.held != nullptr) {
        // The held worker is a changed port's own (its drive taken out as it waits), or another
        // port's while the changed port's worker has ended.
        const bool own = std::any_of(s.swaps.begin(), s.swaps.end(), [&s](const auto& sw) {
            return std::string(s.held) == "ssd" + std::to_string(sw.first);
        });
        HoldAt(s.held, s.heldAt);
        ASSERT_NO_FATAL_FAILURE(StartUntilEnded(*form, own ? -1 : changed.front() - 1));
        ASSERT_NO_FATAL_FAILURE(Change(s.swaps));
        ASSERT_NO_FATAL_FAILURE(ReleaseToTheEnd(*form));
    } else {
        Start(*form);
        ASSERT_NO_FATAL_FAILURE(Change(s.swaps));
        ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
    }
    // The drives put in were asked for their own labels.
    EXPECT_EQ(AskedSince(asked), changed);

    // START on the changed ports, the drives mended: no refusal, each drive takes the label
    // scanned for it, which no other drive was given.
    for (const char* drive : {"ssd1", "ssd2", "ssd3", "new1", "new2", "new3"})
        scenario_->Drive(drive)->ClearFaults();
    const std::vector<std::string> before(labels_.begin(), labels_.begin() + static_cast<std::ptrdiff_t>(asked));
    Tick(changed);
    const std::size_t told = prompts_.Texts().size();
    Start(*form);
    EXPECT_EQ(Told(told), std::vector<std::string>{});
    std::set<std::string> carried;
    for (const auto& [port, drive] : s.swaps) {
        SCOPED_TRACE(drive);
        const PortDevInfo& rec = gPortDevInfo[port - 1];
        ASSERT_EQ(rec.nExecuteStatus, 1);
        const Identity on = Booted(drive, port - 1);
        const std::string label = s.wwn ? std::string(rec.sWWN) : std::string(rec.sSerialNumber);
        EXPECT_EQ(std::find(before.begin(), before.end(), label), before.end()) << label;
        EXPECT_NE((s.wwn ? on.wwn : on.serial).find(label), std::string::npos) << label;
        EXPECT_TRUE(carried.insert(label).second) << label;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stories, StayingDrivesTest,
    ::testing::Values(
        Story{
            "DownloadFailedBeforeItsSerialAndAnotherDriveInAtOnce", false, {3}, {}, "ssd3", nullptr, 0, {{3, "new3"}}},
        Story{"ScannedWwnWithCounterSerialsOfADriveThatFailed", true, {2}, {}, nullptr, nullptr, 0, {{2, "new2"}}},
        Story{"PulledDuringItsOwnRunAtItsProgramLoad", false, {3}, {}, nullptr, "ssd3", 0x82, {{3, "new3"}}},
        Story{"TwoFailedDrivesExchangedBetweenPorts1And3",
              false,
              {1, 3},
              {"ssd1", "ssd3"},
              nullptr,
              nullptr,
              0,
              {{1, "ssd3"}, {3, "ssd1"}}},
        Story{"RedDriveSwappedAtOnceWhileAnotherPortRuns", false, {1, 2}, {}, nullptr, "ssd1", 0x87, {{2, "new2"}}},
        Story{"PassedDriveSwappedRightAfterItsRun", false, {1}, {}, nullptr, nullptr, 0, {{1, "new1"}}}),
    [](const ::testing::TestParamInfo<Story>& i) { return std::string(i.param.name); });

// A drive that re-enumerates after its wait has ended: it answered in the program started in its
// RAM, and its controller comes back as a new USB device a second later (its worker held at the
// straps' read). The removal is the operator's: the run fails at once with the removal named and
// nothing more is written to the drive; the pass after the run asks for its label again.
TEST_F(DriveSwapTest, ADriveLeavingASecondAfterItsWaitIsRemoved) {
    SetKeys(Home() / "MPTOOL.ini", {{"EnBarCode", "1"}});
    host_.reenumerateMs.reset(); // it stays on the bus through the jump itself
    int scans = 0;
    OperatorAtPrompts(
        [&scans](int port, int) { return "SCAN" + std::to_string(port) + "-" + std::to_string(++scans); });
    auto form = LineForm();
    QStringList console;
    QObject::connect(form.get(), &TMainForm::consoleLine, [&console](const QString& l) { console << l; });
    PortCheckBox[0]->setChecked(false);
    PortCheckBox[1]->setChecked(false);
    HoldAt("ssd3", 0x84);
    ASSERT_NO_FATAL_FAILURE(StartUntilEnded(*form));
    clock_.Advance(1000);
    const std::size_t asked = asked_.size();
    const std::size_t written = scenario_->Drive("ssd3")->WrittenPageCount();
    ASSERT_TRUE(scenario_->Fixture().Reenumerate(Front(), 3));
    QCoreApplication::processEvents();
    ASSERT_NO_FATAL_FAILURE(ReleaseToTheEnd(*form));
    EXPECT_EQ(gPortDevInfo[2].nErrorCode, 46);
    const QStringList port3 = console.filter("Port(3): FAIL");
    ASSERT_EQ(port3.size(), 1);
    EXPECT_TRUE(port3[0].endsWith("(T00) Fail (the drive was removed)")) << port3[0].toStdString();
    EXPECT_EQ(scenario_->Drive("ssd3")->WrittenPageCount(), written);
    EXPECT_EQ(AskedSince(asked), std::vector<int>{3});
}

// BarCodeInputMode 2: the box typed for a drive whose run failed before its serial went out
// leaves with the drive, also when the same drive is put back; a label typed since for the next
// drive stays, and the next drive takes only that.
TEST_F(DriveSwapTest, AFailedDrivesBoxLeavesWithItAndALabelTypedSinceStays) {
    SetKeys(Home() / "MPTOOL.ini", {{"BarCodeInputMode", "2"}, {"EnAutoAlignmentByPortMapping", "1"}});
    auto form = LineForm();
    PortCheckBox[0]->setChecked(false);
    PortCheckBox[2]->setChecked(false);
    QLineEdit* box = Box(*form, 2);
    Type(box, "BOXB0002");
    Start(*form); // ssd2 fails its flash module test
    ASSERT_EQ(gPortDevInfo[1].nExecuteStatus, -1);
    ASSERT_EQ(box->text().toStdString(), "BOXB0002");
    ASSERT_NO_FATAL_FAILURE(Swap(2, "ssd2")); // the same drive, taken out and put back
    ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
    EXPECT_EQ(box->text().toStdString(), "");

    // The next drive fails too before its serial goes out; the label for the one after it is
    // typed while it is still in the port.
    ASSERT_NO_FATAL_FAILURE(Swap(2, "new2"));
    ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
    Type(box, "BOXB0003");
    FailFlashModuleTest("new2");
    Start(*form);
    ASSERT_EQ(gPortDevInfo[1].nExecuteStatus, -1);
    ASSERT_EQ(InfoPageSerial("new2"), "");
    Type(box, "BOXB0004", true);
    ASSERT_NO_FATAL_FAILURE(Swap(2, "new1"));
    ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
    EXPECT_EQ(box->text().toStdString(), "BOXB0004");
    Start(*form);
    ASSERT_EQ(gPortDevInfo[1].nExecuteStatus, 1);
    EXPECT_EQ(Booted("new1", 1).serial, "BOXB0004");
    EXPECT_EQ(InfoPageSerial("ssd2"), "");
}

} // namespace
