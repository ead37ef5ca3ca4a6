#pragma once
// The text reports of a drive's result folder, each built in memory exactly as it is written
// ("\r\n" and "\n" as each line gives them; '.' is the decimal point in any locale).
#include "results/drive_check.h"
#include "results/result_walks.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

struct ReportGeometry {
    int channels = 0, ces = 0, diePerCe = 1, planes = 2;
    uint32_t totalBlocks = 0; // wRDTTotalBlock
    uint16_t extendBlocks = 0;
    uint8_t flashKind = 0;
};

// Where a die is shown and named.
struct ReportDie {
    uint8_t uiCh = 0, uiBk = 0, lun = 0;
    uint8_t slotCh = 0, slotBank = 0; // result slot
};

// "%s_TotalResult.ms1": the legend and geometry, then one row per die.
std::string TotalResultHeader(const ReportGeometry& g);
// bResult empty: a slot without a verdict ("Null").
std::string TotalResultRow(const ReportDie& d, int factoryBad, int badBlockCount,
                           const std::array<int, 11>& badPlanesByType, std::optional<uint8_t> bResult);
// The concatenated error pieces of a die's verdict bits (P07, P05, P22, P23, P31, data path,
// not finished, DRAM).
std::string ResultErrorText(uint8_t bResult);

// "%s_RDTBad_Result.ms1" header and one line per decoded record.
std::string RdtBadHeader();
std::string RdtBadLine(const RDT_error_record& r, bool slc);
// "%s_TotalBadInfo.ms1" and "TproTime.ms1".
std::string TotalBadInfoHeader();
std::string TotalBadInfoRow(const ReportDie& d, const SortingDieInfoRecord& r);
std::string TproTimeHeader();
std::string TproTimeRow(const ReportDie& d, const SortingDieInfoRecord& r);

// "CapacitySetting.ms1" from the settings.
std::string CapacitySetting();

// "Sorting_AllBB.ms1": one code per bad-block entry, then one for the result block.
struct AllBBDie {
    ReportDie die;
    std::vector<BBTableEntry> entries;
    uint16_t resultBlock = 0;
};
std::string SortingAllBB(std::span<const AllBBDie> dies, int planes);

// One bad unit's line: "Bank:%d Ch:%d LUN:%d\tunit:0x%04x  block:0x%04x[,0x%04x...]\r\n".
std::string BadUnitLine(const ReportDie& d, uint16_t unit, const std::vector<uint32_t>& blocks);

// "AllBB_BK%01d(L%d)CH%01d.ms0" (factory false) and "%s_F_Bk%01d(%01d)Ch%01d.ms0" (true).
std::string BadUnitList(const ReportGeometry& g, const ReportDie& d, std::span<const BBTableEntry> units, bool factory);

// The die's sorting log ("%s_S_BK%01d(%01d)CH%01d.ms1").
struct SortingLogInput {
    ReportGeometry g;
    ReportDie die;
    int factoryBadPlanes = 0;
    const RdtWholeInfo* whole = nullptr;
    SortingDieInfoRecord record{};
    uint8_t bResult = 0;
    const EccTable* ecc = nullptr; // null: no ECC lines
    std::span<const RDT_error_record> errors;
    std::span<const uint8_t> slc; // per record: the failing operation was in SLC mode
};
std::string SortingLog(const SortingLogInput& in);

// Pieces both sorting logs print alike: the error-code legend, a dashed rule, the firmware's
// run settings, and the error-type and action codes.
extern const char* const kLegend;
std::string Dashes();
int Byte16(const std::array<char, 16>& t, std::size_t i); // byte i as unsigned
std::string RdtSettingLines(const RdtWholeInfo& w, int flashKind);
std::string ErrorTypeAndActionLines(int errBitTh);
// The firmware's bad-block and read-error thresholds and its SFR values.
std::string RdtThresholdLines(const RdtWholeInfo& w);
// A die's bad blocks: their share of dieBlocks, the fail counts and the count per plane.
std::string DieBadBlockLines(const SortingDieInfoRecord& r, double dieBlocks);
// The run time of the firmware's ticks (400 a second) as hh:mm:ss.
std::string RunTimeText(uint32_t ticks);
// The four drive reports of a result folder as built in memory (header, then the rows of the
// dies read). A die's rows are held in one of these until the die ends, then appended.
struct DriveReportTexts {
    std::string totalResult, rdtBad, totalBadInfo, tproTime;
    DriveReportTexts& operator+=(const DriveReportTexts& rows);
    // Each report's file name in the result folder (with the drive's serial) and its text.
    std::array<std::pair<std::string, const std::string*>, 4> Files(const std::string& serial) const;
};
// Why a retrieval stopped before its end.
enum class RetrievalStopCause : uint8_t {
    WindowClosed,
    DriveLost,  // the check after a refused read found the drive stopped answering or reset
    RunStopped, // the port's stop (STOP, the watchdog, the program's close) ended the run it served
    ScanFailed, // the save-all's result-block scan failed: where the dies' results lie is not known
};
// Where a retrieval (or a save-all) was stopped: before its result folder, in the bad-block
// tables (tables read so far) or in the die pages (the last die read to its end, the die it
// stopped at, "CH%d BK%d LUN%d" or "none").
struct StoppedRetrieval {
    RetrievalStopCause cause = RetrievalStopCause::WindowClosed;
    // With DriveLost: what the check found, and for a reset drive what it saw (DriveResetWhy).
    DriveState drive = DriveState::StoppedAnswering;
    std::string resetWhy;
    // The save-all's marker: its own first words, no bad-block pass, always in the die pages.
    bool saveAll = false;
    bool folderMade = true;
    bool inDiePages = false;
    int tablesRead = 0;
    std::string lastDie = "none", stoppedAt = "none";
    int diesRead = 0, dies = 0;
    // The drive's last read: its result block and physical page, which was refused.
    uint16_t unansweredBlock = 0, unansweredPage = 0;
};
// A stop for a lost drive: what the reader's check saw of it (state, a reset's why, the refused read).
void NoteLostDrive(StoppedRetrieval& r, const ResultReadWatch& watch);
// The text of the marker a stopped retrieval leaves in its result folder.
std::string RetrievalStoppedText(const StoppedRetrieval& s);
// The one message a retrieval or a save-all shows when its drive stopped answering or reset,
// or when the run a save-all served was stopped (port 0-based).
std::string DriveStoppedMessage(const StoppedRetrieval& s, int port);
