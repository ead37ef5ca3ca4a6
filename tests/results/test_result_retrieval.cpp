// The result window's retrieval end to end on simulated drives: what the window shows, the
// result model it leaves and the result folder it writes (against golden files).
#include "platform/paths.h"
#include "platform/stop.h"
#include "platform/whole_file.h"
#include "recording_view.h"
#include "records/switches.h"
#include "result_drive_fixture.h"
#include "results/dies_not_read.h"
#include "results/result_names.h"
#include "results/result_retrieval.h"
#include "results/tile_board.h"
#include "sim/sim_faults.h"
#include "support/golden.h"
#include "support/source_tree.h"
#include "support/temp_dir.h"
#include "tableformat/result_page_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace result_test;
namespace fs = std::filesystem;

fs::path Golden(const std::string& name) {
    return testsupport::SourceRoot() / "tests" / "results" / "golden" / "retrieval" / name;
}

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void ExpectGolden(const std::string& name, const std::string& text) {
    testsupport::ExpectGoldenText(Golden(name), text);
}

// Every file of a result folder: its path below the folder and size, sorted.
std::vector<std::pair<std::string, std::uintmax_t>> Listing(const fs::path& folder) {
    std::vector<std::pair<std::string, std::uintmax_t>> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            files.emplace_back(fs::relative(e.path(), folder).generic_string(), e.file_size());
    std::sort(files.begin(), files.end());
    return files;
}

class RetrievalTest : public ResultDriveTest {
protected:
    void SetUp() override {
        ResultDriveTest::SetUp();
        UseGeometry({});
        AP_RDT_Param.EnECCInfo = 1;
        AP_RDT_Param.ErrorBit_TH = 100;
    }
    void TearDown() override {
        DumpPftFile = 0;
        ResultDriveTest::TearDown();
    }
    // Puts the drive's result-block scan into the port's row, as the grading does.
    void ScanInto(uint8_t port) {
        ResultBlockTable table{};
        ScanResultBlocks(port, table);
        for (int c = 0; c < kResultChannels; ++c)
            for (int b = 0; b < kResultDieSlots; ++b)
                AP_RDT_Param.wRsltBlk[port][c][b] = table[c][b];
    }
    uint8_t Retrieve(const sim::SimResultRun* run, sim::ControllerMode mode = sim::ControllerMode::RdtSort,
                     std::function<void(sim::SimDrive&)> faults = {}) {
        drive = ResultDrive(mode, run);
        ScanInto(kSata);
        if (faults)
            faults(*drive);
        return ShowSortingResult({kSata, true, dir.path()}, model, view);
    }
    fs::path Folder() const {
        const fs::path root = dir.path() / "Sorting_Log";
        if (!fs::exists(root))
            return {};
        for (const auto& e : fs::directory_iterator(root))
            return e.path();
        return {};
    }
    std::string SortingLogOf(const fs::path& folder, bool ng, int bk, int ch) const {
        const fs::path p = folder / (ng ? "Sorting_NG/SortingLog_NG" : "Sorting_OK/SortingLog_OK") /
                           ("VDRSLT0001_S_BK" + std::to_string(bk) + "(0)CH" + std::to_string(ch) + ".ms1");
        return fs::exists(p) ? ReadAll(p) : std::string();
    }

    testsupport::TempDir dir;
    std::shared_ptr<sim::SimDrive> drive;
    SortingResultModel model;
    RecordingView view;
};

// Dies of the fixture run are in channel-major order: die i is channel i / 2, CE i % 2.
sim::SimResultRun MixedRun(sim::SimResultRun run) {
    run.dies[1].bResult = 0x02; // P05 at CH0 BK1
    run.dies[1].badBlockCount = 120;
    run.dies[2].bResult = 0x80; // not finished at CH1 BK0
    run.dies[5].factoryVerdict = 1;
    return run;
}

