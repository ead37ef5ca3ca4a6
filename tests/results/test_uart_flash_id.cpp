// The result window's two tabs that talk to the drive: the flash ID list and the UART log.
#include "platform/whole_file.h"
#include "result_drive_fixture.h"
#include "results/flash_id_list.h"
#include "results/uart_log.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using namespace result_test;
namespace fs = std::filesystem;

TEST_F(ResultDriveTest, FlashIdListRowsAndRemap) {
    UseGeometry({4, 2, 2, 2, 16});
    const auto run = FixtureRun();
    ResultDrive(sim::ControllerMode::RdtSort, &run);
    for (int c = 0; c < 4; ++c)
        for (int b = 0; b < 8; ++b)
            AP_INIState.bBank_Ch_Remap[c][b] = static_cast<uint8_t>(c << 4 | b);
    AP_INIState.bBank_Ch_Remap[1][0] = 0xFF;
    AP_INIState.bUnbalance = 0;
    auto rows = ReadFlashIdList(kSata, AP_INIState, 4, 2, 2).rows;
    ASSERT_EQ(rows.size(), 16u);
    EXPECT_EQ(rows[0].Cells()[3], "0x98");
    EXPECT_EQ(rows[1].channel, 15); // 0xFF remap is still read without bUnbalance
    EXPECT_EQ(rows[1].bankLun, "15(0)");
    EXPECT_EQ(rows[8].bankLun, "0(1)"); // LUN 1 is read at CE j + banks
    EXPECT_EQ(rows[8].number, 9);
    // With bUnbalance the position is skipped; a second listing numbers from 1 again.
    AP_INIState.bUnbalance = 1;
    rows = ReadFlashIdList(kSata, AP_INIState, 4, 2, 2).rows;
    EXPECT_EQ(rows.size(), 14u);
    EXPECT_EQ(rows[0].number, 1);
}

TEST_F(ResultDriveTest, UartLogSavesTextPagesUntilABadStatus) {
    UseGeometry({4, 3, 1, 2, 8, 192});
    sim::SimResultRun run = FixtureRun();
    run.uart = sim::SimUartLog{1, 2, 40, {"uart page one", "uart page two", "uart page three"}};
    ResultDrive(sim::ControllerMode::RdtSort, &run);
    testsupport::TempDir dir;
    std::vector<std::string> messages;
    auto message = [&](const std::string& m) { messages.push_back(m); };
    // Out-of-range or missing input is refused before any read.
    struct Refused {
        const char *ch, *bk, *blk;
        fs::path logPath;
    };
    for (const Refused& r :
         {Refused{"4", "0", "1", dir.path()}, Refused{"1", "3", "1", dir.path()}, Refused{"1", "2", "300", dir.path()},
          Refused{"1", "2", "x", dir.path()}, Refused{"1", "2", "40", {}}}) {
        EXPECT_TRUE(GetUartLog({kSata, r.ch, r.bk, r.blk, r.logPath}, message).refused) << r.ch << r.bk << r.blk;
    }
    EXPECT_EQ(messages.size(), 5u);
    EXPECT_FALSE(fs::exists(dir / "SORTFWUartLog"));
    messages.clear();
    const UartLogResult got = GetUartLog({kSata, "1", "2", "40", dir.path()}, message);
    EXPECT_FALSE(got.refused);
    EXPECT_EQ(got.pagesSaved, 3); // page 131 was never written: status 0 ends the loop
    EXPECT_TRUE(messages.empty());
    std::ifstream in(dir / "SORTFWUartLog" / "Sorting_CH01_BK02_Lun00_UartLog_Page129.raw", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    ASSERT_EQ(ss.str().size(), kUartLogPageFileBytes);
    EXPECT_EQ(ss.str().substr(0, 13), "uart page two");
    // A flash of 128 pages per block reads nothing.
    UseGeometry({4, 3, 1, 2, 8, 128});
    testsupport::TempDir other;
    EXPECT_EQ(GetUartLog({kSata, "1", "2", "40", other.path()}, message).pagesSaved, 0);
}

} // namespace
