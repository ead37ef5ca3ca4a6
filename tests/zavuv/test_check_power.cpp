// The supply-current check on a simulated drive with the current-measurement board beside it.
#include "check_power_fixture.h"

namespace {

constexpr uint8_t kPort = 2;

class CheckPowerTest : public CheckPowerFixture {
protected:
    CheckPowerTest() : CheckPowerFixture(5) {
        AP_INIState.wCP_Pro_TH = 1000;
        AP_INIState.wCP_Read_TH = 1000;
        AP_INIState.wCP_Erase_TH = 1000;
        drive = Place(1, kPort, "drive");
    }

    std::shared_ptr<sim::SimDrive> drive;
};

// Board reading A (C = 0) for 1980 (above 1000) and 990 (below).
constexpr uint16_t kHigh = 2048, kLow = 1024;

TEST_F(CheckPowerTest, CountsExcessesPerSlotAndKindAndWritesTheFileWhole) {
    // Per block: program, read, erase. Channel 0: block 4 program and erase high, block 5
    // read high; channel 1: all low.
    const uint16_t readings[] = {kHigh, kLow, kHigh, kLow, kHigh, kLow, kLow, kLow, kLow, kLow, kLow, kLow};
    for (uint16_t a : readings)
        board->QueueReadings(a, 0, 0);
    EXPECT_EQ(CheckPower(kPort), 0);
    EXPECT_EQ(CheckPowerCount(0, 0, kPowerProgram), 1u);
    EXPECT_EQ(CheckPowerCount(0, 0, kPowerRead), 1u);
    EXPECT_EQ(CheckPowerCount(0, 0, kPowerErase), 1u);
    EXPECT_EQ(CheckPowerCount(1, 0, kPowerProgram), 0u);
    // Kept for the port when the check ended, for readers on other threads.
    EXPECT_EQ(PortCheckPowerCount(kPort, 0, 0, kPowerErase), 1u);
    EXPECT_EQ(PortCheckPowerCount(kPort + 1, 0, 0, kPowerErase), 0u);
    EXPECT_EQ(board->StartCount(), 12);
    const std::string text = testsupport::ReadFile(dir / "CheckPower.txt");
    EXPECT_EQ(text.rfind("Start BLK:0x4, End BLK:0x5, Erase Th:1000, Program Th:1000, Read Th:1000 \n" +
                             std::string(63, '=') +
                             "\nCH0,Bank0  Block 0x4, Program Value : 1980 \n"
                             "CH0,Bank0  Block 0x4, Read Value : 990 \n"
                             "CH0,Bank0  Block 0x4, Erase Value : 1980 \n",
                         0),
              0u);
    EXPECT_NE(text.find("CH1,Bank0  Block 0x5, Erase Value : 990 \n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "CheckPower.txt.tmp"));

    // A second check replaces the file and clears the counters first.
    board->SetReadings(kLow, 0, 0);
    EXPECT_EQ(CheckPower(kPort), 1);
    EXPECT_EQ(CheckPowerCount(0, 0, kPowerProgram), 0u);
    EXPECT_EQ(testsupport::ReadFile(dir / "CheckPower.txt").find("1980"), std::string::npos);
}

TEST_F(CheckPowerTest, AFailedEraseSkipsTheBlock) {
    board->SetReadings(kHigh, 0, 0);
    drive->InjectEraseFailure(1, 0, 5);
    EXPECT_EQ(CheckPower(kPort), 0);
    EXPECT_EQ(Count("Erase Fail Block wBlockNo=5 \n"), 1);
    EXPECT_EQ(CheckPowerCount(1, 0, kPowerProgram), 1u); // block 4 only
    EXPECT_EQ(CheckPowerCount(0, 0, kPowerProgram), 2u);
}

} // namespace