TEST_F(RetrievalTest, MixedDriveFillsTheWindowAndWritesItsFolder) {
    const sim::SimResultRun run = MixedRun(FixtureRun());
    ASSERT_EQ(Retrieve(&run), 1);
    ASSERT_EQ(view.finished, std::vector<bool>{true});
    EXPECT_TRUE(view.messages.empty());
    // Tiles: pass green, P05 red with its label, not finished yellow with "Err:P35".
    EXPECT_EQ(view.tiles[std::pair(0, 0)].shape, ShapeColour::Green);
    EXPECT_EQ(view.tiles[std::pair(0, 1)].shape, ShapeColour::Red);
    EXPECT_EQ(view.tiles[std::pair(0, 1)].labels[TileLabel::Msg].first, "Err:P05");
    EXPECT_TRUE(view.tiles[std::pair(0, 1)].labels[TileLabel::TBB].second); // 120 >= 100 per die
    EXPECT_EQ(view.tiles[std::pair(1, 0)].shape, ShapeColour::Yellow);
    EXPECT_EQ(view.tiles[std::pair(1, 0)].labels[TileLabel::Msg].first, "Err:P35");
    EXPECT_EQ(view.drive, ShapeColour::Red);
    EXPECT_EQ(view.fields[ResultField::SsdErrorCode], "[] Not Finish"); // the last failed die read
    EXPECT_EQ(view.fields[ResultField::SN_View], " VDRSLT0001");
    EXPECT_EQ(view.fields[ResultField::Total_Time_View], " 01:02:03");
    EXPECT_EQ(view.fields[ResultField::RDT_Result_View], "This Sort by plane");
    EXPECT_EQ(view.fields[ResultField::Pg_Fail_View], "1"); // one PROGRAM record of CH0 BK0, plane 0
    EXPECT_EQ(view.lists[ResultList::ALLBB_View].size(), 16u);
    EXPECT_EQ(view.lists[ResultList::Factory_View].size(), 8u);
    EXPECT_EQ(view.lists[ResultList::BB_infoView].size(), 4u);
    EXPECT_EQ(view.memos[ResultMemo::TestResult_Memo].size(), 9u);
    ASSERT_EQ(view.ecc.size(), 8u);
    EXPECT_EQ(view.ecc[0].caption, "C0/ B0(0)");
    EXPECT_EQ(view.ecc[0].values[0], 5);
    EXPECT_EQ(view.ecc[0].values[64], kEccPastDie);
    // The model: tile records keep the die's verdict, counts by position, ECC tables.
    EXPECT_EQ(model.TileRecord(0, 1)->bResult, 0x02);
    EXPECT_EQ(model.AllBBCount[0][0][1], 120u);
    EXPECT_EQ(model.AllBBCount[8][0][1], 120u);
    EXPECT_EQ(model.FactoryBBCount[8][3][1], 1u);
    EXPECT_EQ(model.ECCErrBitHistogram[0][5], 64);
    EXPECT_EQ(model.g_ResultSN, "VDRSLT0001");
    // The folder: logs split by bResult, factory lists by the factory verdict.
    const fs::path folder = Folder();
    EXPECT_FALSE(SortingLogOf(folder, true, 0, 1).empty());  // 0x80: NG
    EXPECT_FALSE(SortingLogOf(folder, false, 0, 0).empty()); // pass: OK
    EXPECT_NE(SortingLogOf(folder, true, 0, 1).find("Error Bit ECC Info"), std::string::npos);
    EXPECT_TRUE(fs::exists(folder / "Sorting_NG/Factory_NG/VDRSLT0001_F_Bk1(0)Ch2.ms0"));
    std::string listing;
    for (const auto& [name, size] : Listing(folder)) {
        listing += name + " " + std::to_string(size) + "\n";
        if (name.ends_with(".ms0") || name.ends_with(".ms1"))
            ExpectGolden(fs::path(name).filename().string(), ReadAll(folder / name));
    }
    ExpectGolden("listing.txt", listing);
}

TEST_F(RetrievalTest, RawDumpsAndEccTablesWithDumpRawFile) {
    AP_RDT_Param.DumpRAWFile = 1;
    DumpPftFile = 1;
    const sim::SimResultRun run = FixtureRun();
    ASSERT_EQ(Retrieve(&run), 1);
    std::string listing;
    for (const auto& [name, size] : Listing(Folder()))
        if (name.starts_with("Raw_Data/Sorting_CH00_BK00") || name.starts_with("ECC_INFO/") ||
            name == "Sorting_AllBB.ms1")
            listing += name + " " + std::to_string(size) + "\n";
    ExpectGolden("raw_listing.txt", listing);
    EXPECT_EQ(ReadAll(Folder() / "ECC_INFO/ECCInfo_CH0_BK0(L0).raw"), std::string(64, '\5'));
}

TEST_F(RetrievalTest, RunsOfNoPagesLeaveNoDumps) {
    AP_RDT_Param.DumpRAWFile = 1;
    sim::SimResultRun run = FixtureRun();
    run.errorPages = 0;
    run.factoryPages = 0;
    ASSERT_EQ(Retrieve(&run), 1);
    int raw = 0;
    for (const auto& [name, size] : Listing(Folder())) {
        if (!name.starts_with("Raw_Data/"))
            continue;
        ++raw;
        EXPECT_GT(size, 0u) << name;
        EXPECT_EQ(name.find("ALL"), std::string::npos) << name;
        EXPECT_EQ(name.find("Clear_ERROR"), std::string::npos) << name;
    }
    EXPECT_EQ(raw, 8 * 7); // bad-block table, mark, end, whole-info, die-info, its records, ECC
}

TEST_F(RetrievalTest, DrivesThatStopEarlyOrPartly) {
    // No result block anywhere: red, no serial, nothing written.
    EXPECT_EQ(Retrieve(nullptr), 0);
    EXPECT_EQ(view.drive, ShapeColour::Red);
    EXPECT_EQ(view.finished, std::vector<bool>{false});
    EXPECT_TRUE(Folder().empty());
}

TEST_F(RetrievalTest, ADieWithABlankEndPageKeepsItsTileAndItsAllBBFile) {
    sim::SimResultRun run = FixtureRun();
    run.dies[3].finished = false; // CH1 BK1
    run.dies[6].block = 0;        // CH3 BK0: no block
    ASSERT_EQ(Retrieve(&run), 1);
    EXPECT_EQ(view.tiles[std::pair(1, 1)].shape, ShapeColour::Silver);
    EXPECT_EQ(view.tiles[std::pair(1, 1)].labels.count(TileLabel::TBB), 0u);
    EXPECT_EQ(view.tiles[std::pair(3, 0)].shape, ShapeColour::Silver);
    EXPECT_TRUE(fs::exists(Folder() / "All_BadBlock/AllBB_BK1(L0)CH1.ms0"));
    EXPECT_TRUE(SortingLogOf(Folder(), false, 1, 1).empty());
    EXPECT_EQ(view.memos[ResultMemo::TestResult_Memo].size(), 7u); // header + 6 dies
    EXPECT_EQ(view.drive, ShapeColour::Red);                       // a die without a block
}

