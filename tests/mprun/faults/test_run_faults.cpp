// Whole runs whose drives misbehave: one vanishes mid-item, one hangs in a program until its
// watchdog ends it, one answers garbage, others fail one item; the rest pass, and every port
// gets its final state, its daily-log line and its result.ini entry. Then one drive per test
// item, each failing that item with the item's own fault: the code each item gives.
#include "fault_run_fixture.h"
#include "flashtables/sysfw_table_checks.h"

namespace {

using namespace fault_test;

std::string Row(const std::vector<std::string>& cells, std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < cells.size(); ++i)
        out += cells[i] + "|";
    return out;
}

// What a port's line holds from its item cells on: one word per item, then the result.
std::string Expected(const std::vector<std::string>& items, const std::string& result) {
    std::string out;
    for (const std::string& w : items)
        out += w + "|";
    return out + result;
}

TEST_F(FaultRunTest, EightDrivesWithFaultsEachKeepTheirLineAndTheOthersPass) {
    AttachFaultDrives(8);
    faults.At(1, "Flash Interface Test", [d = drives[1]] { d->VanishAfter(1); });
    faults.At(2, "Erase All Blocks", [d = drives[2]] { d->SetProgramHang(true); });
    faults.At(3, "Bus Interface Test", [d = drives[3]] {
        sim::FaultRule garbage;
        garbage.action = sim::FaultAction::Garbage;
        d->AddFault(garbage);
    });
    sim::SimDiagnostics deadCe;
    deadCe.deadCe = {{1, 0}};
    drives[4]->SetDiagnostics(deadCe);
    sim::SimDiagnostics dram;
    dram.dramFault = true;
    drives[5]->SetDiagnostics(dram);

    ASSERT_TRUE(StartRun());
    EXPECT_EQ(watchdog.Expired(), std::vector<int>{2});
    struct Want {
        int status, error, failItem;
        uint32_t exit;
    };
    const Want want[8] = {
        {1, 0, 0, THREAD_EXIT_DONE},  {-1, 4, 4, THREAD_EXIT_DONE}, {-1, 46, 8, THREAD_EXIT_STOP},
        {-1, 3, 3, THREAD_EXIT_DONE}, {-1, 1, 1, THREAD_EXIT_DONE}, {-1, 5, 5, THREAD_EXIT_DONE},
        {1, 0, 0, THREAD_EXIT_DONE},  {1, 0, 0, THREAD_EXIT_DONE},
    };
    for (int p = 0; p < 8; ++p) {
        const PortDevInfo& rec = gPortDevInfo[p];
        EXPECT_EQ(rec.nExecuteStatus, want[p].status) << p;
        EXPECT_EQ(rec.nErrorCode, want[p].error) << p;
        EXPECT_EQ(PortFailItem(rec), want[p].failItem) << p;
        EXPECT_EQ(registry.ExitCode(p), want[p].exit) << p;
    }
    // The watchdog took the hung port in Erase All Blocks: that item counts as not run.
    EXPECT_EQ(gPortDevInfo[2].nItemStatus[8], 0);
    EXPECT_EQ(gPortDevInfo[2].nItemStatus[38], 0);
    EXPECT_TRUE(runController.LastCompleted());
    EXPECT_EQ(runController.LastPass(), 3);
    EXPECT_EQ(runController.LastFail(), 5);

    const std::vector<std::string> lines = SplitCrLf(DailyLog());
    ASSERT_EQ(lines.size(), 9u);
    const std::vector<std::string> items[8] = {
        {"Pass", "Pass", "Pass", "Pass", "Pass", "Pass", "Pass"},
        {"Pass", "Pass", "Fail", "Fail", "Fail", "Fail", "Fail"},
        {"Pass", "Pass", "Pass", "Pass", "Pass", "----", "----"},
        {"Pass", "Fail", "Fail", "Fail", "Fail", "Fail", "Fail"},
        {"Fail", "----", "----", "----", "----", "----", "----"},
        {"Pass", "Pass", "Pass", "Fail", "Fail", "Fail", "Fail"},
        {"Pass", "Pass", "Pass", "Pass", "Pass", "Pass", "Pass"},
        {"Pass", "Pass", "Pass", "Pass", "Pass", "Pass", "Pass"},
    };
    const char* results[8] = {"Pass|", "-1|B00|", "-1|H01|", "-1|A00|", "-1|M00|", "-1|H00|", "Pass|", "Pass|"};
    for (int p = 0; p < 8; ++p) {
        const std::vector<std::string> cells = Cells(lines[static_cast<std::size_t>(p) + 1]);
        ASSERT_GE(cells.size(), 6u) << p;
        EXPECT_EQ(cells[1], "00000" + std::to_string(p + 1)) << p;
        EXPECT_EQ(Row(cells, 6), Expected(items[p], results[p])) << "port " << p + 1;
    }
    EXPECT_EQ(testsupport::ReadFile(dir / "result.ini"), "[Result]\r\n"
                                                         "/dev/sg2=Pass\t\r\n"
                                                         "/dev/sg3=(B00) Flash Interface Test Fail\r\n"
                                                         "/dev/sg4=(H01) Erase All Blocks Fail\r\n"
                                                         "/dev/sg5=(A00) Bus Interface Test Fail\r\n"
                                                         "/dev/sg6=(M00) Flash Module Test Fail\r\n"
                                                         "/dev/sg7=(H00) Dram Test Fail\r\n"
                                                         "/dev/sg8=Pass\t\r\n"
                                                         "/dev/sg9=Pass\t\r\n");
    // The timed-out port is not counted in the yield; the other seven are.
    const mprun::YieldCounters yield = mprun::ReadYieldFile(logFolder / "DRVSSD.log");
    EXPECT_EQ(yield.totalCount, 7u);
    EXPECT_EQ(yield.passCount, 3u);
}

