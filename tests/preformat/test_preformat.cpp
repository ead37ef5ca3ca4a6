// Get Loader Block and Preformat end to end on the simulated drive: a fresh drive's tables
// parse back to its bad blocks; previous tables and RDT results are inherited; every result
// code is reached by an injected fault.
#include "flashtables/bb_inheritance.h"
#include "flashtables/preformat.h"
#include "flashtables/table_parsers.h"
#include "platform/operator_message.h"
#include "preformat_fixture.h"
#include "records/run_state.h"
#include "zavuv/loader_block.h"

namespace {

using namespace preformat_test;

// The bad blocks that the early-bad pages of a table set list.
std::set<BadBlock> ParsedBadBlocks(const DozTableSet& t) {
    _VectorInfo vi;
    vi.geo = CaptureTableGeometry(AP_INIState);
    vi.set = CaptureTableSettings(AP_INIState);
    std::vector<BadBlockRec> parsed(4096, 0);
    uint16_t planes = 0;
    ParseEarlyBadTable(kSata, std::span<const uint8_t>(t.pTablePages.data(), 2 * kDozTableSlotSize), parsed, vi,
                       planes);
    std::set<BadBlock> bad;
    for (BadBlockRec r : parsed) {
        if (r == 0)
            break;
        for (int p = 0; p < 2; ++p)
            if (!((BadRecPlanes(r) >> p) & 1))
                bad.insert({BadRecChannel(r), BadRecSlot(r), BadRecUnit(r), p});
    }
    ClearVectorInfo(vi);
    return bad;
}

class PreformatRunTest : public PreformatTest {
public:
    using PreformatTest::PutPreviousTables;

protected:
    bool Run(uint8_t* code, bool inheritFW = false) {
        if (VP_PROC_GetLoaderBlock(kSata, buffer) != 1)
            return false;
        return VP_PROC_Preformat(kSata, list, tables, false, inheritFW, false, 0, code);
    }
};

TEST_F(PreformatRunTest, FreshDriveTablesParseBackToItsFactoryBadBlocks) {
    auto d = Drive(kSata, 40, 7);
    const auto expected = DriveBadBlocks(*d);
    ASSERT_GT(expected.size(), 5u);
    uint8_t code = 0xEE;
    ASSERT_TRUE(Run(&code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Commands(*d, 0x02), 1); // the scan
    EXPECT_EQ(Commands(*d, 0x31), 1);
    // The inherited list in controller memory was cleared (all zero).
    EXPECT_EQ(d->ReadRam(kInheritListAddress, 16384), std::vector<uint8_t>(16384, 0));
    const auto parsed = ParsedBadBlocks(tables);
    for (const auto& b : expected)
        EXPECT_TRUE(parsed.count(b)) << std::get<0>(b) << " " << std::get<1>(b) << " " << std::get<2>(b);
    // Below the per-plane top-up at the top of each die, nothing but the drive's own.
    for (const auto& b : parsed) {
        if (std::get<2>(b) < kUnits - 20) {
            EXPECT_TRUE(expected.count(b)) << std::get<0>(b) << " " << std::get<1>(b) << " " << std::get<2>(b);
        }
    }
}

sim::FaultRule FailOpcode(uint8_t opcode, int skip = 0) {
    sim::FaultRule r;
    r.match = sim::FaultMatchKind::VendorOpcode;
    r.code = opcode;
    r.skip = skip;
    return r;
}

LaterBadRecord OneLater() {
    LaterBadRecord r{};
    r.wBlockUnit = 50;
    r.bPlane = 1;
    r.bChBank = 0x40;
    return r;
}

TEST_F(PreformatRunTest, UsedDriveKeepsItsLaterBadBlocksThroughTheScan) {
    auto d = Drive();
    PutPreviousTables(*d, {MakeBadBlockRec(0x00, 0x01, 30)}, {OneLater()}, "A.0.09", SameMap());
    AP_INIState.enLaterToEarly = 1;
    // The previous tables carry their own per-plane top-up: room for it and the later-bad block.
    AP_INIState.wPerPlaneBad = 30;
    uint8_t code = 0xEE;
    ASSERT_TRUE(Run(&code, true)) << int(code);
    EXPECT_TRUE(Logged("Port 4, DOZ get LDBK!!! \n"));
    EXPECT_EQ(AP_Instance[kSata].wLoaderBlock[0], 0);
    const auto parsed = ParsedBadBlocks(tables);
    EXPECT_TRUE(parsed.count({1, 0, 50, 1}));
    EXPECT_TRUE(parsed.count({0, 0, 30, 1}));
}

TEST_F(PreformatRunTest, EachResultCodeComesFromItsStep) {
    struct Case {
        const char* name;
        std::function<void(PreformatRunTest&, sim::SimDrive&)> setup;
        bool erase, inheritFW;
        uint8_t code;
    } cases[] = {
        {"erase", [](PreformatRunTest&, sim::SimDrive& d) { d.InjectEraseFailure(1, 0, 2); }, true, false, 240},
        {"inherit FW", [](PreformatRunTest&, sim::SimDrive&) { AP_INIState.enLaterToEarly = 1; }, false, true, 241},
        {"RDT results",
         [](PreformatRunTest&, sim::SimDrive&) {
             AP_INIState.enAutoInherit = 1;
             AP_INIState.bFWInheritResult = 2;
         },
         false, false, 242},
        {"scan", [](PreformatRunTest&, sim::SimDrive& d) { d.SetProgramResult(0x02, 0x05); }, false, false, 243},
        {"remap test",
         [](PreformatRunTest&, sim::SimDrive& d) {
             AP_INIState.EnCheckRemap = 1;
             d.SetProgramResult(0x32, 0x1C);
         },
         false, false, 244},
        {"virtual remap test",
         [](PreformatRunTest&, sim::SimDrive& d) {
             AP_INIState.EnCheckRemap = 1;
             d.AddFault(FailOpcode(0x32, 2)); // the first test's command and data pass
         },
         false, false, 245},
        {"defect table", [](PreformatRunTest&, sim::SimDrive& d) { d.AddFault(FailOpcode(0x31)); }, false, false, 246},
        {"later-bad limit",
         [](PreformatRunTest& t, sim::SimDrive& d) {
             t.PutPreviousTables(d, {MakeBadBlockRec(0x00, 0x01, 30)}, {OneLater()}, "A.0.09", SameMap());
             AP_Instance[kSata].wLoaderBlock[0] = 0;
             AP_INIState.bFWLaterBBTh = 1; // one later-bad block reaches it
         },
         false, true, 248},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetRecords();
        PreformatRunTest::SetUpSettings();
        auto d = Drive();
        c.setup(*this, *d);
        std::fill(list.begin(), list.end(), 0xEE);
        uint8_t code = 0;
        EXPECT_FALSE(VP_PROC_Preformat(kSata, list, tables, c.erase, c.inheritFW, false, 0, &code));
        EXPECT_EQ(code, c.code);
        if (c.code == 244 || c.code == 245) {
            EXPECT_EQ(list[0], 1); // one error record
            EXPECT_EQ(list[1], 9); // bId 9
            EXPECT_EQ(list[2], 0);
        }
    }
}

TEST_F(PreformatRunTest, ToolModeOneStopsAfterTheScanAndCheckInheritBeforeIt) {
    auto d = Drive(kSata, 10, 3);
    AP_INIState.bToolMode = 1;
    uint8_t code = 0xEE;
    EXPECT_TRUE(VP_PROC_Preformat(kSata, list, tables, false, false, false, 0, &code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Commands(*d, 0x02), 1);
    EXPECT_EQ(Commands(*d, 0x31), 0);

    AP_INIState.bToolMode = 0;
    AP_INIState.EnCheckInherit = 1;
    d->ClearTranscript();
    EXPECT_FALSE(VP_PROC_Preformat(kSata, list, tables, false, false, false, 0, &code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Commands(*d, 0x02), 0);
}

TEST_F(PreformatRunTest, GetTablesTakesTheBuiltPagesOrReadsThemBackFromTheDrive) {
    auto d = Drive(kSata, 10, 3);
    uint8_t code = 0;
    ASSERT_TRUE(Run(&code));
    const size_t page = 16384;
    std::vector<uint8_t> pageBuffer(4 * page), built(51 * page, 0xEE), read(51 * page, 0xEE);
    AP_INIState.enTestItemIndex[9] = 1;
    ASSERT_TRUE(VP_GetTables(kSata, pageBuffer, built, tables));
    EXPECT_EQ(0, std::memcmp(built.data() + (11 - 3) * page, tables.Slot(kTableRemap).data(), page));
    EXPECT_EQ(0, std::memcmp(built.data() + (48 - 3) * page, tables.Slot(kTablePartialGood).data(), page));
    EXPECT_EQ(std::vector<uint8_t>(built.begin() + (23 - 3) * page, built.begin() + (24 - 3) * page),
              std::vector<uint8_t>(page, 0xFF)); // no SMART kept
    EXPECT_EQ(std::vector<uint8_t>(built.begin() + (30 - 3) * page, built.begin() + (31 - 3) * page),
              std::vector<uint8_t>(page, 0)); // nothing built there: zero, not leftovers

    // The same pages written to the loader blocks read back the same.
    for (int i = 3; i <= 53; ++i) {
        if (i == 23)
            continue;
        for (uint8_t ch = 0; ch < 2; ++ch) {
            for (uint8_t bank = 0; bank < 2; ++bank) {
                ASSERT_TRUE(
                    d->WritePage({ch, bank, AP_Instance[kSata].wLoaderBlock[0], wPageMap[i]},
                                 std::vector<uint8_t>(built.begin() + (i - 3) * page, built.begin() + (i - 2) * page)));
            }
        }
    }
    AP_INIState.enTestItemIndex[9] = 0;
    // Page 23 stays 0xFF without EnKeepSmartInfo; every other page is read.
    ASSERT_TRUE(VP_GetTables(kSata, pageBuffer, read, tables));
    EXPECT_EQ(0, std::memcmp(read.data() + (11 - 3) * page, built.data() + (11 - 3) * page, page));
    // A page no slot can read fails the collection.
    d->AddFault(FailOpcode(0x89, 0));
    EXPECT_FALSE(VP_GetTables(kSata, pageBuffer, read, tables));
}

TEST_F(PreformatRunTest, ADriveThatVanishesOrAnswersGarbageFailsTheStepWithoutHarm) {
    // A clean run's request count, then vanishing at points spread over the two steps.
    uint32_t total = 0;
    {
        auto d = Drive(kSata, 10, 3);
        uint8_t code = 0;
        ASSERT_TRUE(Run(&code));
        total = static_cast<uint32_t>(d->RequestCount());
    }
    for (uint32_t after : {1u, total / 4, total / 2, 3 * total / 4, total - 2}) {
        SCOPED_TRACE(after);
        ResetRecords();
        PreformatRunTest::SetUpSettings();
        auto d = Drive(kSata, 10, 3);
        d->VanishAfter(after);
        uint8_t code = 0;
        EXPECT_FALSE(Run(&code));
    }
    ResetRecords();
    PreformatRunTest::SetUpSettings();
    auto d = Drive(kSata, 10, 3);
    sim::FaultRule garbage = FailOpcode(0x89);
    garbage.action = sim::FaultAction::Garbage;
    d->AddFault(garbage);
    sim::FaultRule list = FailOpcode(0x31);
    list.action = sim::FaultAction::Garbage;
    d->AddFault(list);
    uint8_t code = 0;
    Run(&code); // whatever the garbage gives, the call returns
    SUCCEED();
}

} // namespace
