// RemapProcess as the preformat calls it: remap off, refused pages, failures without error
// records, the table log; and the verification of generated remap pages.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "flashtables/remap_process.h"
#include "flashtables/remap_verify.h"
#include "platform/debug_output.h"
#include "remap_settings_fixture.h"
#include "support/temp_dir.h"
#include "table_work_fixture.h"
#include "tableformat/table_pages.h"
#include "zavuv/gdp_error_log.h"

namespace {

constexpr int kPort = 7;

class RemapProcessTest : public RemapSettingsFixture {
protected:
    std::vector<uint8_t> Buffer(std::initializer_list<BadBlockRec> entries) {
        std::vector<uint8_t> buf(kTableBufSize, 0);
        std::size_t i = 0;
        for (BadBlockRec r : entries)
            std::memcpy(buf.data() + 4 * i++, &r, 4);
        return buf;
    }
};

TEST_F(RemapProcessTest, RemapOffBuildsPagesWithoutPassesOrSpares) {
    ApplyGeometry({1, 1, 1, 2, 100});
    AP_Flash.RemapEnable = 0;
    AP_INIState.wCreatePerPlanBad = 40; // the top 40 units of each plane
    AP_INIState.wPerPlaneBad = 40;      // the criterion stays 40
    AP_INIState.RmpFilter = 1;
    std::vector<uint8_t> buf = Buffer({MakeBadBlockRec(0x00, 0x02, 95)});
    DozTableSet tables;
    std::fill(tables.pVirtualPlaneMap.begin(), tables.pVirtualPlaneMap.end(), 0xAB);
    ASSERT_EQ(1, RemapProcess(kPort, buf, tables));
    EXPECT_EQ(std::vector<uint8_t>(2048, 0), tables.pVirtualPlaneMap);
    const uint8_t* remap = tables.Slot(kTableRemap).data();
    EXPECT_TRUE(HasSignature(remap, *TableSignatureOf(kTableRemap)));
    // Bank, die, plane 0, plane 1 headers and the end: no remap and no spare entry.
    EXPECT_EQ((std::vector<uint16_t>{0xEBA0, 0, 0xEDE0, 0, 0xEAE0, 0, 0xEAE0, 1, 0xEED1, 1}),
              PageWords(std::vector<uint8_t>(remap, remap + 64), 16, 10));
    // The defect page lists units 60..99, all planes bad after the top-up.
    const uint8_t* defect = tables.Slot(kTableDefect).data();
    EXPECT_EQ(60, LoadU16(defect + 20));
    EXPECT_EQ(kDefectEndTag, LoadU16(defect + 16 + 4 * 41));
}

// A page that cannot be built is no table: the process fails with the remap-amount record
// (bId 9) after the early check's die record (criterion 0), and that record carries the reason,
// so the error dump's line for it reads as the debug log's line.
TEST_F(RemapProcessTest, RefusedPagesLeaveTheirReasonInTheRemapAmountRecord) {
    const struct {
        const char* what;
        RemapGeometry geo;
        BadBlockRec bad;
        const char* line;
    } cases[] = {
        // CE 0's second die is raised by 0xA0F1, so its unit 10 would be stored as the defect
        // page's bank tag 0xA0FB.
        {"tag value",
         {1, 1, 2, 2, 100, 0, 0xA0F1, true},
         MakeBadBlockRec(0x01, 0x02, 10),
         "CH:0 U#A0FB is a tag value"},
        // No LUN 1 offset: the second die's units would read back as the first die's.
        {"LUN 1",
         {1, 1, 2, 2, 100, 0, 0, true},
         MakeBadBlockRec(0x01, 0x02, 10),
         "CH:0 U#000A does not read back as its die"},
        // Four LUNs per CE: the partial-good map has no bits for LUN 2.
        {"LUN 2", {1, 1, 4, 2, 100}, MakeBadBlockRec(0x02, 0x02, 10), "CH:0 LUN 2 does not fit the partial-good map"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ApplyGeometry(c.geo);
        AP_INIState.bLunNumCount = static_cast<uint8_t>(c.geo.dies);
        AP_INIState.bEnPartialGood = 1; // the capacity check decides, and passes
        AP_INIState.RmpPartialTHR = 2;
        std::string log;
        platform::SetDebuggerSink([&](std::string_view text) { log += text; });
        std::vector<uint8_t> buf = Buffer({c.bad});
        DozTableSet tables;
        EXPECT_EQ(0, RemapProcess(kPort, buf, tables));
        platform::SetDebuggerSink({});
        ASSERT_EQ(2, buf[0]);
        EXPECT_EQ(3, buf[1]);
        EXPECT_EQ(9, buf[1 + 32]);
        EXPECT_FALSE(HasSignature(tables.Slot(kTableDefect).data(), *TableSignatureOf(kTableDefect)));
        std::string text;
        ParseGDPErrorLog(1, std::span<const uint8_t>(buf).subspan(1 + 32), text);
        EXPECT_EQ(std::string(c.line) + "\r\n", text);
        EXPECT_NE(std::string::npos, log.find(std::string("[ERROR] ") + c.line + "\n")) << log;
    }
}

TEST_F(RemapProcessTest, FailuresWithoutRecordsClearByteZero) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "log", "a file where the log folder should be");
    testsupport::ScopedWorkDir work(dir.path());
    ApplyGeometry({1, 1, 1, 2, 100});
    DumpPftFile = 1;
    std::vector<uint8_t> buf = Buffer({MakeBadBlockRec(0x00, 0x02, 0x30)});
    DozTableSet tables;
    EXPECT_EQ(0, RemapProcess(kPort, buf, tables));
    EXPECT_EQ(0, buf[0]);
}

