// The flash module test item end to end on the simulated drive: each check's failure code,
// its record and the operator line the error-log decoder makes of it, the order in which a
// failure skips the later checks, and the VID list that each check starts afresh.
#include "procs_fixture.h"
#include "sim/sim_faults.h"

#include <functional>
#include <set>
#include <string>
#include <utility>

namespace {

using namespace procs_test;

constexpr std::size_t kBufferSize = 128 * 1024;

// One row per failing check. script edits the simulated drive's diagnostics and the settings
// before the drive is attached. code is the expected buf[1], and lastLine is the text the decoded
// log must end with.
struct FailureCase {
    const char* name;
    std::function<void(sim::SimDiagnostics&, AP_INIState_T&)> script;
    int faultOpcode; // vendor opcode that fails, or -1
    uint8_t code;    // byte 1: the check that ran last
    const char* lastLine;
};

bool EndsWith(const std::string& text, const std::string& tail) {
    // The size test runs first because text.size() - tail.size() would wrap around as size_t for a
    // shorter text, and compare would then throw std::out_of_range.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

void SortMode(AP_INIState_T& s) {
    s.bToolMode = 1;
}

// Turns on test item index 8 and the tProg check with a block list of 5 and 6. ChecktproCount of 1
// lets a slot have one slow block: the tests show one slow block passing and two on one slot
// failing.
void TProgList(AP_INIState_T& s) {
    SortMode(s);
    s.enTestItemIndex[8] = 1;
    s.bChecktProg = 1;
    AP_RDT_Param.ChecktproCount = 1;
    AP_RDT_Param.TproBlock1 = 5;
    AP_RDT_Param.TproBlock2 = 6;
    // The other eight list entries are 0xFFFF. A healthy run sends 0x50 eight times, two blocks on
    // each of four slots, so these entries are not read as blocks.
    for (uint16_t* b :
         {&AP_RDT_Param.TproBlock3, &AP_RDT_Param.TproBlock4, &AP_RDT_Param.TproBlock5, &AP_RDT_Param.TproBlock6,
          &AP_RDT_Param.TproBlock7, &AP_RDT_Param.TproBlock8, &AP_RDT_Param.TproBlock9, &AP_RDT_Param.TproBlock10})
        *b = 0xFFFF;
}

const FailureCase kFailures[] = {
    {"wrong ID byte",
     [](auto& d, auto&) {
         // Differs from the ID accepted in the mask test only in the third byte (0x99). No mask
         // bit is cleared, so the ID check fails with code 131.
         d.flashIdOf[{1, 1}] = {0x98, 0x3C, 0x99, 0xB3, 0x76, 0x72};
     },
     -1, 131, "Scan Result -  ID: 98 3C 99 B3 76 72 (Ch#01, Bank#01)\r\n"},
    {"dead CE",
     [](auto& d, auto&) {
         // A CE that does not answer gives an all-zero ID, which fails the same ID check as a
         // wrong byte.
         d.deadCe = {{1, 0}};
     },
     -1, 131, "Scan Result -  ID: 00 00 00 00 00 00 (Ch#01, Bank#00)\r\n"},
    {"module record unreadable", [](auto&, auto&) {}, 0x05, 128, "Flash Setting - Ch:02 , Bank:02\r\n"},
    {"unpopulated CE answers",
     [](auto& d, auto&) {
         d.extraCe = {{0, 2}};
     },
     -1, 128, "CE MAP Scan Result -  CE/CH Missmatch\r\n"},
    {"UNIC",
     [](auto& d, auto&) {
         // An UNIC value of 0xFF on channel 1, bank 2 fails with code 141 and names that slot.
         d.unicOf[{1, 2}] = 0xFF;
     },
     -1, 141, "Check UNIC Fail. Ch#01, Bank#02\r\n"},
    {"VID",
     [](auto& d, auto&) {
         d.vidOf[{1, 0}] = {0x20, 0x01, 0x20, 0x20, 0x20};
     },
     -1, 139, "[CHECK VID] Fail\r\nCH1 BK0 CHECK VID Fail! VID: 0x20 0x01 0x20 0x20 0x20\r\n"},
    {"M26/N28 value",
     [](auto& d, auto& s) {
         SortMode(s);
         s.bCheckM26N28 = 1;
         // A value of 1 on channel 0, bank 3 fails and decodes as Nand Type 1 on that slot.
         d.m26n28Of[{0, 3}] = 1;
     },
     -1, 140,
     "Check Intel N28A Fail - Ch#00, Bank#03, BLK#0x0001, Nand Type 1(0 (Micron), 1(INTEL), 0xEE(CMD Fail))\r\n"},
    {"M26/N28 command",
     [](auto&, auto& s) {
         // No value is scripted here. The 0x52 fault makes the command fail, which is recorded as
         // 0xEE and printed in decimal as Nand Type 238 on the first slot, Ch#00, Bank#00.
         SortMode(s);
         s.bCheckM26N28 = 1;
     },
     0x52, 140,
     "Check Intel N28A Fail - Ch#00, Bank#00, BLK#0x0001, Nand Type 238(0 (Micron), 1(INTEL), 0xEE(CMD Fail))\r\n"},
    {"tProg over on two blocks of one slot",
     [](auto& d, auto& s) {
         TProgList(s);
         // Both listed blocks on channel 1, bank 1 exceed the threshold of 200 shown in the lines.
         // That is two slow blocks on one slot, over the one allowed, so the item fails with two
         // decoded records.
         d.programTimeOf[{1, 1, 5}] = 250;
         d.programTimeOf[{1, 1, 6}] = 260;
     },
     -1, 137,
     "Check tProgram Fail - (Ch#01, Bank#01, BLK#0x0005,  Prog-time 250 > ProgThreshold 200 , Erase-time 400 , "
     "Read-time 6)\r\nCheck tProgram Fail - (Ch#01, Bank#01, BLK#0x0006,  Prog-time 260 > ProgThreshold 200 , "
     "Erase-time 400 , Read-time 6)\r\n"},
};

class FlashModuleCheckTest : public ProcsTest {};

TEST_F(FlashModuleCheckTest, HealthyDrivePassesEveryCheck) {
    AP_INIState.bToolMode = 1;
    AP_INIState.bCheckM26N28 = 1;
    TProgList(AP_INIState);
    auto d = Gdp(kSata);
    std::vector<uint8_t> buf(kBufferSize, 0);
    EXPECT_TRUE(VP_PROC_CheckFlashModule(kSata, buf));
    // buf[0] of 1 is the passing value, and buf[1] names the last check that ran, here tProg.
    EXPECT_EQ(buf[0], 1);
    EXPECT_EQ(buf[1], kCheckTProg);
    EXPECT_EQ(CheckRecordCount(buf), 0);
    // Two blocks on each of the four slots, their times in the port's tables.
    EXPECT_EQ(Commands(*d, 0x50), 8);
    // The simulated drive reports 120 for program and 400 for erase, and the tables are indexed by
    // channel, bank and block-list slot.
    EXPECT_EQ(AP_Instance[kSata].ProgramTime[1][1][1], 120);
    EXPECT_EQ(AP_Instance[kSata].EraseTime[0][0][0], 400);
    EXPECT_TRUE(Logged("[Pass2] EID_FLASH_CEMAP CH1/CE1 = 255, Power = 2\n"));
    EXPECT_TRUE(Logged("[Pass] CHECK UNIC CH3/CE7 = 1, Power = 255\n"));
}

TEST_F(FlashModuleCheckTest, EachFailureGivesItsCodeRecordAndOperatorLine) {
    for (const FailureCase& c : kFailures) {
        SCOPED_TRACE(c.name);
        // Settings carry over from the previous row, so the flash selection and tool mode are
        // reset before each script runs.
        SelectSimFlash(AP_INIState);
        AP_INIState.bToolMode = 0;
        sim::SimDiagnostics diag;
        c.script(diag, AP_INIState);
        auto d = Gdp(kSata, diag);
        if (c.faultOpcode >= 0)
            FaultOn(*d, static_cast<uint8_t>(c.faultOpcode));
        std::vector<uint8_t> buf(kBufferSize, 0);
        EXPECT_FALSE(VP_PROC_CheckFlashModule(kSata, buf));
        EXPECT_GT(buf[0], 1);
        EXPECT_EQ(buf[1], c.code);
        const std::string text = DecodeCheck(kSata, buf);
        EXPECT_TRUE(EndsWith(text, c.lastLine)) << text;
        // Scripts write AP_RDT_Param through TProgList, so it is cleared after each row and the
        // threshold is put back to 200 for the next one.
        AP_RDT_Param = {};
        AP_RDT_Param.tProgThreshold = 200;
    }
}

TEST_F(FlashModuleCheckTest, FailedFlashIdSkipsTheLaterChecks) {
    sim::SimDiagnostics diag;
    // Only the last ID byte differs. The zero VID on channel 0, bank 0 would fail the VID check if
    // it ran, but no 0x05 or 0x4C command is sent and only one record exists.
    diag.flashIdOf[{0, 1}] = {0x98, 0x3C, 0x98, 0xB3, 0x76, 0x00};
    diag.vidOf[{0, 0}] = {0, 0, 0, 0, 0};
    auto d = Gdp(kSata, diag);
    std::vector<uint8_t> buf(kBufferSize, 0);
    EXPECT_FALSE(VP_PROC_CheckFlashModule(kSata, buf));
    EXPECT_EQ(buf[1], kCheckFlashId);
    EXPECT_EQ(CheckRecordCount(buf), 1);
    EXPECT_EQ(Commands(*d, 0x05), 0);
    EXPECT_EQ(Commands(*d, 0x4C), 0);
    EXPECT_TRUE(Logged("[Fail] EID_FLASH_ID_SCAN_RESULT\n"));
}

// The ID reads carry first option 0 and the SDML form the settings give; a part whose ID form
// the setting does not match refuses them, and the item fails on its first read.
TEST_F(FlashModuleCheckTest, FlashIdReadsCarryTheSdmlSettingTheDriveExpects) {
    using Options = std::set<std::pair<uint8_t, uint8_t>>;
    // The item passes only when the part's SDML form agrees with whether the setting is non-zero.
    // In all four cases, the drive receives exactly one option pair, {0, setting}, whatever the
    // part expects.
    for (const bool partSdml : {false, true})
        for (const uint8_t setting : {0, 1}) {
            SCOPED_TRACE(std::to_string(partSdml) + "/" + std::to_string(setting));
            AP_INIState.bEnSDML_UI = setting;
            sim::SimDriveConfig cfg;
            cfg.mode = sim::ControllerMode::Gdp;
            cfg.vendorTunnelEnabled = true;
            cfg.geometry.sdml = partSdml;
            // AttachSata with an explicit config is used instead of Gdp so the geometry can say
            // whether the part is SDML.
            auto d = AttachSata(cfg);
            std::vector<uint8_t> buf(kBufferSize, 0);
            EXPECT_EQ(VP_PROC_CheckFlashModule(kSata, buf), partSdml == (setting != 0));
            EXPECT_EQ(d->Received().flashIdOptions, (Options{{0, setting}}));
            if (partSdml != (setting != 0)) {
                EXPECT_EQ(buf[1], kCheckFlashId);
            }
        }
}

TEST_F(FlashModuleCheckTest, MaskBitOneIgnoresTheSecondIdByte) {
    sim::SimDiagnostics diag;
    diag.flashIdOf[{0, 0}] = {0x98, 0x00, 0x98, 0xB3, 0x76, 0x72};
    Gdp(kSata, diag);
    std::vector<uint8_t> buf(kBufferSize, 0);
    // 63 & ~2 is 61, which clears bit 1, so the second ID byte (0x00 here) is not compared. Going
    // back to the full mask of 63 makes the same drive fail.
    AP_INIState.CheckFlashMask = 63 & ~2;
    EXPECT_TRUE(VP_PROC_CheckFlashModule(kSata, buf));
    AP_INIState.CheckFlashMask = 63;
    std::fill(buf.begin(), buf.end(), 0);
    EXPECT_FALSE(VP_PROC_CheckFlashModule(kSata, buf));
}

TEST_F(FlashModuleCheckTest, TProgRecordsStayWhenTheItemPasses) {
    // One slow block on a slot with one allowed: recorded, not failed. Single-block mode never
    // fails the item.
    TProgList(AP_INIState);
    sim::SimDiagnostics diag;
    // 201 is one over the threshold of 200 on listed block 6, the second list entry, so the record
    // stores index 1. The 300 on block 0x20 is not read in list mode.
    diag.programTimeOf[{0, 1, 6}] = 201;
    diag.programTimeOf[{1, 0, 0x20}] = 300;
    Gdp(kSata, diag);
    std::vector<uint8_t> buf(kBufferSize, 0);
    EXPECT_TRUE(VP_PROC_CheckFlashModule(kSata, buf));
    EXPECT_EQ(buf[0], 1);
    EXPECT_EQ(CheckRecordCount(buf), 1);
    EXPECT_EQ(buf[kCheckRecordsOffset + 8], 1); // index in the block list
    EXPECT_TRUE(Logged("ChNo 0 ,BankNo 1 ,ucProgTime 201\t\n"));

    // With a count of 0, only wAssignBLK is timed. Block 0x20 at 300 now gives one record, and its
    // byte 1 is 1, the channel of that slot.
    AP_RDT_Param.ChecktproCount = 0;
    AP_INIState.wAssignBLK = 0x20;
    std::fill(buf.begin(), buf.end(), 0);
    EXPECT_TRUE(VP_PROC_CheckFlashModule(kSata, buf));
    EXPECT_EQ(CheckRecordCount(buf), 1);
    EXPECT_EQ(buf[kCheckRecordsOffset + 1], 1);
}

TEST_F(FlashModuleCheckTest, EachVidCheckStartsItsOwnList) {
    sim::SimDiagnostics diag;
    diag.vidOf[{0, 0}] = {1, 0x20, 0x20, 0x20, 0x20};
    diag.vidOf[{1, 1}] = {0x20, 0x20, 0x20, 0x07, 0x20};
    auto d = Gdp(kSata, diag);
    std::vector<uint8_t> buf(kBufferSize, 0);
    EXPECT_FALSE(VP_PROC_CheckFlashModule(kSata, buf));
    // Both failing slots are listed under one header, and each failing slot's bVIDMap entry
    // becomes 0xFF.
    EXPECT_EQ(DecodeCheck(kSata, buf), "[CHECK VID] Fail\r\nCH0 BK0 CHECK VID Fail! VID: 0x01 0x20 0x20 0x20 0x20\r\n"
                                       "CH1 BK1 CHECK VID Fail! VID: 0x20 0x20 0x20 0x07 0x20\r\n");
    EXPECT_EQ(AP_Instance[kSata].bVIDMap[1][1], 0xFF);

    // Once channel 0, bank 0 is healthy again, the second run lists only the other slot and its
    // map entry reads 0. The list and the map are rebuilt on each run, not added to.
    diag.vidOf.erase({0, 0});
    d->SetDiagnostics(diag);
    std::fill(buf.begin(), buf.end(), 0);
    EXPECT_FALSE(VP_PROC_CheckFlashModule(kSata, buf));
    EXPECT_EQ(DecodeCheck(kSata, buf), "[CHECK VID] Fail\r\nCH1 BK1 CHECK VID Fail! VID: 0x20 0x20 0x20 0x07 0x20\r\n");
    EXPECT_EQ(AP_Instance[kSata].bVIDMap[0][0], 0);
}

TEST_F(FlashModuleCheckTest, CheckCh0Ce0RequiresThatCeToAnswer) {
    AP_INIState.bCheckCH0CE0 = 1;
    auto d = Gdp(kSata);
    std::vector<uint8_t> buf(kBufferSize, 0);
    EXPECT_TRUE(VP_PROC_CheckFlashModule(kSata, buf));

    // CH0/CE0 silent: its own record first, then the cell compare's.
    AP_INIState.bCheckFlashID = 0;
    sim::SimDiagnostics diag;
    diag.deadCe = {{0, 0}};
    d->SetDiagnostics(diag);
    std::fill(buf.begin(), buf.end(), 0);
    EXPECT_FALSE(VP_PROC_CheckFlashModule(kSata, buf));
    ASSERT_EQ(CheckRecordCount(buf), 2);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin() + kCheckRecordsOffset, buf.begin() + kCheckRecordsOffset + 4),
              (std::vector<uint8_t>{kCheckCeMapCell, 0, 0, 1}));
    EXPECT_TRUE(Logged("[Fail2] EID_FLASH_CEMAP CH0/CE0 = 1, Power = 2\n"));
}