TEST_F(RetrievalTest, ByDriveGradingPaintsInfoTilesAndMarksTheWorstDie) {
    sim::SimResultRun run = FixtureRun();
    run.maxBBPerDrive = 500;
    run.dies[4].badBlockCount = 40; // CH2 BK0
    for (auto& d : run.dies)
        d.markMaxBBDie = 1;
    ASSERT_EQ(Retrieve(&run), 1);
    EXPECT_EQ(view.fields[ResultField::RDT_Result_View], "This Sort by drive");
    EXPECT_EQ(view.drive, ShapeColour::Green);
    EXPECT_EQ(view.tiles[std::pair(0, 0)].shape, ShapeColour::InfoBk);
    EXPECT_EQ(view.tiles[std::pair(2, 0)].shape, ShapeColour::Red); // the worst die
    EXPECT_FALSE(view.tiles[std::pair(2, 0)].labels[TileLabel::TBB].second);
    // Painting from the model after a LUN switch gives the same board.
    std::array<std::array<bool, 8>, 4> all{};
    for (auto& row : all)
        row.fill(true);
    for (const auto& p : LunTilePaints(model, AP_INIState, 0, all, LoadSortThresholds()))
        EXPECT_EQ(p.shape, p.ch == 2 && p.bk == 0 ? ShapeColour::Red : ShapeColour::InfoBk);
}

// Clears the valid flag (0x80) of a die's record on the die-info page of its own block; the
// block is rewritten as the firmware would have left it.
void ClearDieInfoValid(sim::SimDrive& d, const sim::SimResultDie& die, const ResultGeometry& g) {
    const auto bank = static_cast<uint8_t>(die.ce * g.luns + die.lun);
    std::vector<std::vector<uint8_t>> pages(g.pages);
    for (uint16_t p = 0; p < g.pages; ++p) {
        const sim::NandAddr a{die.channel, bank, die.block, p};
        if (d.IsPageWritten(a)) {
            pages[p].resize(g.pageKB * 1024u);
            ASSERT_TRUE(d.ReadPage(a, pages[p]));
        }
    }
    pages[SORTING_DIE_INFO_PAGE_NO].at(die.tagDie * kDieInfoRecordBytes) &= 0x7F;
    ASSERT_TRUE(d.EraseBlock(die.channel, bank, die.block));
    for (uint16_t p = 0; p < g.pages; ++p) {
        if (!pages[p].empty()) {
            ASSERT_TRUE(d.WritePage({die.channel, bank, die.block, p}, pages[p]));
        }
    }
}

TEST_F(RetrievalTest, ADieWhoseRecordIsNotValidEndsAtItsDieInfo) {
    sim::SimResultRun run = FixtureRun();
    run.dies[3].bResult = 0x08; // CH1 BK1: would be a P23 failure with 3 bad blocks
    ASSERT_EQ(
        Retrieve(&run, sim::ControllerMode::RdtSort, [&](sim::SimDrive& d) { ClearDieInfoValid(d, run.dies[3], geo); }),
        1);
    EXPECT_EQ(view.memos[ResultMemo::TestResult_Memo].size(), 8u); // header + the 7 other dies
    const auto& tile = view.tiles[std::pair(1, 1)];
    EXPECT_EQ(tile.labels.count(TileLabel::TBB), 0u);
    EXPECT_EQ(tile.labels.at(TileLabel::Msg), std::pair(std::string("Not read"), true));
    EXPECT_EQ(model.TileRecord(1, 1)->filled, kTileUnread);
    EXPECT_EQ(view.fields[ResultField::RDT_Result_View], "Verdict not read: CH1 BK1 LUN0");
    const fs::path folder = Folder();
    EXPECT_TRUE(SortingLogOf(folder, true, 1, 1).empty());
    EXPECT_FALSE(fs::exists(folder / "Sorting_OK/Factory_OK/VDRSLT0001_F_Bk1(0)Ch1.ms0"));
    const std::string total = ReadAll(folder / "VDRSLT0001_TotalResult.ms1");
    EXPECT_EQ(total.find("Fail\t"), std::string::npos) << total;
    EXPECT_EQ(ReadAll(folder / "VDRSLT0001_TotalBadInfo.ms1").find("\t1\t  1\t"), std::string::npos);
}

