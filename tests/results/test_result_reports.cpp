// The result folder's names and tree, and the report texts of one fixture drive against their
// golden files (written whole, byte for byte).
#include "platform/whole_file.h"
#include "results/nand_index.h"
#include "results/result_file_writer.h"
#include "results/result_folder.h"
#include "results/result_names.h"
#include "results/result_reports.h"
#include "support/golden.h"
#include "support/source_tree.h"
#include "support/temp_dir.h"
#include "whole_info_page.h"
#include "zavuv/loader_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

namespace fs = std::filesystem;

// Golden files are read from the source tree, so they are the same whichever build folder runs the
// test.
fs::path Golden(const std::string& name) {
    return testsupport::SourceRoot() / "tests" / "results" / "golden" / name;
}

void ExpectGolden(const std::string& name, const std::string& text) {
    testsupport::ExpectGoldenText(Golden(name), text);
}

// tm_mon counts from 0, so 2 is March and names show "0307". The year stays 0 and does not appear.
std::tm Stamp() {
    std::tm t{};
    t.tm_mon = 2;
    t.tm_mday = 7;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 3;
    return t;
}

// Indexes are stored for ports 0 to 3. Port 2 is printed as Port03.
TEST(ResultFolder, NamesFollowTheSettingsAndStaySafe) {
    const std::u32string texts[] = {U"A1", U"B2", U"C3", U"D4"};
    for (int i = 0; i < 4; ++i)
        StoreNandIndex(i, texts[i]);
    ResultFolderOptions o;
    EXPECT_EQ(ResultFolderName(Stamp(), 2, "SN123", o), "0307_090503_Port03_SN123");
    o.dirSkipSN = true;
    EXPECT_EQ(ResultFolderName(Stamp(), 2, "SN123", o), "0307_090503_Port03");
    o.enNandIndex = true;
    // The indexes are appended in the order A1_C3_B2_D4, which is ports 0, 2, 1 and 3.
    EXPECT_EQ(ResultFolderName(Stamp(), 2, "SN123", o), "0307_090503_Port03_SN123_A1_C3_B2_D4");
    // A hostile serial or index never leaves the folder; an empty serial stays empty.
    StoreNandIndex(0, U"../\u00e9\u4e2d");
    // é survives as the single byte 0xE9, and the character past it is dropped.
    EXPECT_EQ(NandIndexText(0), std::string("../\xe9"));
    // Each unsafe byte becomes '_'. The serial "../x\xff/y" becomes "___x__y" and the index
    // "../\xe9" becomes "____", each after its own separator.
    EXPECT_EQ(ResultFolderName(Stamp(), 0, "../x\xff/y", o), "0307_090503_Port01____x__y______C3_B2_D4");
    o = {};
    EXPECT_EQ(ResultFolderName(Stamp(), 0, "", o), "0307_090503_Port01_");
    StoreNandIndex(0, U"ABCDEF");
    // Stored index text is cut to four characters.
    EXPECT_EQ(NandIndexText(0), "ABCD");
}

TEST(ResultFolder, TreeIsCreatedAndTheLengthLimitStopsIt) {
    testsupport::TempDir dir;
    ResultFolderOptions o;
    o.dumpRaw = true;
    const ResultTree t = CreateResultTree(dir.path(), Stamp(), 0, "SN", o);
    // A failure of -1 means every folder was made; otherwise it holds the step that stopped.
    ASSERT_EQ(t.failure, -1);
    for (const auto& p :
         {t.rawData, t.eccInfo, t.allBadBlock, t.factoryOk, t.sortingLogOk, t.factoryNg, t.sortingLogNg})
        EXPECT_TRUE(fs::is_directory(p)) << p;
    EXPECT_EQ(CreateResultTree(dir.path(), Stamp(), 0, "SN", o).failure, -1); // existing folders are reused
    // A serial that makes the folder path (with its separator) 201 bytes: created, then stopped.
    const std::size_t plain = (fs::absolute(dir.path()) / "Sorting_Log" / "0307_090503_Port01_").string().size() + 1;
    ASSERT_LT(plain, 170u) << "temp folder path too long for this case";
    const fs::path deep = dir.path() / std::string(200 - 21 - plain, 'p'); // serials of 20 and 21 bytes
    fs::create_directories(deep);
    const std::string serial(20, 'S');
    const ResultTree ok = CreateResultTree(deep, Stamp(), 0, serial, {});
    EXPECT_EQ(ok.failure, -1);
    EXPECT_EQ(ok.folder.string().size() + 1, 200u);
    const ResultTree longer = CreateResultTree(deep, Stamp(), 0, serial + "T", {});
    EXPECT_EQ(longer.failure, 2);
    // At 201 bytes the folder is still created, but the tree stops with failure 2.
    EXPECT_TRUE(fs::is_directory(longer.folder));
    EXPECT_STREQ(CreateDirMessage(2), "Path length too long!");
    // A root that cannot be made is step 00.
    ASSERT_TRUE(platform::WriteFileWhole(dir.path() / "file", "x"));
    EXPECT_EQ(CreateResultTree(dir.path() / "file", Stamp(), 0, "SN", {}).failure, 0);
    // The write returns 0 when the parent folder is missing and 1 once the bytes are written.
    EXPECT_EQ(SortingResultWriteFile(dir.path() / "none" / "x.raw", "ab", 2), 0);
    EXPECT_EQ(SortingResultWriteFile(dir.path() / "x.raw", "ab", 2), 1);
}