TEST_F(RemapProcessTest, TableLogUnderASafeNameWithTheProcessSteps) {
    testsupport::TempDir dir;
    testsupport::ScopedWorkDir work(dir.path());
    ApplyGeometry({1, 1, 1, 2, 100});
    AP_INIState.wCreatePerPlanBad = 40;
    AP_INIState.wPerPlaneBad = 40;
    AP_INIState.RmpFilter = 1;
    AP_INIState.wDisableDozLog = 0x44; // trace and maps on, entry dumps off
    std::strcpy(AP_Instance[kPort].sSerialNum, "SN/../x");
    DumpPftFile = 1;
    std::vector<uint8_t> buf = Buffer({MakeBadBlockRec(0x00, 0x02, 95)});
    DozTableSet tables;
    ASSERT_EQ(1, RemapProcess(kPort, buf, tables));
    std::vector<std::filesystem::path> logs;
    for (const auto& e : std::filesystem::directory_iterator(dir / "log"))
        logs.push_back(e.path().filename());
    ASSERT_EQ(1u, logs.size());
    EXPECT_EQ(0u, logs[0].string().rfind("PFT_7_SN_.._x_", 0)) << logs[0];
    const std::string text = testsupport::ReadFile(dir / "log" / logs[0]);
    for (const char* line : {"\n==[7]Original Defect Block State Map==\n", "\n===[7] Final Block State Map===\n",
                             "\n===[7] Gen Defect Table===\n", "\n===[7] Check Remap Amount===\n",
                             "\n===[7] Verify RMP TBL C0===\n", "\n===[7] REMAP PROCESS IS DONE===\n"})
        EXPECT_NE(std::string::npos, text.find(line)) << line;
}

// A remap page of one bank built by hand: (DB, GB) pairs after plane headers.
std::vector<uint8_t> RemapPage(const TableGeometry& geo, std::vector<std::pair<uint16_t, uint16_t>> pairs) {
    std::vector<uint8_t> page(geo.PageSize(), 0);
    GetTableSignature(page.data(), kTableRemap);
    std::size_t off = 16;
    for (auto [a, b] : pairs) {
        PutTagPair(page.data() + off, a, b);
        off += 4;
    }
    return page;
}

TEST(VerifyRemapTable, CollisionsAndBlocksBeyondTheDie) {
    const TableGeometry geo = MakeTestGeometry(1, 2, 1, 2, 200, 2); // 202 blocks per die
    _VectorInfo vi = MakeTableWork(geo);
    TableWorkPages pages;
    struct Case {
        std::vector<std::pair<uint16_t, uint16_t>> pairs;
        int ok;
    };
    const Case cases[] = {
        // Two remaps of plane 1 to the same unit of bank 1: a collision.
        {{{0xEBA0, 1}, {0xEDE0, 0}, {0xEAE0, 1}, {10, 50}, {11, 50}, {0xEED1, 2}}, 0},
        // The same unit on two planes, or in two banks, is no collision; a spare is no use.
        {{{0xEBA0, 0},
          {0xEAE0, 0},
          {10, 50},
          {0xFFFF, 50},
          {0xEAE0, 1},
          {11, 50},
          {0xEBA0, 1},
          {0xEAE0, 1},
          {12, 50},
          {0xEED1, 2}},
         1},
        // Unit 100 plane 1 is block 201, the last of the die; unit 101 is beyond it.
        {{{0xEBA0, 0}, {0xEAE0, 1}, {10, 100}, {0xEED1, 2}}, 1},
        {{{0xEBA0, 0}, {0xEAE0, 1}, {10, 101}, {0xEED1, 2}}, 0},
        // Entries after the end tag are not read.
        {{{0xEBA0, 0}, {0xEAE0, 1}, {0xEED1, 2}, {10, 5000}}, 1},
    };
    for (const Case& k : cases) {
        pages[kWorkRemap] = RemapPage(geo, k.pairs);
        EXPECT_EQ(k.ok, VerifyRemapTable(0, 0, pages, vi));
    }
    // The virtual page counts blocks.
    pages[kWorkVirtRemap] = RemapPage(geo, {{0xABCD, 0}, {20, 201}, {21, 200}, {0xFFFF, 200}, {0xDCBA, 2}});
    EXPECT_EQ(1, VerifyVirtRemapTable(0, 0, pages, vi));
    pages[kWorkVirtRemap] = RemapPage(geo, {{0xABCD, 0}, {20, 200}, {21, 200}, {0xDCBA, 2}});
    EXPECT_EQ(0, VerifyVirtRemapTable(0, 0, pages, vi));
    pages[kWorkVirtRemap] = RemapPage(geo, {{0xABCD, 0}, {20, 202}, {0xDCBA, 2}});
    EXPECT_EQ(0, VerifyVirtRemapTable(0, 0, pages, vi));
}

} // namespace