// A die whose result block is there but whose verdict the retrieval did not read (it ended at a
// refused or unfinished page of a drive that still answers) is no pass: the drive is not green,
// the die's tile says "Not read", the window names it and the result folder names it and why;
// every other die is read as ever.
TEST_F(RetrievalTest, ADieWhoseVerdictWasNotReadKeepsTheDriveFromGreen) {
    const struct {
        const char* name;
        std::function<void(sim::SimResultRun&)> run;
        std::optional<sim::FaultRule> fault; // a vendor command refused once
        std::size_t boxes;
        const char* why;
    } kCases[] = {
        // Reads (two requests each): first pass 2, tables 8, 10 a die: CH1 BK1's mark page is
        // read 41st, its whole-info page 43rd.
        {"its mark page refused once",
         {},
         sim::FaultRule{sim::FaultMatchKind::VendorOpcode, 0x89, 0, 0, sim::FaultDir::Any, sim::FaultAction::Fail,
                        2 * 40, 1},
         1,
         "the read of its mark page (block 44 page 2) was refused"},
        {"its status query refused once at its whole-info page",
         {},
         sim::FaultRule{sim::FaultMatchKind::VendorOpcode, 0x00, 0, 0, sim::FaultDir::Any, sim::FaultAction::Fail,
                        2 * 42, 1},
         0,
         "the status query after the read of its whole-info page (block 44 page 15) failed"},
        {"its end page never written",
         [](sim::SimResultRun& r) { r.dies[3].finished = false; },
         {},
         0,
         "its end page (block 44 page 19) read with a failed status"},
        {"its die-info page never written",
         [](sim::SimResultRun& r) { r.dies[3].blankPages = {SORTING_DIE_INFO_PAGE_NO}; },
         {},
         0,
         "its die-info page (block 44 page 16) read with a failed status"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        RecordingView v;
        sim::SimResultRun run = FixtureRun();
        if (c.run)
            c.run(run);
        drive = ResultDrive(sim::ControllerMode::RdtSort, &run);
        ScanInto(kSata);
        if (c.fault)
            drive->AddFault(*c.fault);
        ASSERT_EQ(ShowSortingResult({kSata, true, dir.path()}, model, v), 1);
        EXPECT_EQ(v.messages.size(), c.boxes);
        EXPECT_EQ(v.drive, ShapeColour::Red);
        EXPECT_EQ(v.fields[ResultField::RDT_Result_View], "Verdict not read: CH1 BK1 LUN0");
        EXPECT_EQ(v.memos[ResultMemo::TestResult_Memo].size(), 8u); // header + the 7 other dies
        EXPECT_EQ(v.tiles[std::pair(1, 1)].labels.at(TileLabel::Msg), std::pair(std::string("Not read"), true));
        int notRead = 0;
        for (const auto& [at, tile] : v.tiles)
            notRead += tile.labels.count(TileLabel::Msg) != 0 && tile.labels.at(TileLabel::Msg).first == "Not read";
        EXPECT_EQ(notRead, 1);
        // A LUN switch paints the board from the model alike.
        std::array<std::array<bool, 8>, 4> all{};
        for (auto& row : all)
            row.fill(true);
        for (const TilePaint& p : LunTilePaints(model, AP_INIState, 0, all, LoadSortThresholds()))
            for (const auto& l : p.labels)
                if (l.label == TileLabel::Msg) {
                    EXPECT_EQ(l.text, p.ch == 1 && p.bk == 1 ? "Not read" : "Err: NA.");
                    EXPECT_EQ(l.red, p.ch == 1 && p.bk == 1);
                }
        EXPECT_FALSE(fs::exists(Folder() / kRetrievalStoppedName));
        EXPECT_EQ(ReadAll(Folder() / kDiesNotReadName),
                  std::string("CH1 BK1 LUN0 verdict not read: ") + c.why + "\r\n");
        fs::remove_all(dir.path() / "Sorting_Log");
    }
}

// After a LUN switch every tile shows what the retrieval left on it: colour, error label and
// counters, also for dies that ended early.
TEST_F(RetrievalTest, LunSwitchPaintsEveryTileAsTheRetrievalLeftIt) {
    sim::SimResultRun run = MixedRun(FixtureRun());
    run.dies[4].bResult = 0x08;                         // CH2 BK0: P23 ...
    run.dies[4].blankPages = {SORTING_MAX_ECC_PAGE_NO}; // ... that ends at its ECC page
    run.dies[6].bResult = 0x81;                         // CH3 BK0: ends at its die-info record
    run.dies[7].bResult = 0x04;                         // CH3 BK1: P22 without bad blocks
    run.dies[7].badBlockCount = 0;
    ASSERT_EQ(
        Retrieve(&run, sim::ControllerMode::RdtSort, [&](sim::SimDrive& d) { ClearDieInfoValid(d, run.dies[6], geo); }),
        1);
    std::array<std::array<bool, 8>, 4> all{};
    for (auto& row : all)
        row.fill(true);
    const auto paints = LunTilePaints(model, AP_INIState, 0, all, LoadSortThresholds());
    ASSERT_EQ(paints.size(), 8u);
    for (const TilePaint& p : paints) {
        SCOPED_TRACE(testing::Message() << "CH" << int(p.ch) << " BK" << int(p.bk));
        auto shown = view.tiles[std::pair(p.ch, p.bk)];
        EXPECT_EQ(p.shape, shown.shape);
        std::map<TileLabel, std::string> painted;
        for (const auto& l : p.labels)
            painted[l.label] = l.text;
        const auto msg = shown.labels.find(TileLabel::Msg);
        EXPECT_EQ(painted[TileLabel::Msg], msg != shown.labels.end() ? msg->second.first : "Err: NA.");
        const auto tbb = shown.labels.find(TileLabel::TBB);
        EXPECT_EQ(painted[TileLabel::TBB], tbb != shown.labels.end() ? tbb->second.first : "TBB:NA.");
    }
    EXPECT_EQ(view.tiles[std::pair(2, 0)].labels[TileLabel::Msg].first, "Err:P23");
    EXPECT_EQ(view.tiles[std::pair(2, 0)].shape, ShapeColour::Red);
    EXPECT_EQ(view.tiles[std::pair(3, 0)].shape, ShapeColour::Silver);
    // Neither die has a report row; the folder names both: the one whose verdict was read, and
    // the one whose verdict was not.
    EXPECT_EQ(ReadAll(Folder() / kDiesNotReadName),
              "CH2 BK0 LUN0 has no report row: its ECC page (block 44 page 17) read with a failed status\r\n"
              "CH3 BK0 LUN0 verdict not read: its die-info record of die 6 (block 44 page 16) is missing or not "
              "marked valid\r\n");
}

// Blocks are unit x planes + plane for the mask bits below the plane count (a higher bit would
// name the next unit's block), printed in full width: a garbage unit shows as one.
TEST_F(RetrievalTest, BadBlockListsShowPlanesBelowTheCountInFullWidth) {
    sim::SimResultRun run = FixtureRun();
    run.dies[0].badUnits = {{0x9000, 0x1}, {0x10, 0x4}};
    run.dies[0].factoryUnits = {};
    run.errors[0].unit = 0x9001;
    run.errors[0].planeMask = 0x3;
    ASSERT_EQ(Retrieve(&run), 1);
    const auto& rows = view.lists[ResultList::ALLBB_View];
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"1", "0", "0", "0", "0x9000", "0x12000", ""}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{"2", "0", "0", "0", "0x0010", "", ""}));
    const std::string list = ReadAll(Folder() / "All_BadBlock/AllBB_BK0(L0)CH0.ms0");
    EXPECT_TRUE(list.ends_with("All Bad====================\r\nBank:0 Ch:0 LUN:0\tunit:0x9000  block:0x12000\r\n"))
        << list;
    const auto& rdt = view.lists[ResultList::RDT_View].at(0);
    EXPECT_EQ(std::vector<std::string>(rdt.begin() + 5, rdt.begin() + 9),
              (std::vector<std::string>{"0x12002", "0x12003", "", ""}));
}

