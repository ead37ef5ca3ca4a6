// The save-all report texts and raw dump names against their golden files (byte for byte).
#include "results/save_all_reports.h"
#include "support/golden.h"
#include "support/source_tree.h"
#include "whole_info_page.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

fs::path Golden(const std::string& name) {
    return testsupport::SourceRoot() / "tests" / "results" / "golden" / "save_all" / name;
}

void ExpectGolden(const std::string& name, const std::string& text) {
    testsupport::ExpectGoldenText(Golden(name), text);
}

SaveAllGeometry Geometry() {
    SaveAllGeometry g;
    g.channels = 4;
    g.banks = 2;
    g.diePerCe = 2;
    g.planes = 4;
    g.icBlock = 2000;
    g.flashKind = 3;
    return g;
}

const SaveAllDie kDie{1, 3, 1};

SortingDieInfoRecord Record() {
    SortingDieInfoRecord r{};
    r.flags = 0x80;
    const uint8_t id[7] = {0x98, 0x3C, 0x99, 0xB3, 0x7A, 0xF2, 0x08};
    std::memcpy(r.flashId, id, 7);
    r.BadBlockCount = 25;
    r.Plane0BBs = 7;
    r.Plane1BBs = 6;
    r.Plane2BBs = 5;
    r.Plane3BBs = 7;
    r.EccFailNum = 3;
    r.ProgramFailNum = 2;
    r.EraseFailNum = 1;
    r.FactoryBadNum = 19;
    r.Prog_SLC = 210;
    r.Prog = 1650;
    r.Erase_SLC = 3;
    r.Erase = 5;
    r.Read_SLC = 40;
    r.Read = 75;
    return r;
}

// Raw 16-byte records: chip bank / channel, mask / type, page, unit, ECC, action / SLC, read
// loop, thermal, error loop, ticks.
std::vector<RDT_error_record> Errors(std::vector<uint8_t>& slc) {
    const uint8_t raws[][16] = {
        // mask 5 (planes 0 and 2), type 0 keeps its ECC value, byte 7 = 0x83: SLC, action 3
        {0x13, 0x05, 0x10, 0x02, 0x34, 0x01, 0x2A, 0x83, 2, 0x10, 0x07, 0x00, 0x40, 0x9F, 0x05, 0x00},
        // mask 0 names no plane; type 2 drops its ECC byte
        {0x13, 0x20, 0x01, 0x00, 0x02, 0x00, 0x55, 0x01, 1, 0x30, 0x00, 0x01, 0x90, 0x01, 0x00, 0x00},
    };
    std::vector<RDT_error_record> out;
    slc.clear();
    for (const auto& r : raws) {
        const RawErrorRecord raw = DecodeRawErrorRecord(std::span<const uint8_t, kErrorRawBytes>(r, kErrorRawBytes));
        out.push_back(DecodeErrorRecord(raw, 2, 4));
        slc.push_back(raw.slc ? 1 : 0);
    }
    return out;
}

TEST(SaveAllReports, DriveReportsMatchTheirGoldenFiles) {
    const SaveAllGeometry g = Geometry();
    SaveAllCounters c;
    c.factoryBad = 19;
    c.totalBad = 25;
    for (int t = 0; t < 11; ++t)
        c.byType[t] = t * 3;
    ExpectGolden("TotalResult.ms1", SaveAllTotalResultHeader(g) + SaveAllTotalResultRow(kDie, c, 0) +
                                        SaveAllTotalResultRow(kDie, c, 0xFF) + SaveAllTotalResultRow(kDie, c, 0x22));
    std::vector<uint8_t> slc;
    const auto errors = Errors(slc);
    std::string bad = SaveAllRdtBadHeader();
    for (std::size_t i = 0; i < errors.size(); ++i)
        bad += SaveAllRdtBadLine(errors[i], slc[i] != 0);
    ExpectGolden("RDTBad_Result.ms1", bad);
    ExpectGolden("TotalBadInfo.ms1", SaveAllTotalBadInfoHeader() + SaveAllTotalBadInfoRow(kDie, Record()));
    ExpectGolden("TproTime.ms1", SaveAllTproTimeHeader() + SaveAllTproTimeRow(kDie, Record()));

    // Every "Fail" error code piece, in order, joined without separators.
    EXPECT_NE(SaveAllTotalResultRow(kDie, c, 0xFF).find("[P07][P05][P22][P23][P31]DataPathFailNot FinishDram fail"),
              std::string::npos);
    // Thermal is byte 9 alone (byte 7's low bits are the action); mask 5 prints "0101".
    EXPECT_NE(bad.find(" 0101,"), std::string::npos);
    EXPECT_NE(bad.find("(SLC),    2,   16\r\n"), std::string::npos);
}