// One geometry and one die shared by the report tests, so every golden file comes from the same
// inputs.
struct ReportFixture {
    ReportGeometry g{4, 2, 1, 4, 1000, 24, 2};
    ReportDie die{1, 2, 0, 1, 2};
};

TEST(ResultReports, TotalResultAndCountersMatchTheirGoldenFiles) {
    ReportFixture f;
    std::string total = TotalResultHeader(f.g);
    std::array<int, 11> types{};
    types[0] = 2;
    types[2] = 1;
    // Three row shapes go into one golden file: a die with counted error types and result 0, one
    // with result 0xFF, and one with no result at all.
    total += TotalResultRow(f.die, 3, 12, types, uint8_t{0});
    total += TotalResultRow(f.die, 0, 40, types, uint8_t{0xFF});
    total += TotalResultRow(f.die, 0, 0, {}, std::nullopt);
    ExpectGolden("TotalResult.ms1", total);
    EXPECT_EQ(ResultErrorText(0xFF).size(), 56u);

    SortingDieInfoRecord r{};
    r.BadBlockCount = 12;
    r.EraseFailNum = 1;
    r.ProgramFailNum = 2;
    r.EccFailNum = 3;
    r.FactoryBadNum = 4;
    r.Plane0BBs = 5;
    r.Plane3BBs = 7;
    r.Prog_SLC = 180;
    r.Prog = 900;
    r.Erase_SLC = 2;
    r.Erase = 5;
    r.Read_SLC = 30;
    r.Read = 60;
    ExpectGolden("TotalBadInfo_TproTime.ms1",
                 TotalBadInfoHeader() + TotalBadInfoRow(f.die, r) + TproTimeHeader() + TproTimeRow(f.die, r));
}

TEST(ResultReports, BadBlockCodesAndListsForEveryPlaneCount) {
    ReportFixture f;
    // 4 planes, entry {0x0123, mask 5} on result slot (1, 2).
    const AllBBDie one{f.die, {{0x0123, 0x5}}, 0x0201};
    // The code list starts with an eight-character line ending in the entry's unit 0123.
    const std::string codes = SortingAllBB(std::span(&one, 1), 4);
    EXPECT_EQ(codes.substr(0, 9), "424A0123\n");
    ExpectGolden("Sorting_AllBB.ms1", codes);
    const std::vector<BBTableEntry> units{{0x10, 0x1}, {0x11, 0x3}, {0x12, 0x7}, {0x13, 0xF}, {0x14, 0x0}};
    std::string lists;
    // The same five units, including a mask of 0, are listed for 1, 2 and 4 planes. A fourth list
    // uses 4 planes with the last flag set, and all four go into one golden file.
    for (int planes : {1, 2, 4}) {
        ReportGeometry g = f.g;
        g.planes = planes;
        lists += BadUnitList(g, f.die, units, false);
    }
    lists += BadUnitList(f.g, f.die, units, true);
    ExpectGolden("AllBB_planes.ms0", lists);
}

TEST(ResultReports, CapacitySettingMatchesItsGoldenFile) {
    // ResetRecords clears the globals that other tests set, so only the values below shape the
    // capacity text.
    loader_test::ResetRecords();
    AP_FlashSet.wPages = 2304;
    AP_FlashSet.ucCellType = 3;
    AP_FlashSet.wPageSize = 16;
    AP_FlashSet.ucDiePerCE = 1;
    AP_FlashSet.ucPlanes = 2;
    AP_FlashSet.wBlocks = 1980;
    AP_INIState.bEnPureSLC = 1; // QLC: a quarter of the pages
    AP_INIState.fIDEMACapacity = 256.5f;
    AP_INIState.bDieNumCount = 4;
    AP_INIState.wFW_BLKQnty = 12;
    ExpectGolden("CapacitySetting.ms1", CapacitySetting());
}

