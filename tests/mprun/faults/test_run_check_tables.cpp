// Whole MP runs whose drives cannot give back their table pages in Check Tables: the port
// fails with error 13 and the page's number in its detail record, its daily-log line and its
// yield count say so.
#include "fault_run_fixture.h"
#include "platform/debug_output.h"
#include "support/sys_page_read_fault.h"
#include "zavuv/port_buffers.h"

#include <optional>

namespace {

using namespace fault_test;

// The read of one table page that the worker's thread is about to send, and what the drive
// answers it with.
struct ArmedRead {
    sim::SimDrive* drive = nullptr;
    uint16_t physicalPage = 0;
    sim::FaultRule rule;
};
thread_local std::optional<ArmedRead> tArmedRead;

class CheckTablesRunTest : public FaultRunTest {
protected:
    // The system firmware's page read logs its page before it sends the command: that line, on
    // the worker's own thread, is where the fault goes in.
    CheckTablesRunTest() {
        platform::SetDebuggerSink([](std::string_view line) {
            if (!tArmedRead || !testsupport::IsSysPageReadLine(line, tArmedRead->physicalPage))
                return;
            tArmedRead->drive->AddFault(tArmedRead->rule);
            tArmedRead.reset();
        });
    }
    ~CheckTablesRunTest() override { platform::SetDebuggerSink({}); }

    // From Check Tables on, the read of the logical page (at the page the download put it)
    // gets the action; with `onward` every request after it does too.
    void AtTableRead(int port, int logical, sim::FaultAction action, bool onward = false) {
        const sim::FaultRule rule = testsupport::SysPageReadFault(action, onward);
        faults.At(port, "Check Tables", [d = drives[static_cast<std::size_t>(port)].get(), logical, rule] {
            tArmedRead = ArmedRead{d, wPageMap[logical], rule};
        });
    }
};

TEST_F(CheckTablesRunTest, DriveWhoseTablePagesCannotBeReadFailsWithThePagesCode) {
    UseMpItems();
    AttachFaultDrives(6, DriveKind::Mp);
    AtTableRead(0, 1, sim::FaultAction::MediumError);  // the first LDPC page
    AtTableRead(1, 8, sim::FaultAction::MediumError);  // channel 1's early page
    AtTableRead(2, 1, sim::FaultAction::Fail, true);   // every read refused from there on
    AtTableRead(3, 1, sim::FaultAction::Vanish);       // the drive pulled at the first table read
    AtTableRead(4, 16, sim::FaultAction::MediumError); // a virtual remap page, read by the cross-check
    ASSERT_TRUE(StartRun());

    const int pageCodes[] = {1, 8, 1, 1};
    const std::vector<std::string> lines = SplitCrLf(DailyLog());
    ASSERT_EQ(lines.size(), 7u);
    for (int p = 0; p < 6; ++p) {
        SCOPED_TRACE(testing::Message() << "port " << p + 1);
        const PortDevInfo& rec = gPortDevInfo[p];
        const bool fails = p < 5;
        EXPECT_EQ(rec.nExecuteStatus, fails ? -1 : 1);
        EXPECT_EQ(rec.nErrorCode, fails ? 13 : 0);
        EXPECT_EQ(PortFailItem(rec), fails ? 13 : 0);
        EXPECT_EQ(rec.nItemStatus[12], 1); // R/W Test ran before
        EXPECT_EQ(rec.nItemStatus[13], fails ? -1 : 1);
        if (p < 4) {
            EXPECT_EQ(ErrorDetailTable(p, 13)[0], pageCodes[p]);
        }
        // The line's item cells (eight passed, then Check Tables and the three after it) and result.
        const std::vector<std::string> cells = Cells(lines[static_cast<std::size_t>(p) + 1]);
        std::string row;
        for (std::size_t i = 6; i < cells.size(); ++i)
            row += cells[i] + "|";
        std::string want;
        for (int item = 0; item < 12; ++item)
            want += fails && item >= 8 ? "Fail|" : "Pass|";
        EXPECT_EQ(row, want + (fails ? "-1|" + CodeOf(13) + "|" : "Pass|"));
    }
    EXPECT_EQ(runController.LastPass(), 1);
    EXPECT_EQ(runController.LastFail(), 5);
    const mprun::YieldCounters yield = mprun::ReadYieldFile(logFolder / "DRVSSD.log");
    EXPECT_EQ(yield.totalCount, 6u);
    EXPECT_EQ(yield.passCount, 1u);
}

} // namespace