// A fault that a table row puts on its drive before the run (or at an item's caption).
using DriveFault = std::function<void(sim::SimDrive&, FaultUi&, int port)>;
struct ItemCase {
    int row; // the item's ErrorCodeTable row
    DriveFault fault;
    int error = 0; // the error row the failure gives, when not the item's own
};

// From the item's caption on, the drive answers the rule's requests with its fault.
DriveFault At(const char* caption, sim::FaultRule rule) {
    return [caption, rule](sim::SimDrive& d, FaultUi& ui, int port) {
        ui.At(port, caption, [&d, rule] { d.AddFault(rule); });
    };
}

// From the item's caption on, every request of the drive gets this answer.
DriveFault From(const char* caption, sim::FaultAction action) {
    sim::FaultRule r;
    r.action = action;
    return At(caption, r);
}

sim::FaultRule Failing(sim::FaultMatchKind match, uint8_t code) {
    sim::FaultRule r;
    r.match = match;
    r.code = code;
    return r;
}

DriveFault Diagnostics(std::function<void(sim::SimDiagnostics&)> set) {
    return [set](sim::SimDrive& d, FaultUi&, int) {
        sim::SimDiagnostics diag;
        set(diag);
        d.SetDiagnostics(diag);
    };
}

class ItemFailureTest : public FaultRunTest {
protected:
    // One drive per case, each failing its item, and a last drive that passes; order: the
    // ticked rows in the worker's order (Get Loader Block, 45, has no column). The failed item
    // is the port's error and its line's code; the items before it passed; after it they are
    // failed without running, or not run at all after the two items that end a run at once.
    void RunCases(const std::vector<ItemCase>& cases, const std::vector<int>& order, DriveKind kind = DriveKind::Gdp) {
        const int n = static_cast<int>(cases.size());
        AttachFaultDrives(n + 1, kind);
        for (int p = 0; p < n; ++p)
            cases[static_cast<std::size_t>(p)].fault(*drives[static_cast<std::size_t>(p)], faults, p);
        ASSERT_TRUE(StartRun());

        const std::vector<std::string> lines = SplitCrLf(DailyLog());
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(n + 2));
        for (int p = 0; p <= n; ++p) {
            const ItemCase none{0, {}};
            const ItemCase& c = p < n ? cases[static_cast<std::size_t>(p)] : none;
            const int row = c.row, error = c.error != 0 ? c.error : row;
            const PortDevInfo& rec = gPortDevInfo[p];
            EXPECT_EQ(rec.nExecuteStatus, row != 0 ? -1 : 1) << "row " << row;
            EXPECT_EQ(rec.nErrorCode, error) << "row " << row;
            EXPECT_EQ(PortFailItem(rec), error) << "row " << row;
            const bool endsRun = row == 1 || row == 45;
            bool after = false;
            std::vector<std::string> words;
            for (int item : order) {
                const int want = item == row ? -1 : after ? (endsRun ? 0 : -1) : 1;
                after = after || item == row;
                if (item == 45)
                    continue;
                EXPECT_EQ(rec.nItemStatus[item], want) << "row " << row << ", item row " << item;
                words.push_back(mprun::StatusWord(want));
            }
            const std::vector<std::string> cells = Cells(lines[static_cast<std::size_t>(p) + 1]);
            EXPECT_EQ(Row(cells, 6), Expected(words, row != 0 ? "-1|" + CodeOf(error) + "|" : "Pass|"))
                << "row " << row;
        }
    }
};