TEST(SaveAllReports, BadUnitListsMatchTheirGoldenFiles) {
    const SaveAllGeometry g = Geometry();
    // One, two, three and four planes; a mask of 0 and one above 15 write no line.
    const std::vector<BBTableEntry> units{{0x0010, 0x1}, {0x0011, 0x5}, {0x0012, 0x0},
                                          {0x0013, 0x7}, {0x0014, 0xF}, {0x0015, 0x11}};
    ExpectGolden("AllBB_BK3(L1)CH1.ms0", SaveAllBadUnitList(g, kDie, units, false));
    ExpectGolden("F_Bk3(1)Ch1.ms0", SaveAllBadUnitList(g, kDie, units, true));
    const std::string two = SaveAllBadUnitList(g, kDie, std::span(units).subspan(1, 1), false);
    EXPECT_NE(two.find("unit:0x0011  block:0x0044,0x0046\r\n"), std::string::npos);
    // A garbage unit prints its blocks in full width, not as a plausible 16-bit block.
    const std::vector<BBTableEntry> garbage{{0xFFFF, 0x9}};
    EXPECT_NE(SaveAllBadUnitList(g, kDie, garbage, false).find("unit:0xffff  block:0x3fffc,0x3ffff\r\n"),
              std::string::npos);
}

TEST(SaveAllReports, SortingLogMatchesItsGoldenFile) {
    std::vector<uint8_t> page = SortingWholeInfoPage();
    std::memcpy(page.data() + 64, "R1A0B2", 6); // no 0xAA: six characters
    page[80 + 1] = 0xC3;                        // bResult of die 1
    const auto whole = DecodeWholeInfo(page);
    ASSERT_TRUE(whole);
    std::vector<uint8_t> slc;
    const auto errors = Errors(slc);
    SaveAllLogInput in;
    in.g = Geometry();
    in.die = kDie;
    in.whole = &*whole;
    in.record = Record();
    in.bResult = whole->bResult[1];
    in.counters.factoryBad = 19;
    in.errors = errors;
    in.slc = slc;
    ExpectGolden("S_BK3(1)CH1.ms1", SaveAllSortingLog(in));
    EXPECT_NE(SaveAllSortingLog(in).find("\tBad Blocks:0025(2.5%) \r\n"), std::string::npos);

    // The button's wording of the error header; a geometry without blocks prints 0.0%.
    in.buttonForm = true;
    in.g.icBlock = 0;
    const std::string button = SaveAllSortingLog(in);
    EXPECT_NE(button.find("Error type, Page, \t  time"), std::string::npos);
    EXPECT_NE(button.find("\tBad Blocks:0025(0.0%) \r\n"), std::string::npos);
    in.bResult = 0;
    EXPECT_EQ(SaveAllSortingLog(in).find("Sorting Result:"), std::string::npos);
}

TEST(SaveAllReports, RawDumpNamesMatchTheirGoldenFile) {
    std::string names;
    for (int k = 0; k <= static_cast<int>(SaveAllDump::EccInfo); ++k)
        names += SaveAllDumpName("Raw_Data/", static_cast<SaveAllDump>(k), 0x0A, 0x1F, 3) + "\n";
    ExpectGolden("Raw_Data_names.txt", names);
}

} // namespace
