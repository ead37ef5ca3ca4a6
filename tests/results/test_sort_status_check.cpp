// The SORT status check on a simulated drive that sorts on its own firmware: the status into
// the port's fields, the trap of a status that never reads again, a finished drive's status
// pages (die-info list, factory bad-block bitmap, dumps) and a drive lost while it is read.
#include "records/switches.h"
#include "result_drive_fixture.h"
#include "results/sort_status_check.h"
#include "sim/sim_faults.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace result_test;

class SortStatusTest : public ResultDriveTest {
protected:
    SortStatusTest() {
        UseGeometry({});
        drive = ResultDrive(sim::ControllerMode::RdtSort, nullptr);
        options = SortStatusOptionsFromSettings(dir.path());
    }
    ~SortStatusTest() override { DumpDebugFile = 0; }
    SortStatusRecord Read() { return ReadPortSortStatus(kSata, options); }

    testsupport::TempDir dir;
    std::shared_ptr<sim::SimDrive> drive;
    SortStatusOptions options;
};

TEST_F(SortStatusTest, StatusByteSetsThePortFields) {
    const struct {
        std::optional<uint8_t> status; // none: a block without "SORT"
        SortStatusOutcome outcome;
        int executeStatus, state, result;
    } cases[] = {
        {0, SortStatusOutcome::Sorting, 3, 3, 0}, {1, SortStatusOutcome::Sorting, 3, 3, 1},
        {8, SortStatusOutcome::Sorting, 3, 3, 8}, {4, SortStatusOutcome::Passed, 4, 4, 4},
        {5, SortStatusOutcome::Passed, 4, 4, 5},  {6, SortStatusOutcome::Passed, 4, 4, 6},
        {2, SortStatusOutcome::Failed, 4, 4, 2},  {3, SortStatusOutcome::Unknown, 4, 4, 2},
        {7, SortStatusOutcome::Unknown, 4, 4, 2}, {std::nullopt, SortStatusOutcome::Unchanged, 9, 9, 9},
    };
    for (const auto& c : cases) {
        drive->SetSortStatus(c.status);
        PortDevInfo rec{};
        rec.nExecuteStatus = rec.nRDTState = rec.nRDTResult = 9;
        int unreadable = 0;
        const SortStatusRecord r = Read();
        EXPECT_EQ(r.tagged, c.status.has_value());
        EXPECT_FALSE(r.processed); // AutoSorting off
        EXPECT_EQ(ApplySortStatus(r, rec, unreadable), c.outcome);
        EXPECT_EQ(rec.nExecuteStatus, c.executeStatus) << int(c.status.value_or(255));
        EXPECT_EQ(rec.nRDTState, c.state);
        EXPECT_EQ(rec.nRDTResult, c.result);
    }
    EXPECT_EQ(drive->LastSortStatusStopByte(), AP_RDT_Param.RDTStop);
}

// A sorting drive whose status no longer reads ends as Done-Fail after the limit of failed
// checks in a row; a good read in between starts the count again.
TEST_F(SortStatusTest, UnreadableSortingPortEndsAsDoneFailAfterTheLimit) {
    PortDevInfo rec{};
    rec.nRDTState = 3;
    rec.nExecuteStatus = 3;
    int unreadable = 0;
    drive->SetSortStatusBusy(-1); // busy for ever: each read gives up
    for (int i = 1; i < 3; ++i)
        EXPECT_EQ(ApplySortStatus(Read(), rec, unreadable, 3), SortStatusOutcome::Unchanged);
    drive->SetSortStatusBusy(2); // two busy answers, then the status
    drive->SetSortStatus(1);
    const SortStatusRecord good = Read();
    EXPECT_TRUE(good.tagged);
    EXPECT_EQ(ApplySortStatus(good, rec, unreadable, 3), SortStatusOutcome::Sorting);
    EXPECT_EQ(unreadable, 0);
    drive->SetSortStatus(std::nullopt);
    for (int i = 1; i < 3; ++i)
        EXPECT_EQ(ApplySortStatus(Read(), rec, unreadable, 3), SortStatusOutcome::Unchanged);
    EXPECT_EQ(ApplySortStatus(Read(), rec, unreadable, 3), SortStatusOutcome::GaveUp);
    EXPECT_EQ(rec.nExecuteStatus, 4);
    EXPECT_EQ(rec.nRDTState, 4);
    EXPECT_EQ(rec.nRDTResult, 2);
    EXPECT_TRUE(Logged("Port 4: SORT status unreadable 3 times, ended as Done-Fail"));
    // A port that is not sorting is never trapped.
    PortDevInfo idle{};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(ApplySortStatus(Read(), idle, unreadable, 3), SortStatusOutcome::Unchanged);
}

