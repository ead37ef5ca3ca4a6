// A 16-drive station with scanned serials, used as a line uses it: three batches; in each, the
// drives that finish first are taken out and new ones put in while the others still run, and
// the others once the run has ended; and a lot change ("Pattern", bar codes again) with the
// drives left plugged. Device paths are numbered as the kernel numbers its nodes and the drives
// re-enumerate at their own mode changes, as on a real host (their numbers move at every jump). Every drive carries the
// serial given for it, and no serial (or scanned WWN) is on two drives: by what each drive holds, by IDENTIFY and by
// the daily log.
#include "drive_swap_fixture.h"
#include "support/loader_bridge_drives.h"

#include <cstdio>
#include <map>
#include <set>

namespace {

class LineSwapsTest : public DriveSwapTest {
protected:
    static constexpr int kPorts = 16;
    LineSwapsTest() {
        std::string cart;
        for (int c = 0; c < 5 * kPorts / 2; ++c) // 8 while each batch runs, 8 after the first two
            cart += "[drive c" + std::to_string(c) +
                    "]\non = shelf\nbridge = 7\nmode = loader\nflash = wbg\nbad-per-mille = 0\nseed = " +
                    std::to_string(100 + c) + "\n";
        UseScenario(LoaderBridgeDrives(kPorts) + cart, "h1");
        host_ = {true, 0u, false};
    }
};

TEST_F(LineSwapsTest, BatchesWithDrivesChangedWhileOthersRunPutNoSerialOnTwoDrives) {
    SetKeys(Home() / "MPTOOL.ini", {{"EnBarCode", "1"}, {"EnWWNBarCode", "1"}});
    int scans = 0;
    std::map<int, std::string> lastScan; // per 1-based port, the label scanned last
    OperatorAtPrompts([&](int port, int kind) {
        if (kind == 2) {
            char wwn[17];
            std::snprintf(wwn, sizeof wwn, "5000CD%010d", ++scans);
            return std::optional<std::string>(wwn);
        }
        lastScan[port] = "LINE" + std::to_string(++scans);
        return std::optional<std::string>(lastScan[port]);
    });
    auto form = LineForm();
    ASSERT_EQ(asked_.size(), 2u * kPorts);
    std::vector<std::string> onPort;
    for (int d = 0; d < kPorts; ++d)
        onPort.push_back("d" + std::to_string(d));
    std::map<std::string, std::string> given; // drive: the scan it was run with
    int nextCart = 0;
    for (int batch = 0; batch < 3; ++batch) {
        SCOPED_TRACE("batch " + std::to_string(batch + 1));
        for (int p = 0; p < kPorts; ++p)
            given[onPort[static_cast<std::size_t>(p)]] = lastScan[p + 1];
        for (int p = kPorts / 2; p < kPorts; ++p) // the slow half
            HoldAt(onPort[static_cast<std::size_t>(p)].c_str(), 0x87);
        form->findChild<QAbstractButton*>("ExecuteButton")->click();
        ASSERT_TRUE(ProcessUntil(
            [&] {
                if (clock_.Waiting() != kPorts / 2)
                    return false;
                for (int p = 0; p < kPorts / 2; ++p)
                    if (form->RunWorkerRegistry().ExitCode(p) != THREAD_EXIT_DONE)
                        return false;
                return true;
            },
            kWholeRunMs));
        const std::size_t asked = asked_.size();
        for (int p = 0; p < kPorts / 2; ++p) {
            const std::string drive = "c" + std::to_string(nextCart++);
            ASSERT_NO_FATAL_FAILURE(Swap(p + 1, drive.c_str()));
            onPort[static_cast<std::size_t>(p)] = drive;
        }
        ASSERT_NO_FATAL_FAILURE(ReleaseToTheEnd(*form));
        for (int p = 0; p < kPorts; ++p)
            EXPECT_EQ(gPortDevInfo[p].nExecuteStatus, p < kPorts / 2 ? 0 : 1) << "port " << p + 1;
        if (batch == 2)
            break;
        for (int p = kPorts / 2; p < kPorts; ++p) {
            const std::string drive = "c" + std::to_string(nextCart++);
            ASSERT_NO_FATAL_FAILURE(Swap(p + 1, drive.c_str()));
            onPort[static_cast<std::size_t>(p)] = drive;
        }
        ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
        std::vector<int> want;
        for (int p = 1; p <= kPorts; ++p)
            want.insert(want.end(), {p, p}); // its label and its WWN
        std::vector<int> got(asked_.begin() + static_cast<std::ptrdiff_t>(asked), asked_.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, want);
    }

    // 48 drives ran; each holds the scan given for it, and no two hold one.
    std::map<std::string, std::set<std::string>> holders;
    for (const auto& [drive, scan] : given) {
        const std::string carried = InfoPageSerial(drive.c_str());
        EXPECT_EQ(carried, scan) << drive;
        holders[carried].insert(drive);
    }
    EXPECT_EQ(given.size(), 48u);
    for (const auto& [serial, drives] : holders)
        EXPECT_EQ(drives.size(), 1u) << serial;
    std::set<std::string> wwns;
    for (int p = kPorts / 2; p < kPorts; ++p) {
        const Identity id = Booted(onPort[static_cast<std::size_t>(p)].c_str(), p);
        EXPECT_EQ(id.serial, given[onPort[static_cast<std::size_t>(p)]]);
        EXPECT_TRUE(wwns.insert(id.wwn).second) << id.wwn;
    }

    std::map<std::string, int> logged, loggedWwn;
    for (const auto& cells : DailyLogLines()) {
        ++logged[cells[4]];
        ++loggedWwn[cells[5]];
    }
    EXPECT_EQ(logged.size(), 48u);
    for (const auto& [serial, lines] : logged)
        EXPECT_EQ(lines, 1) << serial;
    EXPECT_EQ(loggedWwn.size(), 48u);
    for (const auto& [wwn, lines] : loggedWwn)
        EXPECT_EQ(lines, 1) << wwn;
}

// A lot change with the drives left plugged: a lot with bar codes, "Pattern", START, bar codes
// again, START, with no pass between. Each run gives the 16 drives 16 serials, none that any drive
// had before, and no prompt comes.
TEST_F(LineSwapsTest, LotChangeWithTheDrivesLeftPluggedPutsNoSerialOnTwoDrives) {
    SetKeys(Home() / "MPTOOL.ini", {{"EnBarCode", "1"}});
    int scans = 0;
    OperatorAtPrompts([&](int, int) { return std::optional<std::string>("LINE" + std::to_string(++scans)); });
    auto form = LineForm();
    Start(*form);
    std::map<std::string, std::set<int>> holders; // serial: the ports whose drive holds it
    for (int p = 0; p < kPorts; ++p)
        holders[InfoPageSerial(("d" + std::to_string(p)).c_str())].insert(p);
    EXPECT_EQ(holders.size(), static_cast<std::size_t>(kPorts));
    const std::size_t asked = asked_.size();
    for (const char* source : {"SNPatternRadioButton", "SNBarcodeRadioButton"}) {
        SCOPED_TRACE(source);
        form->findChild<QAbstractButton*>(source)->click();
        Start(*form);
        for (int p = 0; p < kPorts; ++p) {
            ASSERT_EQ(gPortDevInfo[p].nExecuteStatus, 1) << "port " << p + 1;
            // What the drive holds; after the last run, what it reports once it boots it.
            const std::string drive = "d" + std::to_string(p);
            const std::string serial =
                source[2] == 'P' ? InfoPageSerial(drive.c_str()) : Booted(drive.c_str(), p).serial;
            EXPECT_TRUE(holders[serial].insert(p).second) << serial;
            EXPECT_EQ(holders[serial].size(), 1u) << serial;
        }
    }
    EXPECT_EQ(asked_.size(), asked);
    std::map<std::string, int> logged;
    for (const auto& cells : DailyLogLines())
        ++logged[cells[4]];
    EXPECT_EQ(logged.size(), 3u * kPorts);
    for (const auto& [serial, lines] : logged)
        EXPECT_EQ(lines, 1) << serial;
}

} // namespace