TEST_F(RetrievalTest, EccSettingsAndASecondOpening) {
    sim::SimResultRun run = FixtureRun();
    ASSERT_EQ(Retrieve(&run), 1);
    ASSERT_EQ(model.ECCErrBitTable[0][0], 5);
    // A second drive without ECC pages: no tab, the tables back to "no data".
    sim::SimResultRun noEcc = FixtureRun();
    for (auto& d : noEcc.dies)
        d.blankPages = {SORTING_MAX_ECC_PAGE_NO};
    RecordingView second;
    drive = ResultDrive(sim::ControllerMode::RdtSort, &noEcc);
    ScanInto(kSata);
    ASSERT_EQ(ShowSortingResult({kSata, true, dir.path()}, model, second), 1);
    EXPECT_TRUE(second.ecc.empty());
    EXPECT_EQ(model.ECCErrBitTable[0][0], kEccNoData);
    EXPECT_EQ(second.memos[ResultMemo::TestResult_Memo].size(), 1u); // every die ended at its ECC page
    // EnECCInfo 0: no ECC page is read, logs carry no ECC lines.
    AP_RDT_Param.EnECCInfo = 0;
    RecordingView third;
    ASSERT_EQ(ShowSortingResult({kSata, true, dir.path()}, model, third), 1);
    EXPECT_TRUE(third.ecc.empty());
    EXPECT_EQ(third.memos[ResultMemo::TestResult_Memo].size(), 9u);
}

int CountFiles(const fs::path& folder, std::string_view part) {
    int n = 0;
    for (const auto& [name, size] : Listing(folder))
        n += name.find(part) != std::string::npos ? 1 : 0;
    return n;
}

// The window closed while the fourth die (CH1 BK1) was read: its factory list was made, then
// every read failed at once; nothing of that die is written.
TEST_F(RetrievalTest, AStoppedRetrievalEndsAtTheDieItWasReadingAndSaysSo) {
    const sim::SimResultRun run = FixtureRun();
    view.onListRow = [](ResultList list, std::size_t rows) {
        if (list == ResultList::Factory_View && rows == 4)
            platform::RequestPortStop(kSata);
    };
    uint8_t done = 0;
    {
        platform::PortThreadScope bound(kSata);
        done = Retrieve(&run);
    }
    platform::ClearPortStop(kSata);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(view.finished, std::vector<bool>{false});
    EXPECT_TRUE(view.messages.empty());
    const fs::path folder = Folder();
    EXPECT_EQ(ReadAll(folder / "Retrieval_Stopped.txt"),
              "Result retrieval stopped: the result window was closed before the retrieval ended.\r\n"
              "Stopped during: die pages\r\n"
              "Bad-block tables read: 8 of 8\r\n"
              "Last die read: CH1 BK0 LUN0\r\n"
              "Dies read: 3 of 8\r\n"
              "Stopped at: CH1 BK1 LUN0\r\n"
              "The reports of this folder hold the dies before it; nothing of it or of the dies after it was "
              "written.\r\n");
    // The reports are closed with the rows of the three dies read; nothing after the fourth.
    const std::string total = ReadAll(folder / "VDRSLT0001_TotalResult.ms1");
    EXPECT_TRUE(total.starts_with("====Error Code====\r\n")) << total;
    std::size_t rows = 0;
    for (std::size_t at = 0; (at = total.find("\nPass\t", at)) != std::string::npos; ++at)
        ++rows;
    EXPECT_EQ(rows, 3u);
    EXPECT_EQ(CountFiles(folder, "_S_BK"), 3);
    EXPECT_EQ(CountFiles(folder, "_F_Bk"), 3);
    EXPECT_FALSE(fs::exists(folder / "Sorting_OK/Factory_OK/VDRSLT0001_F_Bk0(0)Ch2.ms0"));
    EXPECT_TRUE(fs::exists(folder / "TproTime.ms1"));
}