TEST(ResultReports, SortingLogMatchesItsGoldenFile) {
    ReportFixture f;
    std::vector<uint8_t> page = SortingWholeInfoPage();
    // The 0xAA byte at 71 ends the seven-byte version text, the same rule the whole-info decoder
    // applies.
    std::memcpy(page.data() + 64, "R1A0B2C", 7);
    page[71] = 0xAA;
    auto whole = DecodeWholeInfo(page);
    ASSERT_TRUE(whole);
    std::vector<uint8_t> ecc(16384, 5);
    std::memcpy(ecc.data(), "SORT_ECC", 8);
    const EccTable table = DecodeEccTable(ecc, 1000);
    SortingLogInput in;
    in.g = f.g;
    in.die = f.die;
    in.factoryBadPlanes = 3;
    in.whole = &*whole;
    in.record.BadBlockCount = 12;
    in.record.flashId[0] = 0xA5;
    in.bResult = 0x03;
    in.ecc = &table;
    RawErrorRecord raw;
    raw.chipBank = 2;
    raw.channel = 1;
    raw.planeMask = 3;
    raw.unit = 0x10;
    raw.slc = true;
    // Ticks run at 400 per second, so 400 * 61 is one minute and one second.
    raw.ticks = 400 * 61;
    const std::vector<RDT_error_record> errors{DecodeErrorRecord(raw, 2, 4)};
    const std::vector<uint8_t> slc{1};
    in.errors = errors;
    in.slc = slc;
    ExpectGolden("S_BK.ms1", SortingLog(in));
    // A failed die without bad blocks gets no "Sorting Result:" line; 0 blocks print 0.0.
    in.record.BadBlockCount = 0;
    const std::string clean = SortingLog(in);
    EXPECT_EQ(clean.find("Sorting Result:"), std::string::npos);
    EXPECT_NE(clean.find("Bad Blocks:0000(0.0%)"), std::string::npos);
}

TEST(ResultReports, EccTableAndRawDumpNamesMatchTheirGoldenFiles) {
    ReportFixture f;
    // The table is the page from byte 16, wRDTTotalBlock bytes, never past the page.
    std::vector<uint8_t> page(64, 0);
    std::memcpy(page.data(), "SORT_ECC", 8);
    for (std::size_t b = 16; b < page.size(); ++b)
        page[b] = static_cast<uint8_t>(b * 7);
    const auto table = EccInfoTable(page, 40);
    ASSERT_EQ(table.size(), 40u);
    EXPECT_EQ(table[0], 16 * 7 % 256);
    EXPECT_EQ(EccInfoTable(page, 1000).size(), 48u);
    // A page with no bytes past the header gives an empty table.
    EXPECT_TRUE(EccInfoTable(std::span(page).first(16), 40).empty());
    ExpectGolden(EccInfoName(f.die), std::string(table.begin(), table.end()));

    std::string names;
    // Each RawDump kind up to ClearError writes one line with its name and its byte count for a
    // 16384-byte page. The golden file thus pins every name and size together.
    for (int k = 0; k <= static_cast<int>(RawDump::ClearError); ++k) {
        const auto kind = static_cast<RawDump>(k);
        names += RawDumpName(kind, 0x1A, 0x0B, 1, 17) + " " + std::to_string(RawDumpBytes(kind, 16384)) + "\n";
    }
    names += TotalResultName("SN1") + "\n" + RdtBadResultName("SN1") + "\n" + TotalBadInfoName("SN1") + "\n";
    names += AllBBName(f.die) + "\n" + FactoryListName("SN1", f.die) + "\n" + SortingLogName("SN1", 2, 1, 3) + "\n";
    ExpectGolden("Raw_Data_names.txt", names);
}

// canonical resolves ".." and links, so any name that climbed out of Sorting_Log or sortingLogNg
// would show as a different parent. Every name must also be free of '/' and of bytes from 0x80 up.
TEST(ResultReports, HostileSerialStaysInsideItsFolder) {
    testsupport::TempDir dir;
    const std::string serials[] = {"/", "..", "../../etc/x", std::string("\x80\xff/\xfe", 4),
                                   std::string(48, 'A') + "/../overflow"};
    for (const auto& serial : serials) {
        const ResultTree t = CreateResultTree(dir.path(), Stamp(), 0, serial, {});
        ASSERT_EQ(t.failure, -1) << serial;
        EXPECT_EQ(fs::canonical(t.folder).parent_path(), fs::canonical(dir.path() / "Sorting_Log")) << serial;
        for (const std::string& name :
             {SortingLogName(serial, 1, 0, 2), FactoryListName(serial, {}), TotalResultName(serial)}) {
            const fs::path file = t.sortingLogNg / name;
            ASSERT_EQ(SortingResultWriteFile(file, "x", 1), 1) << name;
            EXPECT_EQ(fs::canonical(file).parent_path(), fs::canonical(t.sortingLogNg)) << name;
            EXPECT_EQ(name.find('/'), std::string::npos);
            for (unsigned char ch : name)
                EXPECT_LT(ch, 0x80) << name;
        }
    }
}

} // namespace