TEST_F(FlashModuleCheckTest, BridgePathVidReadFailsWithoutEntries) {
    // The VID command exists only on SATA ports: every read fails, the check fails, no slot
    // is listed.
    Gdp(kBridge);
    std::vector<uint8_t> buf(kBufferSize, 0);
    EXPECT_FALSE(VP_PROC_CheckFlashModule(kBridge, buf));
    EXPECT_EQ(buf[1], kCheckVid);
    EXPECT_EQ(DecodeCheck(kBridge, buf), "[CHECK VID] Fail\r\n");
}

// Four channels by eight CEs of two dies each: 64 die slots, banks 0-15, with only the
// listed check on.
void SixteenBanks(AP_INIState_T& s) {
    AP_FlashSet.ucChannel = 4;
    AP_FlashSet.ucBank = 8;
    AP_FlashSet.ucDiePerCE = 2;
    // Maps all 64 die slots one-to-one, so every channel and bank of the 4 x 16 layout is used.
    for (int j = 0; j < 16; ++j)
        for (int k = 0; k < 4; ++k)
            s.b_die_2_cech_GDP[j * 4 + k] = static_cast<uint8_t>(j * 4 + k);
    s.bCheckFlashID = 0;
    s.bCheckCHCE = 0;
    s.bCheckUNIC = 0;
    s.bCheckVID = 0;
}