// Files that cannot be written (here a folder stands where each should go) are counted and
// told once at the end, with the folder; the rest is written.
TEST_F(RetrievalTest, FilesThatCannotBeWrittenAreCountedAndToldOnce) {
    const sim::SimResultRun run = FixtureRun();
    view.onListRow = [&](ResultList list, std::size_t rows) {
        if (list != ResultList::ALLBB_View || rows != 1)
            return;
        const fs::path folder = Folder();
        for (const char* blocked : {"All_BadBlock/AllBB_BK0(L0)CH0.ms0", "VDRSLT0001_TotalResult.ms1",
                                    "Sorting_OK/SortingLog_OK/VDRSLT0001_S_BK1(0)CH3.ms1",
                                    "Sorting_OK/Factory_OK/VDRSLT0001_F_Bk0(0)Ch2.ms0"})
            fs::create_directories(folder / blocked);
    };
    ASSERT_EQ(Retrieve(&run), 1);
    const fs::path folder = Folder();
    EXPECT_EQ(view.messages,
              std::vector<std::string>{"4 result files could not be written in " + (folder / "").string()});
    EXPECT_EQ(view.finished, std::vector<bool>{true});
    EXPECT_EQ(CountFiles(folder, "_S_BK"), 7);
    EXPECT_TRUE(fs::exists(folder / "VDRSLT0001_TotalBadInfo.ms1"));
}

TEST_F(RetrievalTest, MostErrorsLabelChangesOnlyOnStrictlyMore) {
    sim::SimResultRun run = FixtureRun();
    sim::SimErrorRecord e = run.errors[0];
    e.chipBank = 1; // CH0 BK1: two records
    run.errors.push_back(e);
    run.errors.push_back(e);
    e.channel = 1; // CH1 BK1: two records as well
    run.errors.push_back(e);
    run.errors.push_back(e);
    ASSERT_EQ(Retrieve(&run), 1);
    std::vector<std::string> shown;
    for (const auto& [f, t] : view.textCalls)
        if (f == ResultField::RDT_BadCount_LE)
            shown.push_back(t);
    EXPECT_EQ(shown, (std::vector<std::string>{"0", "[C0,B0]:1\n", "[C0,B1]:2\n"}));
    EXPECT_EQ(view.lists[ResultList::RDT_View].size(), 5u);
    EXPECT_EQ(view.lists[ResultList::RDT_View][0][0], "01");
}

struct ReadFault {
    const char* name;
    uint8_t opcode; // 0x89 the page read, 0x00 the status query
    int read;       // the failing read (a read is two requests: command and data)
    const char* message;
    std::size_t resultRows; // TestResult_Memo lines after the header
};

TEST_F(RetrievalTest, EachFailedReadHasItsTextAndItsConsequence) {
    // Reads in order: first pass whole-info and die-info of CH0 BK0, the 8 bad-block tables,
    // then per die mark, end, whole-info, die-info, 4 factory pages, ECC, 1 error page.
    const ReadFault faults[] = {
        {"whole-info, first pass", 0x89, 0, "RDT Page read: fail. Block:44  Page: 15", 8},
        {"bad-block table", 0x89, 3, "RDT Page read: fail. Block:44  Page: 0", 8},
        {"mark", 0x89, 10, "Sorting Page read: fail. Block:44  Page: 2", 7},
        {"end", 0x89, 11, "RDT Page read: fail. Block:44  Page:19", 7},
        {"whole-info", 0x89, 12, "RDT Page read: fail. Block:44  Page:15", 7},
        {"die-info", 0x89, 13, "RDT Page read: fail. Block:44  Page:16", 7},
        {"factory page", 0x89, 14, "Factory Page read: fail. Block:44  Page:7", 8},
        {"ECC", 0x89, 18, "RDT Page read: fail. Block:44  Page:17", 7},
        {"error page", 0x89, 19, "Error Page read: fail. Block:44  Page:3", 8},
    };
    for (const ReadFault& f : faults) {
        SCOPED_TRACE(f.name);
        RecordingView v;
        const sim::SimResultRun run = FixtureRun();
        drive = ResultDrive(sim::ControllerMode::RdtSort, &run);
        ScanInto(kSata);
        sim::FaultRule rule;
        rule.match = sim::FaultMatchKind::VendorOpcode;
        rule.code = f.opcode;
        rule.skip = 2 * f.read;
        rule.times = 1;
        drive->AddFault(rule);
        ASSERT_EQ(ShowSortingResult({kSata, true, dir.path()}, model, v), 1);
        EXPECT_EQ(v.messages, std::vector<std::string>{f.message});
        EXPECT_EQ(v.memos[ResultMemo::TestResult_Memo].size(), f.resultRows + 1);
    }
}