TEST_F(SortStatusTest, FinishedDriveGetsItsPagesDecodedAndDumped) {
    options.autoSorting = true;
    options.dumpDebugFile = true;
    DumpDebugFile = 1;
    drive->SetSortStatus(5);
    const std::size_t page = options.pageBytes;
    ASSERT_EQ(page, 16384u);
    // Page 1: two die-info records (3 and 4 bad blocks), then the end record.
    std::vector<uint8_t> list(page, 0);
    list[8] = 3;
    list[48 + 8] = 4;
    list[96] = 0xEE;
    drive->SetSortStatusPage(1, list);
    // Page 2: channel 0, die 0, byte 2 = 0x0B (2 planes); channel 1, die 1 byte 0 = 0x04.
    std::vector<uint8_t> bitmap(page, 0);
    bitmap[2] = 0x0B;
    bitmap[16 * 784 + 784] = 0x04;
    drive->SetSortStatusPage(2, bitmap);
    drive->SetSortStatusPage(3, std::vector<uint8_t>(page, 0xFF));
    drive->SetSortStatusPageFailures(1 << 3); // page 3 does not read: its piece stays zero
    const SortStatusRecord r = Read();
    ASSERT_TRUE(r.processed);
    EXPECT_EQ(r.dieInfoNum, 2);
    EXPECT_EQ(r.totalBadCount, 7u);
    ASSERT_EQ(r.factoryFiles.size(), 8u); // 4 channels x 2 dies
    EXPECT_EQ(r.factoryFiles[0].first, "F_Bk0(0)Ch0.ms0");
    EXPECT_EQ(r.factoryFiles[0].second, "Bank:0 Ch:0 LUN:0\tunit:0x0008  block:0x0010,0x0011\r\n"
                                        "Bank:0 Ch:0 LUN:0\tunit:0x0009  block:0x0013\r\n");
    EXPECT_EQ(r.factoryFiles[3].first, "F_Bk1(0)Ch1.ms0");
    EXPECT_EQ(r.factoryFiles[3].second, "Bank:1 Ch:1 LUN:0\tunit:0x0001  block:0x0002\r\n");
    for (std::size_t i = 0; i < r.factoryFiles.size(); ++i) {
        if (i != 0 && i != 3) {
            EXPECT_EQ(r.factoryFiles[i].second, "") << i; // page 3's 0xFF never arrived
        }
    }
    for (const char* name : {"CheckSORT_Page0.raw", "CheckSORT_Page1.raw", "CheckSORT_Page2.raw", "CheckSORT_Page4.raw",
                             "CheckSORT_Page5.raw", "F_Bk0(0)Ch0.ms0"})
        EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
    EXPECT_FALSE(std::filesystem::exists(dir / "CheckSORT_Page3.raw"));
    EXPECT_EQ(std::filesystem::file_size(dir / "CheckSORT_AllFBB.raw"), 4 * page);
}

// A finished drive that restarts while its status pages are read keeps the verdict it gave;
// nothing is made of the pages it did not give (no factory lists, no bitmap dump). A drive lost
// at its status read gives a sorting port up at once and leaves an idle one as it was.
TEST_F(SortStatusTest, ADriveLostAtItsStatusOrItsPagesGivesNothingItDidNotRead) {
    options.autoSorting = true;
    options.dumpDebugFile = true;
    DumpDebugFile = 1;
    drive->SetSortStatus(5);
    sim::FaultRule rule;
    rule.match = sim::FaultMatchKind::VendorOpcode;
    rule.code = 0x4D;
    rule.skip = 6; // the status block, pages 0 and 1 (two requests each), then page 2's read
    rule.times = 1;
    rule.action = sim::FaultAction::Reset;
    drive->AddFault(rule);
    const SortStatusRecord r = Read();
    EXPECT_TRUE(r.tagged);
    EXPECT_EQ(r.drive, DriveState::VendorOff);
    EXPECT_TRUE(r.factoryFiles.empty());
    EXPECT_TRUE(std::filesystem::exists(dir / "CheckSORT_Page1.raw"));
    EXPECT_FALSE(std::filesystem::exists(dir / "CheckSORT_AllFBB.raw"));
    EXPECT_FALSE(std::filesystem::exists(dir / "F_Bk0(0)Ch0.ms0"));
    PortDevInfo rec{};
    rec.nRDTState = 3;
    int unreadable = 0;
    EXPECT_EQ(ApplySortStatus(r, rec, unreadable), SortStatusOutcome::Passed);

    drive->SetNoAnswer(true);
    const SortStatusRecord gone = Read();
    EXPECT_FALSE(gone.read);
    EXPECT_EQ(gone.drive, DriveState::StoppedAnswering);
    PortDevInfo idle{};
    EXPECT_EQ(ApplySortStatus(gone, idle, unreadable), SortStatusOutcome::Unchanged);
    EXPECT_EQ(idle.nRDTState, 0);
    PortDevInfo sorting{};
    sorting.nRDTState = 3;
    EXPECT_EQ(ApplySortStatus(gone, sorting, unreadable), SortStatusOutcome::GaveUp);
    EXPECT_EQ(sorting.nRDTResult, 2);
    EXPECT_TRUE(Logged("Port 4: the drive stopped answering during its SORT status read, ended as Done-Fail"));
}

TEST(SortResultIni, ResultSectionWithOneLinePerFinishedDrive) {
    EXPECT_EQ(SortResultIniText({}), "[Result]\r\n");
    const std::vector<std::string> lines = {"sim:a=Pass", "sim:b=Fail"};
    EXPECT_EQ(SortResultIniText(lines), "[Result]\r\nsim:a=Pass\r\nsim:b=Fail\r\n");
}

} // namespace
