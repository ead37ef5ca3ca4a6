// Bad-block inheritance from a drive's previous tables and RDT results, and the die-number
// translation, on the simulated drive with the previous-table fixture.
#include "flashtables/bb_inheritance.h"
#include "flashtables/preformat.h"
#include "preformat_fixture.h"
#include "records/run_state.h"
#include "records/switches.h"
#include "zavuv/loader_block.h"

#include <filesystem>

namespace {

using namespace preformat_test;

// A later-bad record of the previous firmware: unit, plane, channel << 6 | bank.
LaterBadRecord Later(uint16_t unit, uint8_t plane, uint8_t chBank) {
    LaterBadRecord r{};
    r.wBlockUnit = unit;
    r.wPage = 5;
    r.bPlane = plane;
    r.bChBank = chBank;
    return r;
}

class InheritTest : public PreformatTest {
protected:
    InheritTest() {
        AP_Instance[kSata].wLoaderBlock[0] = 0;
        AP_Instance[kSata].wLoaderBlock[1] = 1;
        AP_INIState.wDisableDozLog = 0x46; // table-trace lines on
    }
    // Previous tables with early bad units 30 (ch0 bank0, plane 1) and 31 (ch1 bank1, plane
    // 0), and a later-bad unit 50 (ch1 bank0, plane 1).
    std::shared_ptr<sim::SimDrive> UsedDrive(const std::string& version = "A.0.09",
                                             std::array<uint8_t, 32> previous = SameMap()) {
        auto d = Drive();
        PutPreviousTables(*d, {MakeBadBlockRec(0x00, 0x01, 30), MakeBadBlockRec(0x41, 0x02, 31)}, {Later(50, 1, 0x40)},
                          version, previous);
        return d;
    }
    static bool Listed(const std::vector<BadBlockRec>& l, uint8_t chBank, uint16_t unit) {
        for (BadBlockRec r : l)
            if (BadRecChBank(r) == chBank && BadRecUnit(r) == unit)
                return true;
        return false;
    }
};

TEST_F(InheritTest, PreviousTablesGiveTheEarlyAndLaterBadBlocks) {
    auto d = UsedDrive();
    EXPECT_EQ(InheritPreviousEarlyLaterBB(kSata, kModeInheritFw), 1);
    const auto l = InheritedList(*d);
    EXPECT_TRUE(Listed(l, 0x00, 30));
    EXPECT_TRUE(Listed(l, 0x41, 31));
    EXPECT_TRUE(Listed(l, 0x40, 50));
    EXPECT_GE(AP_Instance[kSata].dwLaterBBCount, 1u);
    EXPECT_TRUE(Logged("[INFO] Port(4) Load Later Table Success.\n"));
    // Page 15 (virtual remap) was read; with EnPartialGood it is not, the others still are.
    EXPECT_GT(PageReads(*d, 15), 0);
    d->ClearTranscript();
    AP_INIState.bEnPartialGood = 1;
    EXPECT_EQ(InheritPreviousEarlyLaterBB(kSata, kModeInheritFw), 1);
    EXPECT_EQ(PageReads(*d, 15), 0);
    EXPECT_GT(PageReads(*d, 3), 0);
    EXPECT_GT(PageReads(*d, 26), 0);
    EXPECT_TRUE(Logged("[INFO] Port(4) Skip Load Virtual Table Success.\n"));
}

TEST_F(InheritTest, TablesComeFromTheSecondLoaderBlockWhenTheFirstIsUnreadable) {
    // The first loader block holds nothing readable: every location of it fails and is logged,
    // and the whole table sets come from the second block.
    auto d = UsedDrive();
    AP_Instance[kSata].wLoaderBlock[0] = 5;
    EXPECT_EQ(InheritPreviousEarlyLaterBB(kSata, kModeInheritFw), 1);
    const auto l = InheritedList(*d);
    EXPECT_TRUE(Listed(l, 0x00, 30));
    EXPECT_TRUE(Listed(l, 0x41, 31));
    EXPECT_TRUE(Listed(l, 0x40, 50));
    const std::string remap = std::to_string(wPageMap[kLdrPageRemap + 1]);
    EXPECT_TRUE(Logged("[4] Read C:1 B:1 Page:" + remap + " Status Fail\n"));
    EXPECT_TRUE(Logged("[4] Read C:0 B:0 Page:" + remap + " Success\n"));
    const std::string system = std::to_string(wPageMap[kLdrPageSystem]);
    EXPECT_TRUE(Logged("Read C:0 B:0 Page:" + system + " Status Fail\n"));
    EXPECT_TRUE(Logged("Read C:0 B:0 Page:" + system + " Success\n"));
}

TEST_F(InheritTest, AMissingTableStopsTheChainAndModeZeroStillClearsTheControllerList) {
    auto d = Drive();
    d->WriteRam(0xE0000000, std::vector<uint8_t>(64, 0x5A)); // an earlier run's list
    EXPECT_EQ(InheritPreviousEarlyLaterBB(kSata, 0), 0);
    EXPECT_EQ(d->ReadRam(0xE0000000, 64), std::vector<uint8_t>(64, 0));
    EXPECT_EQ(Commands(*d, 0x89), 0);

    EXPECT_EQ(InheritPreviousEarlyLaterBB(kSata, kModeInheritFw), 0); // no tables on the drive
    EXPECT_EQ(PageReads(*d, 15), 0);                                  // remap failed: chain stops
    EXPECT_TRUE(InheritedList(*d).empty());
}

TEST_F(InheritTest, DieTranslationOnlyForTheOldVersionAndAChangedDieCount) {
    // The previous drive kept ch1/CE0 where this one has ch0/CE1 and the other way round.
    std::array<uint8_t, 32> previous = SameMap();
    previous[0 * 8 + 1] = 0x10;
    previous[1 * 8 + 0] = 0x01;
    struct Case {
        const char* version;
        uint8_t lunCount;
        bool translated;
        const char* line;
    } cases[] = {
        {"A.0.06", 3, true, "Previous Ch Cnt:2, Die Cnt:4, Cur Die Cnt:3, LUN1 StartBK:2\n"},
        {"A.0.06", 4, false, "Skip Die Number Translation\n"},
        {"A.0.09", 3, false, "Port(4)DOZ VER MIS-MATCH!! SKIP DIE TRANS\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        SCOPED_TRACE(c.lunCount);
        AP_INIState.bLunNumCount = 4;
        auto d = UsedDrive(c.version, previous);
        AP_INIState.bLunNumCount = c.lunCount;
        log.clear();
        EXPECT_EQ(InheritPreviousEarlyLaterBB(kSata, kModeInheritFw), 1);
        EXPECT_TRUE(Logged(c.line));
        const auto l = InheritedList(*d);
        // Unit 31 of ch1 bank1 stays; unit 50 of ch1 bank0 moves to ch0 bank1 when translated.
        EXPECT_TRUE(Listed(l, 0x41, 31));
        EXPECT_EQ(Listed(l, 0x01, 50), c.translated);
        EXPECT_EQ(Listed(l, 0x40, 50), !c.translated);
    }
}

TEST(TranslateDieNumber, AMapWithoutDiesSkips) {
    std::array<uint8_t, 32> empty;
    empty.fill(0xFF);
    uint8_t map[32];
    std::memcpy(map, empty.data(), 32);
    std::vector<BadBlockRec> l = {MakeBadBlockRec(0x41, 0x01, 7), 0};
    TranslateDieNumber(l, map);
    EXPECT_EQ(l[0], MakeBadBlockRec(0x41, 0x01, 7));
}

TEST_F(InheritTest, RdtResultsOfEverySlotReachTheController) {
    auto d = Drive();
    PutRdtResults(*d, 0, 0, 90, {{20, 0x01}}, 11, 70);
    PutRdtResults(*d, 0, 1, 91, {{21, 0x02}}, 12, 71);
    PutRdtResults(*d, 1, 0, 92, {}, 13, 72);
    PutRdtResults(*d, 1, 1, 93, {{23, 0x03}}, 14, 73);
    EXPECT_EQ(InheritRDTBB(kSata, kModeInheritRdt), 1);
    const auto l = InheritedList(*d);
    EXPECT_TRUE(Listed(l, 0x00, 20));
    EXPECT_TRUE(Listed(l, 0x01, 21));
    EXPECT_TRUE(Listed(l, 0x41, 23));
    EXPECT_TRUE(Listed(l, 0x40, 46)); // the result block itself (block 92 = unit 46)
    EXPECT_EQ(AP_Instance[kSata].wRdtMaxTemp, 73);
    EXPECT_EQ(AP_Instance[kSata].dwRdtSummary[0], 14u);
    EXPECT_EQ(InheritRDTBB(kSata, 0), 1); // bit 0x20 clear: nothing done
}

TEST_F(InheritTest, AMissingResultBlockFailsButTheOthersAreStillReadAndUnreadablePagesGiveAnEmptyList) {
    auto d = Drive();
    PutRdtResults(*d, 0, 0, 90, {{20, 0x01}}, 11, 70);
    PutRdtResults(*d, 1, 1, 93, {{23, 0x03}}, 14, 73);
    EXPECT_EQ(InheritRDTBB(kSata, kModeInheritRdt), 0);
    EXPECT_TRUE(Logged("C:0 B:1 cannot found RDT BB\n"));
    EXPECT_TRUE(Listed(InheritedList(*d), 0x41, 23));

    auto blank = Drive();
    for (uint8_t ch = 0; ch < 2; ++ch)
        for (uint8_t bank = 0; bank < 2; ++bank)
            blank->SetResultBlock(ch, bank, 80);
    EXPECT_EQ(InheritRDTBB(kSata, kModeInheritRdt), 1);
    EXPECT_TRUE(InheritedList(*blank).empty());
}

TEST_F(InheritTest, TableLogCarriesTheSerialNumberThroughTheSafeNameAndAFailedCreateEndsTheStep) {
    testsupport::TempDir dir;
    testsupport::ScopedWorkDir cwd(dir.path());
    auto d = UsedDrive();
    std::strcpy(AP_Instance[kSata].sSerialNum, "SN/../x 1");
    DumpPftFile = 1;
    EXPECT_EQ(InheritPreviousEarlyLaterBB(kSata, kModeInheritFw), 1);
    bool found = false;
    for (const auto& e : std::filesystem::directory_iterator(dir / "log"))
        found = found || e.path().filename().string().rfind("PFT_3_SN_.._x_1_", 0) == 0;
    EXPECT_TRUE(found);
    // A log folder that cannot be made: nothing is read, the step fails.
    std::filesystem::remove_all(dir / "log");
    testsupport::WriteFile(dir / "log", "not a folder");
    d->ClearTranscript();
    EXPECT_EQ(InheritPreviousEarlyLaterBB(kSata, kModeInheritFw), 0);
    EXPECT_EQ(Commands(*d, 0x89), 0);
    EXPECT_TRUE(Logged("4. Port(4) Create File Fail. errno="));
    DumpPftFile = 0;
}

} // namespace