// A bridge would answer IDENTIFY for itself, so on a bridge path the drive's status query,
// and the page the retrieval read first read again, tell: a read it refused once is the die's
// bad page (the retrieval goes on, that die without a verdict, so the drive is not green), as
// is a page it never wrote; a drive that left the bus at that read, or that gives the page it
// gave first otherwise when it is read again, ends the retrieval with one message and a marker.
TEST_F(RetrievalTest, OnABridgePathTheStatusQueryTellsABadPageFromADriveThatLeft) {
    const std::string lostAt = "(block 44 page 2) while CH1 BK1 LUN0 was read: the reports hold only the dies read "
                               "before it (3 of 8); Retrieval_Stopped.txt in its result folder says where it stopped.";
    const struct {
        const char* name;
        std::vector<sim::FaultRule> faults; // on the page reads (one request a read)
        bool blankErrorPage;                // CH3 BK1's error page never written
        uint8_t done;
        std::size_t dies; // TestResult_Memo lines after the header
        std::string message, resultView, markerWhy;
    } kCases[] = {
        // Reads: first pass 2, tables 8, 10 a die, then CH1 BK1's mark page (a rule that acts on
        // a read hides it from the rules after it).
        {"refused once",
         {{sim::FaultMatchKind::VendorOpcode, 0x89, 0, 0, sim::FaultDir::Any, sim::FaultAction::Fail, 40, 1}},
         false,
         1,
         7,
         "Sorting Page read: fail. Block:44  Page: 2",
         "Verdict not read: CH1 BK1 LUN0",
         ""},
        {"a page never written", {}, true, 1, 8, "", "Can Not Find RDT Log", ""},
        {"the drive leaves the bus",
         {{sim::FaultMatchKind::VendorOpcode, 0x89, 0, 0, sim::FaultDir::Any, sim::FaultAction::Vanish, 40, 1}},
         false,
         0,
         3,
         "The drive on Port 5 stopped answering " + lostAt,
         "This Sort by plane",
         "No answer to: the read of block 44 page 2, nor to the check of the drive that followed\r\n"},
        {"refused once, and the page read first comes back otherwise",
         {{sim::FaultMatchKind::VendorOpcode, 0x89, 0, 0, sim::FaultDir::Any, sim::FaultAction::Fail, 40, 1},
          {sim::FaultMatchKind::VendorOpcode, 0x89, 0, 0, sim::FaultDir::Any, sim::FaultAction::Garbage, 40, 1}},
         false,
         0,
         3,
         "The drive on Port 5 reset " + lostAt,
         "This Sort by plane",
         "Refused: the read of block 44 page 2; block 44 page 15, which it had given before, came back different "
         "when read again\r\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        RecordingView v;
        sim::SimResultRun run = FixtureRun();
        if (c.blankErrorPage)
            run.dies[7].blankPages = {SORTING_ERROR_PAGE_NO};
        sim::SimDriveConfig cfg;
        cfg.mode = sim::ControllerMode::RdtSort;
        cfg.factoryBadPerMille = 0;
        cfg.geometry = SimGeometryOf();
        auto d = AttachBridge(cfg);
        ASSERT_TRUE(d->LoadResultRun(run));
        ScanInto(kBridge);
        for (const sim::FaultRule& rule : c.faults)
            d->AddFault(rule);
        EXPECT_EQ(ShowSortingResult({kBridge, true, dir.path()}, model, v), c.done);
        EXPECT_EQ(v.finished, std::vector<bool>{c.done != 0});
        EXPECT_EQ(v.memos[ResultMemo::TestResult_Memo].size(), c.dies + 1);
        EXPECT_EQ(v.messages, c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
        EXPECT_EQ(v.fields[ResultField::RDT_Result_View], c.resultView);
        EXPECT_EQ(v.drive, ShapeColour::Red);
        const fs::path marker = Folder() / kRetrievalStoppedName;
        EXPECT_EQ(fs::exists(marker), !c.markerWhy.empty());
        if (!c.markerWhy.empty()) {
            EXPECT_NE(ReadAll(marker).find(c.markerWhy), std::string::npos) << ReadAll(marker);
        }
        fs::remove_all(dir.path() / "Sorting_Log");
    }
}

TEST_F(RetrievalTest, BadStatusesEndTheDieOrFlagAMissingLog) {
    // A status query that fails at the mark page ends that die without a message.
    sim::SimResultRun run = FixtureRun();
    ASSERT_EQ(Retrieve(&run, sim::ControllerMode::RdtSort,
                       [](sim::SimDrive& d) {
                           sim::FaultRule rule;
                           rule.match = sim::FaultMatchKind::VendorOpcode;
                           rule.code = 0x00;
                           rule.skip = 20;
                           rule.times = 1;
                           d.AddFault(rule);
                       }),
              1);
    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(view.memos[ResultMemo::TestResult_Memo].size(), 8u);
    EXPECT_NE(view.fields[ResultField::RDT_Result_View], "Can Not Find RDT Log");
    // An error page that was never written (status 0) is the die's last read: "Can Not Find
    // RDT Log", red drive, the die's rows kept.
    RecordingView v;
    run.dies[7].blankPages = {SORTING_ERROR_PAGE_NO};
    drive = ResultDrive(sim::ControllerMode::RdtSort, &run);
    ScanInto(kSata);
    ASSERT_EQ(ShowSortingResult({kSata, true, dir.path()}, model, v), 1);
    EXPECT_EQ(v.fields[ResultField::RDT_Result_View], "Can Not Find RDT Log");
    EXPECT_EQ(v.drive, ShapeColour::Red);
    EXPECT_EQ(v.memos[ResultMemo::TestResult_Memo].size(), 9u);
}

TEST_F(RetrievalTest, EightKilobytePagesAndTwoLuns) {
    for (const ResultGeometry g : {ResultGeometry{4, 2, 1, 2, 8}, ResultGeometry{2, 2, 2, 2, 16}}) {
        SCOPED_TRACE(testing::Message() << int(g.luns) << " LUNs, " << g.pageKB << " KB");
        UseGeometry(g);
        RecordingView v;
        const sim::SimResultRun run = FixtureRun();
        drive = ResultDrive(sim::ControllerMode::RdtSort, &run);
        ScanInto(kSata);
        ASSERT_EQ(ShowSortingResult({kSata, true, dir.path()}, model, v), 1);
        EXPECT_EQ(v.memos[ResultMemo::TestResult_Memo].size(), run.dies.size() + 1);
        EXPECT_EQ(v.drive, ShapeColour::Green);
        if (g.luns == 2) {
            EXPECT_EQ(model.AllBBCount[8][1][1], 6u); // LUN 0 and LUN 1 of CH1 BK1
        }
    }
}

TEST_F(RetrievalTest, HostileSerialStaysInsideTheResultFolder) {
    sim::SimResultRun run = FixtureRun();
    const std::string raw = "../..\x80\xff/x/..";
    run.serial.assign(raw.begin(), raw.end());
    run.serial.resize(48, 'Z');
    run.serialNul = false;
    ASSERT_EQ(Retrieve(&run), 1);
    const fs::path root = fs::canonical(dir.path() / "Sorting_Log");
    std::size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
        if (!e.is_regular_file())
            continue;
        ++files;
        const fs::path p = fs::canonical(e.path());
        EXPECT_EQ(std::mismatch(root.begin(), root.end(), p.begin()).first, root.end()) << p;
        for (unsigned char c : p.filename().string())
            EXPECT_LT(c, 0x80) << p;
    }
    EXPECT_GT(files, 8u);
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator{}), 1);
    EXPECT_EQ(model.g_ResultSN.size(), 48u);
}

} // namespace