// The items of a SORT run on a GDP drive, each failed by its own fault.
TEST_F(ItemFailureTest, EachItemFailureGivesItsOwnCode) {
    RunCases(
        {
            {1, Diagnostics([](sim::SimDiagnostics& d) {
                 d.deadCe = {{0, 1}};
             })},
            {3, From("Bus Interface Test", sim::FaultAction::MediumError)},
            {4, Diagnostics([](sim::SimDiagnostics& d) { d.diagnosticFailures[1] = {}; })}, // sector buffer
            {5, Diagnostics([](sim::SimDiagnostics& d) { d.dramFault = true; })},
            {7,
             [](sim::SimDrive& d, FaultUi&, int) {
                 // A result block the sorting firmware left, whose erase fails.
                 d.SetResultBlock(1, 1, 20);
                 d.InjectEraseFailure(1, 1, 20);
             }},
            {8, From("Erase All Blocks", sim::FaultAction::ControlFail)},
            {38, From("Modify Device Info", sim::FaultAction::Fail)},
        },
        {1, 3, 4, 5, 7, 8, 38});
}

// The MP items that need the drive's loader blocks (Get Loader Block ends the run at once),
// and the system firmware's items after the download, each failed by its own fault.
TEST_F(ItemFailureTest, LoaderBlockDownloadAndSystemFirmwareItemFailuresGiveTheirCodes) {
    UseMpItems();
    RunCases(
        {
            {45,
             [](sim::SimDrive& d, FaultUi&, int) {
                 // Every code block of every die went bad: no pair is left for the loader.
                 for (uint8_t ch = 0; ch < 2; ++ch)
                     for (uint8_t bank = 0; bank < 2; ++bank)
                         for (uint16_t block = 0; block < 4; ++block)
                             d.MarkGrownBad(ch, bank, block);
             }},
            {9, From("Preformat", sim::FaultAction::ControlFail)},
            {10,
             [](sim::SimDrive& d, FaultUi&, int) {
                 // The code pages of the first die cannot be programmed.
                 d.InjectProgramFailure(0, 0, 0, -1);
                 d.InjectProgramFailure(0, 0, 1, -1);
             }},
            {11, From("Upload", sim::FaultAction::MediumError)},
            {12,
             [](sim::SimDrive& d, FaultUi& ui, int port) {
                 sim::FaultRule unreadable; // the user area reads back with medium errors
                 unreadable.match = sim::FaultMatchKind::LbaRange;
                 unreadable.lbaLast = ~uint64_t{0};
                 unreadable.dir = sim::FaultDir::Read;
                 unreadable.action = sim::FaultAction::MediumError;
                 At("R/W Test", unreadable)(d, ui, port);
             }},
            // The system firmware's page reads fail: the table pages cannot be checked.
            {13, At("Check Tables", Failing(sim::FaultMatchKind::VendorOpcode, 0x04))},
            // Tables intact, but the firmware of this controller model lists erase-failed blocks.
            {13,
             [](sim::SimDrive& d, FaultUi& ui, int port) {
                 ui.At(port, "Check Tables", [&d] {
                     static constexpr uint8_t kModel[] = {'Q', 'H', '5', '5', '1', '3'};
                     d.WriteRam(kSysRamModelOffset, kModel);
                     d.SetFwBadList(0, {{10, 6, 1}, {11, 6, 1}});
                 });
             },
             48},
            {41, At("Clear/Set SMART", Failing(sim::FaultMatchKind::VendorOpcode, 0x40))},
            // The drives' user area fits 28-bit addresses: SET MAX ADDRESS.
            {18, At("Set Max LBA", Failing(sim::FaultMatchKind::AtaCommand, 0xF9))},
            {38, At("Modify Device Info", Failing(sim::FaultMatchKind::VendorOpcode, 0x33))},
        },
        {1, 3, 4, 5, 45, 9, 10, 11, 12, 13, 41, 18, 38}, DriveKind::Mp);
}