TEST_F(FlashModuleCheckTest, TwoHundredFiftySixRecordsStillFail) {
    // 32 slots x 8 slow blocks: 256 failure records. A one-byte counter from 1 would wrap back
    // to 1, the passing value; the counter stops at 255 and the item fails.
    SixteenBanks(AP_INIState);
    // One die per CE halves the layout to 32 slots. List entries 1 to 8 become blocks 5 to 12, and
    // 120 is over the threshold of 100, so every slot records eight slow blocks: 32 x 8 = 256.
    AP_FlashSet.ucDiePerCE = 1;
    TProgList(AP_INIState);
    AP_RDT_Param.TproBlock3 = 7, AP_RDT_Param.TproBlock4 = 8, AP_RDT_Param.TproBlock5 = 9;
    AP_RDT_Param.TproBlock6 = 10, AP_RDT_Param.TproBlock7 = 11, AP_RDT_Param.TproBlock8 = 12;
    AP_RDT_Param.tProgThreshold = 100; // the simulated drive's 120 is slow
    Gdp(kSata);
    std::vector<uint8_t> buf(kBufferSize, 0);
    EXPECT_FALSE(VP_PROC_CheckFlashModule(kSata, buf));
    EXPECT_EQ(CheckRecordCount(buf), 256);
    EXPECT_EQ(buf[0], 255);
}

