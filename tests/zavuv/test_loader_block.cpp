// Loader-block search, selection and firmware classification end to end on the simulated
// drive, with the operator's message answered by the test.
#include "loader_fixture.h"
#include "platform/operator_message.h"
#include "records/run_state.h"
#include "zavuv/loader_block.h"

namespace {

using namespace loader_test;

// Each case lists six pair counts and the expected pair index. In the second case, pairs 1 and 4
// tie at 3 and the earlier one, 1, wins. With every count zero, pair 0 is still returned rather
// than an error.
TEST(CodeBlockPair, HighestCountWinsAndTheEarlierPairBreaksATie) {
    struct Case {
        std::array<int, 6> counts;
        int pair;
    } cases[] = {
        {{4, 2, 3, 0, 0, 0}, 0},
        {{0, 3, 0, 0, 3, 0}, 1},
        {{0, 0, 0, 0, 0, 0}, 0},
        {{1, 1, 1, 1, 1, 2}, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseCodeBlockPair(c.counts), c.pair);
}

// Routes every operator message through the fixture. The text is recorded, and then the message is
// either answered or its port is asked to stop.
class GetLoaderBlockTest : public LoaderTest {
protected:
    // Installs the presenter before any test body runs, keeping the one it replaced so the
    // destructor can put it back.
    GetLoaderBlockTest() {
        previous =
            platform::SetOperatorPresenter([this](const platform::OperatorMessage& m, platform::OperatorAnswer a) {
                messages.push_back(m.text);
                // With stopInstead set, the answer callback is never called. The code under test
                // must then leave its wait through the port's stop request.
                if (stopInstead)
                    platform::RequestPortStop(m.port);
                else
                    a();
            });
    }
    // Restoring matters because the installed lambda captures this. It would dangle once the
    // fixture is destroyed.
    ~GetLoaderBlockTest() override { platform::SetOperatorPresenter(previous); }
    // Returns the first two entries of channel ch, the two banks the simulated drive has. The rest
    // of the eight-entry row is ignored.
    std::vector<uint8_t> Row(const uint8_t (&m)[4][8], int ch) { return {m[ch][0], m[ch][1]}; }

    platform::OperatorPresenter previous;
    std::vector<std::string> messages;
    bool stopInstead = false;
};

// After the marks, blocks 0, 2 and 3 are good on three slots (search map 0x0D), and slot (1,1)
// keeps only 0 and 1 (0x03). The expected 0x05 is blocks 0 and 2, the numbers later read back in
// wLoaderBlock.
TEST_F(GetLoaderBlockTest, FreshDriveTakesTheGdpPreCheckAndOneDriveWidePair) {
    auto d = GdpDrive();
    AP_INIState.bChiprevision = 1;
    // Code block 1 bad on three slots: {0,2} is good on all four, {0,1} on one.
    d->MarkGrownBad(0, 0, 1);
    d->MarkGrownBad(0, 1, 1);
    d->MarkGrownBad(1, 0, 1);
    d->MarkGrownBad(1, 1, 2);
    d->MarkGrownBad(1, 1, 3);
    // Chip revision 1 without inheritance takes the diagnostic program's pre-check. Command 0x3A
    // is counted once below.
    ASSERT_EQ(VP_PROC_GetLoaderBlock(kSata, buffer), 1);
    EXPECT_TRUE(Logged("Port 4, GDP get LDBK!!! \n"));
    EXPECT_EQ(Commands(*d, 0x3A), 1);
    const auto& inst = AP_Instance[kSata];
    EXPECT_EQ(Row(inst.LdrBlkSearchMap, 0), (std::vector<uint8_t>{0x0D, 0x0D}));
    EXPECT_EQ(Row(inst.LdrBlkSearchMap, 1), (std::vector<uint8_t>{0x0D, 0x03}));
    // Slot (1,1) has blocks 0 and 1 only, yet takes the drive-wide pair.
    EXPECT_EQ(Row(inst.bLoaderBlockMap, 0), (std::vector<uint8_t>{0x05, 0x05}));
    EXPECT_EQ(Row(inst.bLoaderBlockMap, 1), (std::vector<uint8_t>{0x05, 0x05}));
    // The status copy must match all 32 bytes of the 4x8 map, not just the rows Row reads.
    EXPECT_EQ(std::memcmp(inst.LdrBlkStatusCopy, inst.bLoaderBlockMap, 32), 0);
    EXPECT_EQ(inst.gDieMapLdrBlk[0][0], 0x05);
    EXPECT_EQ(inst.gDieMapLdrBlk[1][1], 0x05);
    EXPECT_EQ(inst.wLoaderBlock[0], 0);
    EXPECT_EQ(inst.wLoaderBlock[1], 2);
    EXPECT_EQ(inst.ucLoaderBlockNum, 2);
    // The chosen pair's mask also lands in the run settings.
    EXPECT_EQ(AP_INIState.bBlocklocation, 0x05);
    EXPECT_TRUE(Logged("=========================== MAX_BlockSel = 1,3 \n "));
}

// With inheritance requested, a fresh drive has no written loader blocks to find. The call fails
// without falling back to the 0x3A pre-check.
TEST_F(GetLoaderBlockTest, FreshDriveWithInheritFwFails) {
    auto d = GdpDrive();
    AP_INIState.enLaterToEarly = 1;
    AP_INIState.bChiprevision = 1;
    EXPECT_EQ(VP_PROC_GetLoaderBlock(kSata, buffer), 0);
    EXPECT_EQ(Commands(*d, 0x3A), 0);
}

// Chip revision 2 picks a pair per slot. Slot (1,0) lost block 0, so it gets 0x06, the first pair
// with both blocks good, while (0,0) keeps 0x03.
TEST_F(GetLoaderBlockTest, PerSlotPairsNeverMarkAnAbsentDie) {
    auto d = GdpDrive();
    AP_INIState.bChiprevision = 2;
    AP_INIState.MPFwBankSet[1] = 0xFF; // bank 1 carries no firmware die
    d->MarkGrownBad(1, 0, 0);
    ASSERT_EQ(VP_PROC_GetLoaderBlock(kSata, buffer), 1);
    const auto& inst = AP_Instance[kSata];
    EXPECT_EQ(inst.bLoaderBlockMap[0][0], 0x03);
    EXPECT_EQ(inst.bLoaderBlockMap[1][0], 0x06); // first wholly good pair: {1,2}
    // The die map is indexed the other way round: channel 1, bank 0 is read at [0][1].
    EXPECT_EQ(inst.gDieMapLdrBlk[0][1], 0x06);
    EXPECT_TRUE(Logged("CH1 BK0 code block = 6\n"));
    EXPECT_FALSE(Logged("CH0 BK1 code block"));
    // Copying die 0's row into an all-zero array and comparing the whole map proves every other
    // die row stayed zero.
    uint8_t zero[8][4] = {};
    std::memcpy(zero[0], inst.gDieMapLdrBlk[0], 4);
    EXPECT_EQ(std::memcmp(zero, inst.gDieMapLdrBlk, sizeof zero), 0); // only die 0 marked
}

// With three of slot (0,0)'s code blocks bad, the count falls to 7, under the threshold 8.
// Revisions 1 and 2 fail with the operator message, EnReGetLDK lets the call pass anyway, and
// revision 5 is not checked against the threshold.
TEST_F(GetLoaderBlockTest, CodeBlockCountAgainstTheThreshold) {
    struct Case {
        const char* name;
        uint8_t chiprev, threshold, qdp, reget;
        int badBlocks; // grown-bad code blocks 1.. on slot (0,0)
        int result;
        const char* message;
    } cases[] = {
        {"A1 enough", 1, 8, 0, 0, 0, 1, nullptr},
        {"A1 short", 1, 8, 0, 0, 3, 0, "Port(4)Code block not enougth, Threshold =8 > CB_Count = 7"},
        {"A1 short, EnReGetLDK", 1, 8, 0, 1, 3, 1, nullptr},
        {"A2 short", 2, 8, 0, 0, 3, 0, "Port(4)Code block not enougth, Threshold =8 > CB_Count = 7"},
        {"other chip revision", 5, 8, 0, 0, 3, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = GdpDrive();
        for (int b = 1; b <= c.badBlocks; ++b)
            d->MarkGrownBad(0, 0, static_cast<uint16_t>(b));
        AP_INIState.bChiprevision = c.chiprev;
        AP_INIState.bCB_Threshold = c.threshold;
        AP_INIState.bQDP = c.qdp;
        AP_INIState.EnReGetLDK = c.reget;
        // The fixture outlives each loop pass, so messages and the log are cleared per case.
        messages.clear();
        log.clear();
        EXPECT_EQ(VP_PROC_GetLoaderBlock(kSata, buffer), c.result);
        if (c.message) {
            EXPECT_EQ(messages, std::vector<std::string>{c.message});
            EXPECT_TRUE(Logged("Code block not enougth!!!\n"));
        } else {
            EXPECT_TRUE(messages.empty());
        }
    }
}

// The threshold is set to 1, yet the message reports 2, because QDP raises it. With one good block
// the count is 1 and the call fails.
TEST_F(GetLoaderBlockTest, QdpNeedsTwoBlocksWhateverTheThresholdAndTheStopFlagEndsTheWait) {
    auto d = GdpDrive();
    AP_INIState.bChiprevision = 1;
    AP_INIState.bCB_Threshold = 1;
    AP_INIState.bQDP = 1;
    // Only slot (0,0) block 0 good.
    for (uint8_t ch = 0; ch < 2; ++ch)
        for (uint8_t bank = 0; bank < 2; ++bank)
            for (uint16_t b = 0; b < 4; ++b)
                if (ch || bank || b)
                    d->MarkGrownBad(ch, bank, b);
    EXPECT_EQ(VP_PROC_GetLoaderBlock(kSata, buffer), 0);
    EXPECT_EQ(messages, std::vector<std::string>{"Port(4)Code block not enougth, Threshold = 2 > CB_Count = 1"});

    // On the second call the presenter requests a stop instead of answering. The call still
    // returns 0 after showing exactly one message. The stop is cleared so later calls on this port
    // do not start stopped.
    stopInstead = true;
    platform::PortThreadScope bound(kSata);
    messages.clear();
    EXPECT_EQ(VP_PROC_GetLoaderBlock(kSata, buffer), 0);
    EXPECT_EQ(messages.size(), 1u);
    platform::ClearPortStop(kSata);
}

// With the swapped maps, each logical slot is read at its write location. Result bytes sit at
// channel*8+bank, so buffer[8] is slot (1,0).
TEST_F(GetLoaderBlockTest, ToolSearchReadsEachSlotAtItsWriteLocation) {
    auto d = GdpDrive();
    SwappedMaps();
    AP_INIState.bChiprevision = 1;
    AP_INIState.enLaterToEarly = 1;
    // Logical slot (0,1) lives at channel 1, CE 0: its loader blocks 2 and 3 are there.
    PutLoader(*d, 0, 0, 0);
    PutLoader(*d, 0, 0, 1);
    PutLoader(*d, 1, 0, 2);
    PutLoader(*d, 1, 0, 3);
    // Four loader blocks are found in all: two at (0,0) and two at (1,0).
    EXPECT_TRUE(VP_SearchCodeBlock(kSata, buffer, true));
    EXPECT_EQ(buffer[0], 0x03); // slot (0,0)
    EXPECT_EQ(buffer[1], 0x0C); // slot (0,1), read at (1,0)
    EXPECT_EQ(buffer[8], 0x00); // slot (1,0), read at (0,1): nothing there
    EXPECT_TRUE(Logged("*********************************************************\t WriteCH = 1,WriteCE = 0 \n"));
    EXPECT_TRUE(Logged(" ucLDBKCount = 4 \n"));
    EXPECT_EQ(RunINIState().EnGetFillup_CB, 0);

    // With inheritance, the later call takes the search path and keeps the search result 0x0C for
    // slot (0,1).
    ASSERT_EQ(VP_PROC_GetLoaderBlock(kSata, buffer), 1);
    EXPECT_TRUE(Logged("Port 4, DOZ get LDBK!!! \n"));
    EXPECT_EQ(AP_Instance[kSata].LdrBlkSearchMap[0][1], 0x0C);
}

// Tool mode 1 refuses the search even with inheritance set. A preformat is refused until auto
// inheritance is enabled, and neither refusal sends a request to the drive.
TEST_F(GetLoaderBlockTest, SearchIsRefusedInToolModeOneAndForAPreformatWithoutInheritance) {
    auto d = GdpDrive();
    PutLoader(*d, 0, 0, 0);
    AP_INIState.bToolMode = 1;
    AP_INIState.enLaterToEarly = 1;
    EXPECT_FALSE(VP_SearchCodeBlock(kSata, buffer, true));
    AP_INIState.bToolMode = 0;
    AP_INIState.enLaterToEarly = 0;
    AP_INIState.enTestItemIndex[9] = 1;
    EXPECT_FALSE(VP_SearchCodeBlock(kSata, buffer, true));
    EXPECT_EQ(d->RequestCount(), 0u);
    AP_INIState.enAutoInherit = 1;
    EXPECT_TRUE(VP_SearchCodeBlock(kSata, buffer, true));
}

// Loader blocks 0 and 1 are written on all four slots, so each test only has to add the firmware
// pages it classifies.
class ClassifyTest : public GetLoaderBlockTest {
protected:
    ClassifyTest() {
        AP_INIState.bChiprevision = 1;
        AP_INIState.enAutoInherit = 1;
        d = GdpDrive();
        for (uint8_t ch = 0; ch < 2; ++ch)
            for (uint8_t bank = 0; bank < 2; ++bank) {
                PutLoader(*d, ch, bank, 0);
                PutLoader(*d, ch, bank, 1);
            }
    }
    std::shared_ptr<sim::SimDrive> d;
};

// Page 48 holds RDT and page 49 SYS. The earlier page decides, setting both the mode and the
// inherit result to RDT.
TEST_F(ClassifyTest, FirstFirmwarePageDecidesRdtBeforeSys) {
    PutFirmware(*d, 0, 0, 0, 48, "RDT");
    PutFirmware(*d, 0, 0, 0, 49, "SYS");
    ASSERT_EQ(VP_PROC_GetLoaderBlock(kSata, buffer), 1);
    EXPECT_TRUE(Logged("FW is RDT \n"));
    EXPECT_EQ(RunINIState().bFWMode, kFwRdt);
    EXPECT_EQ(RunINIState().bFWInheritResult, kFwRdt);
    // The candidates come from the diagnostic program's pre-check (all four blocks good).
    EXPECT_EQ(Commands(*d, 0x3A), 1);
    EXPECT_EQ(AP_Instance[kSata].LdrBlkSearchMap[1][1], 0x0F);
}

// Block 1 carries the firmware and the kept pages: SMART info on page 23, erase counts on pages 24
// and 25. The second erase-count page lands 16384 bytes into the buffer.
TEST_F(ClassifyTest, SystemFirmwareKeepsSmartEraseCountsAndTheRdtSummary) {
    // Unreadable pages 48-49 are skipped; page 50 is the system firmware's.
    PutFirmware(*d, 0, 0, 1, 50, "SYS");
    PutPage(*d, 0, 0, 1, 23, {0x5A, 0x5B}, 0);
    PutPage(*d, 0, 0, 1, 24, {0x01});
    PutPage(*d, 0, 0, 1, 25, {0x02});
    AP_INIState.enKeepSmartInfo = 1;
    AP_INIState.enKeepEraseCount = 1;
    // Result block 40 supplies the summary. Page 2 holds five little-endian 32-bit values at
    // offset 8, giving summary[0] = 1 and summary[4] = 5. Page 15 holds the maximum temperature 85
    // at offset 160.
    AP_RDT_Param.wRsltBlk[kSata][0][0] = 40;
    PutPage(*d, 0, 0, 40, 2, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0}, 8);
    PutPage(*d, 0, 0, 40, 15, {85, 0}, 160);
    ASSERT_EQ(VP_PROC_GetLoaderBlock(kSata, buffer), 1);
    const auto& inst = AP_Instance[kSata];
    EXPECT_EQ(RunINIState().bFWMode, kFwSystem);
    EXPECT_TRUE(Logged("Read C:0 B:0 Page:30 Status Fail MAX_TABLE_PAGE_NUMBER\n"));
    EXPECT_TRUE(Logged("Read C:0 B:0 Page:32 Success\n"));
    EXPECT_EQ(inst.bSmartInfoKept, 1);
    EXPECT_EQ(inst.pSmartInfoBuf[1], 0x5B);
    EXPECT_EQ(inst.bEraseCountKept, 1);
    EXPECT_EQ(inst.pEraseCountBuf[16384], 0x02);
    EXPECT_EQ(inst.dwRdtSummary[0], 1u);
    EXPECT_EQ(inst.dwRdtSummary[4], 5u);
    EXPECT_EQ(inst.wRdtMaxTemp, 85);
    EXPECT_EQ(Commands(*d, 0x3A), 0);
}

TEST_F(ClassifyTest, NoResultBlockLeavesTheRdtSummaryZeroAndNoFirmwareFails) {
    PutFirmware(*d, 1, 1, 0, 57, "SYS");
    // A stale value left in the summary must be zeroed when no result block is set.
    AP_Instance[kSata].dwRdtSummary[0] = 77; // left by an earlier drive
    ASSERT_EQ(VP_PROC_GetLoaderBlock(kSata, buffer), 1);
    EXPECT_EQ(AP_Instance[kSata].dwRdtSummary[0], 0u);
    EXPECT_EQ(AP_Instance[kSata].wRdtMaxTemp, 0);

    // A drive with one loader block whose firmware page is neither RDT nor SYS fails the call and
    // logs both lines.
    auto fresh = GdpDrive();
    PutLoader(*fresh, 0, 0, 0);
    PutFirmware(*fresh, 0, 0, 0, 48, "other");
    EXPECT_EQ(VP_PROC_GetLoaderBlock(kSata, buffer), 0);
    EXPECT_TRUE(Logged("Code is not RDT or SYS  \n"));
    EXPECT_TRUE(Logged("check Code block RDT or FW \n "));
}

// After a successful get, a search with false checks the known loader blocks. The buffer is filled
// with 0xEE first, so each checked slot byte must really be written, here to 0x03.
TEST_F(GetLoaderBlockTest, KnownLoaderBlocksAreCheckedAgainstTheSearchAndReadBack) {
    auto d = GdpDrive();
    AP_INIState.bChiprevision = 1;
    AP_INIState.enLaterToEarly = 1;
    for (uint8_t ch = 0; ch < 2; ++ch)
        for (uint8_t bank = 0; bank < 2; ++bank) {
            PutLoader(*d, ch, bank, 0);
            PutLoader(*d, ch, bank, 1);
        }
    ASSERT_EQ(VP_PROC_GetLoaderBlock(kSata, buffer), 1);
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    EXPECT_TRUE(VP_SearchCodeBlock(kSata, buffer, false));
    for (int i : {0, 1, 8, 9})
        EXPECT_EQ(buffer[static_cast<size_t>(i)], 0x03) << i;
    // A loader block the search did not find good fails the slot.
    AP_Instance[kSata].LdrBlkSearchMap[1][1] = 0x01;
    EXPECT_TRUE(VP_SearchCodeBlock(kSata, buffer, false));
    EXPECT_EQ(buffer[9], 0x00);
    EXPECT_TRUE(Logged("###### Fail !!! VP PROC_CheckCodeblockYield channel 1, bank 1, block 1\n"));
}

// The flash name, maker and chip revision together decide the search range. B16A with maker 0 and
// B27A with maker 4, both at revision 1, search only blocks 0 and 1 (0x03). Changing the maker,
// the revision or the name searches all four (0x0F).
TEST_F(GetLoaderBlockTest, SomeFlashPartsKeepOnlyCodeBlocksZeroAndOne) {
    struct Case {
        const char* tag;
        uint8_t maker, chiprev, searchMap;
    } cases[] = {
        {"B16A", 0, 1, 0x03}, {"B27A", 4, 1, 0x03}, {"B16A", 1, 1, 0x0F}, {"B16A", 0, 2, 0x0F}, {"N28A", 0, 1, 0x0F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        auto d = GdpDrive();
        // Only four bytes are copied, so the whole name is cleared first to keep no tail from a
        // longer earlier name.
        std::memset(AP_INIState.FlashUniName, 0, sizeof AP_INIState.FlashUniName);
        std::memcpy(AP_INIState.FlashUniName, c.tag, 4);
        AP_FlashSet.ucFlashMaker = c.maker;
        AP_INIState.bChiprevision = c.chiprev;
        ASSERT_EQ(VP_PROC_GetLoaderBlock(kSata, buffer), 1);
        EXPECT_EQ(AP_Instance[kSata].LdrBlkSearchMap[1][0], c.searchMap);
    }
}

// Only download set with preformat clear counts as download only. Across the three cases both log
// lines are written.
TEST_F(GetLoaderBlockTest, DownloadOnlyIsDownloadWithoutPreformat) {
    const struct {
        uint8_t download, preformat;
        bool only;
    } cases[] = {{1, 0, true}, {1, 1, false}, {0, 0, false}};
    for (const auto& c : cases) {
        AP_INIState.enTestItemIndex[10] = c.download;
        AP_INIState.enTestItemIndex[9] = c.preformat;
        EXPECT_EQ(VP_IsDownloadOnly(), c.only);
    }
    EXPECT_TRUE(Logged("Is Download Only\n"));
    EXPECT_TRUE(Logged("Not Download Only\n"));
}

} // namespace
