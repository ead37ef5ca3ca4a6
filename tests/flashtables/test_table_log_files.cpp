// The defect-list file, the GDP list log and the block-state maps as engineers read them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "flashtables/state_maps.h"
#include "flashtables/table_log_files.h"
#include "remap_settings_fixture.h"
#include "support/temp_dir.h"
#include "table_work_fixture.h"

namespace {

// Each test runs with its own temporary directory as the working directory, so files named by
// relative path, such as QH_DEF_LIST.log and the log folder, are read and written inside it.
class TableLogFiles : public RemapSettingsFixture {
protected:
    testsupport::TempDir dir;
    // Declared after dir, so it is built after the directory exists and destroyed first: the old
    // working directory comes back before the temporary one is removed.
    testsupport::ScopedWorkDir work{dir.path()};
};

TEST_F(TableLogFiles, DefectListFileFillsOnePageAndKeepsItsZero) {
    RemapGeometry g;
    ApplyGeometry(g);
    AP_Flash.ucSectorPerPage = 1; // 512 bytes cleared: 127 entries and the zero
    std::string text;
    char hex[16];
    // 130 lines against a page that holds 127 entries and a zero word (512 / 4 = 128 words), so
    // the last three lines must be dropped.
    for (int i = 1; i <= 130; ++i) {
        std::snprintf(hex, sizeof hex, "%X\n", 0x41FE0000u + unsigned(i));
        text += hex;
    }
    testsupport::WriteFile(dir / "QH_DEF_LIST.log", text);
    // Twice the page size and filled with 0xEE, so any byte the loader writes past the first 512
    // shows up at buf[512].
    std::vector<uint8_t> buf(1024, 0xEE);
    LoadDefectListFromFile(0, buf);
    uint32_t words[129];
    std::memcpy(words, buf.data(), sizeof words);
    // words[126] is the 127th entry, i = 127 = 0x7F; words[127] is the zero that ends the list,
    // not the 128th line.
    EXPECT_EQ(0x41FE0001u, words[0]);
    EXPECT_EQ(0x41FE007Fu, words[126]);
    EXPECT_EQ(0u, words[127]);
    EXPECT_EQ(0xEE, buf[512]); // beyond the cleared page: untouched

    // An empty file and a missing one leave an empty list.
    testsupport::WriteFile(dir / "QH_DEF_LIST.log", "");
    LoadDefectListFromFile(0, buf);
    EXPECT_EQ(std::vector<uint8_t>(512, 0), std::vector<uint8_t>(buf.begin(), buf.begin() + 512));
    std::filesystem::remove(dir / "QH_DEF_LIST.log");
    // Made nonzero first so the check below proves a missing file still clears the page.
    buf[0] = 0x55;
    LoadDefectListFromFile(0, buf);
    EXPECT_EQ(0, buf[0]);
}

TEST_F(TableLogFiles, GdpListLogOrderedByUnitChannelAndSlot) {
    RemapGeometry g;
    g.channels = 2;
    g.ces = 2;
    ApplyGeometry(g);
    AP_INIState.b_die_2_cech_GDP[1 + 4 * 1] = 0xFF; // channel 1, slot 1 absent
    AP_INIState.wDisableDozLog = 0;
    DumpPftFile = 1;
    // The log name checked below carries this serial with its space turned into an underscore,
    // after the prefix and the instance number 3.
    std::strcpy(AP_Instance[3].sSerialNum, "AB 12");
    // Expected output: sorted by the low 16 bits first (0x0005, 0x0010, then the three 0x0020
    // records by their upper bytes); 0x41FE0020 lies in the absent channel 1, slot 1 and is left
    // out; the zero word ends the list, so COUNT is 5.
    const std::vector<BadBlockRec> list = {0x41FE0020, 0x01FE0020, 0x40FE0010, 0x00FD0020, 0x00FE0020, 0x40FE0005, 0};
    std::vector<uint8_t> bytes(list.size() * 4);
    std::memcpy(bytes.data(), list.data(), bytes.size());
    DumpOriginalGDPList(3, bytes, 0x20);
    std::vector<std::filesystem::path> logs;
    for (const auto& e : std::filesystem::directory_iterator(dir / "log"))
        logs.push_back(e.path().filename());
    ASSERT_EQ(1u, logs.size());
    EXPECT_EQ(0u, logs[0].string().rfind("RDT_3_AB_12_", 0)) << logs[0];
    EXPECT_EQ("40FE0005\n40FE0010\n00FD0020\n00FE0020\n01FE0020\n\nCOUNT=5\n",
              testsupport::ReadFile(dir / "log" / logs[0]));

    struct Mode {
        uint8_t mode;
        const char* prefix;
    };
    // 0x01 and 0x21 give the same prefix, while 0x04 and 0x24 differ, so bit 0x20 changes the
    // prefix only in some modes.
    for (const Mode& m :
         {Mode{0x01, "ERA"}, Mode{0x21, "ERA"}, Mode{0x24, "RDT"}, Mode{0x04, "L2E"}, Mode{0x00, "FAC"}})
        EXPECT_STREQ(m.prefix, GdpListLogPrefix(m.mode));
}

TEST_F(TableLogFiles, BlockStateMapHeaderAndRows) {
    TableGeometry geo = MakeTestGeometry(2, 2, 1, 2, 200);
    geo.dieMap[1 + 4 * 0] = 0xFF; // channel 1 has slot 1 only
    _VectorInfo vi = MakeTableWork(geo);
    vi.set.wDisableDozLog = 0;
    DumpPftFile = 1;
    const std::filesystem::path path = dir / "map.log";
    // The file is closed before it is read back, so both maps are flushed to disk when the
    // comparison runs.
    vi.fpPftLog = std::fopen(path.c_str(), "w");
    ASSERT_NE(nullptr, vi.fpPftLog);
    vi.SBUInfo = {MakeSbu(0x10, 3)};
    vi.SBUInfo[0].bState[0][0][0] = kPlaneBad;
    vi.SBUInfo[0].bState[0][1][0] = kPlaneRemapped;
    vi.SBUInfo[0].bState[0][1][1] = kPlaneReserve;
    vi.SBUInfo[0].bState[1][1][1] = kPlaneHashReject;
    PrintBlockStateMap(vi);
    PrintDefectStateMap(vi);
    std::fclose(vi.fpPftLog);
    // One character per plane (two planes) in each present bank column; channel 1 shows only bank
    // 1. The defect map keeps only the bad plane and prints every other state as '-'.
    EXPECT_EQ("Channel        0     1   \n"
              "Bank         0  1  1\n"
              "U#0010 (  3)|  x- mF -c\n"
              "Channel        0     1   \n"
              "Bank         0  1  1\n"
              "U#0010 (  3)|  x- -- --\n",
              testsupport::ReadFile(path));
}

} // namespace