TEST_F(FlashModuleCheckTest, VidAndTimingCoverBanksEightToFifteen) {
    SixteenBanks(AP_INIState);
    AP_INIState.bCheckVID = 1;
    sim::SimDiagnostics diag;
    // Bank 9 is past the eight CEs per channel and is reached only through the second die. Its VID
    // map entry and its decoded line both name bank 9.
    diag.vidOf[{3, 9}] = {0, 0, 0, 0, 0};
    sim::SimDriveConfig cfg;
    cfg.mode = sim::ControllerMode::Gdp;
    cfg.vendorTunnelEnabled = true;
    cfg.diagnostics = diag;
    cfg.geometry.channels = 4;
    cfg.geometry.cePerChannel = 8;
    cfg.geometry.lunPerCe = 2;
    AttachSata(cfg);
    std::vector<uint8_t> buf(kBufferSize, 0);
    EXPECT_FALSE(VP_PROC_CheckFlashModule(kSata, buf));
    EXPECT_EQ(AP_Instance[kSata].bVIDMap[3][9], 0xFF);
    EXPECT_EQ(DecodeCheck(kSata, buf), "[CHECK VID] Fail\r\nCH3 BK9 CHECK VID Fail! VID: 0x00 0x00 0x00 0x00 0x00\r\n");

    // tProg on bank 15: its times land in the port's tables and its record decodes from them.
    AP_INIState.bCheckVID = 0;
    TProgList(AP_INIState);
    diag = {};
    // Bank 15 prints as 0F. Records follow block order, so block 5 with 260 decodes before block 6
    // with 250, even though ProgramTime[..][1] holds 250 for block 6.
    diag.programTimeOf[{2, 15, 6}] = 250;
    diag.programTimeOf[{2, 15, 5}] = 260;
    cfg.diagnostics = diag;
    AttachSata(cfg);
    std::fill(buf.begin(), buf.end(), 0);
    EXPECT_FALSE(VP_PROC_CheckFlashModule(kSata, buf));
    EXPECT_EQ(AP_Instance[kSata].ProgramTime[2][15][1], 250);
    EXPECT_EQ(DecodeCheck(kSata, buf),
              "Check tProgram Fail - (Ch#02, Bank#0F, BLK#0x0005,  Prog-time 260 > ProgThreshold 200 , Erase-time 400 "
              ", Read-time 6)\r\nCheck tProgram Fail - (Ch#02, Bank#0F, BLK#0x0006,  Prog-time 250 > ProgThreshold "
              "200 , Erase-time 400 , Read-time 6)\r\n");
}

} // namespace