// The items that run the drive's burn-in and sorting firmware (the firmware its flash
// starts): a drive whose firmware reports the pattern load failed.
TEST_F(ItemFailureTest, SortingFirmwareItemFailuresGiveTheirCodes) {
    UseSortingFirmwareItems();
    const auto failedPattern = [](sim::SimDrive& d, FaultUi&, int) { d.SetSortStatus(7); };
    RunCases(
        {
            {15, failedPattern},
            {14, [](sim::SimDrive& d, FaultUi& ui,
                    int port) { ui.At(port, "Sorting SATA Link", [&d] { d.SetSortStatus(7); }); }},
        },
        {1, 3, 4, 5, 7, 8, 15, 14}, DriveKind::SortingFirmware);
}

// The watchdog's stop was for that worker only: in the next run the port is asked and tested
// like any other (not refused as a drive that does not answer).
TEST_F(FaultRunTest, PortEndedByItsWatchdogIsTestedAgainInTheNextRun) {
    AttachFaultDrives(2);
    faults.At(1, "Erase All Blocks", [d = drives[1]] { d->SetProgramHang(true); });
    ASSERT_TRUE(StartRun());
    ASSERT_EQ(watchdog.Expired(), std::vector<int>{1});
    EXPECT_EQ(gPortDevInfo[1].nErrorCode, kWatchdogErrorRow);

    drives[1]->SetProgramHang(false); // the operator put a good drive in
    request.deviceCount = 2;
    ASSERT_TRUE(StartRun());
    EXPECT_EQ(gPortDevInfo[1].nExecuteStatus, 1);
    EXPECT_EQ(gPortDevInfo[1].nErrorCode, 0);
    EXPECT_EQ(runController.LastPass(), 2);
    EXPECT_TRUE(yieldWindow.shown.empty()); // no device-count mismatch
}

// A whole MP run of two drives: each drive's information page (logical 23) carries the run
// configuration its worker filled (byte 592) and the firmware file record (byte 880: the
// image size big-endian, then the first code part's page count).
TEST_F(FaultRunTest, DownloadWritesTheRunConfigurationAndFileRecordIntoEachInformationPage) {
    UseMpItems();
    AP_INIState.bChipMode = 3;
    AP_INIState.bEnTurboMode = 1;
    AttachFaultDrives(2, DriveKind::Mp);
    ASSERT_TRUE(StartRun());
    const uint32_t size = inputs->sysFwSize;
    const uint8_t firstPages = static_cast<uint8_t>((inputs->firstBinSize + 16383) / 16384);
    const uint8_t file[5] = {static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
                             static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size), firstPages};
    for (int p = 0; p < 2; ++p) {
        ASSERT_EQ(gPortDevInfo[p].nExecuteStatus, 1) << p;
        const auto& d = *drives[static_cast<std::size_t>(p)];
        std::vector<uint8_t> page(d.Config().geometry.PageBytes());
        ASSERT_TRUE(d.ReadPage({0, 0, AP_Instance[p].wLoaderBlock[0], wPageMap[23]}, page));
        EXPECT_EQ(0, std::memcmp(page.data() + 880, file, 5)) << p;
        EXPECT_EQ(page[880 + 5], 0) << p;
        EXPECT_EQ(page[592 + 11], 1) << p; // Turbo
        EXPECT_EQ(page[592 + 14], 3) << p; // chip mode
    }
}

} // namespace
