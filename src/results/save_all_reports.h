#pragma once
// The report texts and raw dump names the save-all routines write into a drive's result
// folder (the MP worker's automatic save and the "Save All Disk Result" button). Same folder
// and file names as the result window's reports, their own wording and columns.
#include "results/result_walks.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

struct SaveAllGeometry {
    int channels = 0;
    int banks = 0; // chip banks (ucCENum); the reports show banks x diePerCe
    int diePerCe = 1;
    int planes = 2;
    uint32_t icBlock = 0; // wICBlock, the blocks of all dies of one chip enable
    uint8_t flashKind = 0;
};

// The die named by its UI values.
struct SaveAllDie {
    uint8_t uiCh = 0, uiBk = 0, lun = 0;
};

// The counters a die collects: factory bad planes, total bad, bad planes per error type 0..10.
struct SaveAllCounters {
    int factoryBad = 0;
    int totalBad = 0;
    std::array<int, 11> byType{};
};

// "%s_TotalResult.ms1".
std::string SaveAllTotalResultHeader(const SaveAllGeometry& g);
std::string SaveAllTotalResultRow(const SaveAllDie& d, const SaveAllCounters& c, uint8_t bResult);

// "%s_RDTBad_Result.ms1"; thermal is taken as the record gives it (byte 9).
std::string SaveAllRdtBadHeader();
std::string SaveAllRdtBadLine(const RDT_error_record& r, bool slc);

// "%s_TotalBadInfo.ms1" and "TproTime.ms1" (the button's timing row is TproTimeRow).
std::string SaveAllTotalBadInfoHeader();
std::string SaveAllTotalBadInfoRow(const SaveAllDie& d, const SortingDieInfoRecord& r);
std::string SaveAllTproTimeHeader();
std::string SaveAllTproTimeRow(const SaveAllDie& d, const SortingDieInfoRecord& r);

// "AllBB_BK%01d(L%d)CH%01d.ms0" (factory false) and "%s_F_Bk%01d(%01d)Ch%01d.ms0" (true):
// one line per unit whose mask is 1..15 and names a plane of the unit.
std::string SaveAllBadUnitList(const SaveAllGeometry& g, const SaveAllDie& d, std::span<const BBTableEntry> units,
                               bool factory);

// "%s_S_BK%01d(%01d)CH%01d.ms1" of a completed die.
struct SaveAllLogInput {
    SaveAllGeometry g;
    SaveAllDie die;
    const RdtWholeInfo* whole = nullptr;
    SortingDieInfoRecord record{};
    uint8_t bResult = 0; // whole-info bResult of the die's ucTagDie
    SaveAllCounters counters;
    std::span<const RDT_error_record> errors;
    std::span<const uint8_t> slc; // per record
    bool buttonForm = false;      // the button's wording of the RDT error header
};
std::string SaveAllSortingLog(const SaveAllLogInput& in);

// The raw dumps of Raw_Data; ch and bk are the physical channel and the die slot.
enum class SaveAllDump : uint8_t {
    WholeInfo,
    AllBadBlock,
    MarkPage,
    DieInfo,
    ClearDieInfo,
    FactoryPage,
    AllFactory,
    RdtPage,
    AllRdt,
    EccInfo
};
std::string SaveAllDumpName(const std::string& rawDataDir, SaveAllDump kind, uint8_t ch, uint8_t bk, int page = 0);