namespace {

using namespace procs_test;

TEST_F(FlashModuleCheckTest, GarbageRepliesAreReadWithinTheirBounds) {
    // Module record, VID, M26/N28 and tProg replies full of noise: the check reads only inside
    // them and grades what it got.
    AP_INIState.bToolMode = 1;
    AP_INIState.bCheckM26N28 = 1;
    AP_INIState.bCheckFlashID = 0;
    AP_INIState.bCheckCHCE = 0;
    AP_INIState.bCheckUNIC = 0;
    TProgList(AP_INIState);
    for (uint8_t opcode : {0x05, 0x4C, 0x53, 0x51}) {
        SCOPED_TRACE(opcode);
        FaultOn(*Gdp(kSata), opcode, sim::FaultAction::Garbage);
        // The CE/CH check is enabled only while the module record command returns noise.
        AP_INIState.bCheckCHCE = opcode == 0x05;
        // The buffer holds only four error-log-sized records past the record offset. The count
        // must stay within that, and DecodeCheck must work on whatever the noise left.
        std::vector<uint8_t> buf(kCheckRecordsOffset + 4 * kGdpErrorLogSize, 0);
        VP_PROC_CheckFlashModule(kSata, buf);
        EXPECT_LE(CheckRecordCount(buf), 4);
        DecodeCheck(kSata, buf);
    }
}

} // namespace