// A retrieval whose folder is not the drive's whole verdict (a die's verdict unread; the window
// closed part way) killed at each save of a file of the folder itself (reports, note, marker):
// no kill leaves a folder whose total report reads all Pass with neither file beside it.
TEST_F(RetrievalTest, AKillAtAnyReportNoteOrMarkerLeavesNoFolderThatReadsAllPass) {
    const auto readsAllPass = [](const fs::path& folder) {
        const fs::path total = folder / "VDRSLT0001_TotalResult.ms1";
        return fs::exists(total) && ReadAll(total).find("\nFail\t") == std::string::npos &&
               !fs::exists(folder / kDiesNotReadName) && !fs::exists(folder / kRetrievalStoppedName);
    };
    auto unread = FixtureRun();
    unread.dies[3].blankPages = {SORTING_DIE_INFO_PAGE_NO};
    const auto whole = FixtureRun();
    const struct {
        const char* name;
        const sim::SimResultRun* run;
        bool stop; // the window is closed at the fourth die's factory row
    } kCases[] = {{"a die unread", &unread, false}, {"the window closed", &whole, true}};
    const fs::path root = fs::absolute(dir.path()) / "Sorting_Log";
    const auto own = [root](const fs::path& target) { return target.parent_path().parent_path() == root; };
    const auto retrieve = [&](const sim::SimResultRun* run, bool stop) {
        view.onListRow = nullptr;
        if (stop)
            view.onListRow = [](ResultList list, std::size_t rows) {
                if (list == ResultList::Factory_View && rows == 4)
                    platform::RequestPortStop(kSata);
            };
        platform::PortThreadScope bound(kSata);
        Retrieve(run);
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        int saves = 0;
        platform::SetWholeFileStepHookForTest([&](platform::WholeFileStep s, const fs::path& target) {
            saves += s == platform::WholeFileStep::Written && own(target) ? 1 : 0;
        });
        retrieve(c.run, c.stop);
        platform::SetWholeFileStepHookForTest({});
        platform::ClearPortStop(kSata);
        EXPECT_FALSE(readsAllPass(Folder()));
        fs::remove_all(root);
        ASSERT_GE(saves, 5);
        for (int k = 1; k <= saves; ++k) {
            SCOPED_TRACE("killed at the folder's save " + std::to_string(k));
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                platform::SetProgramDir(dir.path());
                platform::SetWholeFileStepHookForTest(
                    [k, own, n = 0](platform::WholeFileStep s, const fs::path& target) mutable {
                        if (s == platform::WholeFileStep::Written && own(target) && ++n == k)
                            ::kill(::getpid(), SIGKILL);
                    });
                retrieve(c.run, c.stop);
                ::_exit(0);
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
            for (const auto& e : fs::directory_iterator(root))
                EXPECT_FALSE(readsAllPass(e.path())) << e.path();
            fs::remove_all(root);
        }
    }
}
