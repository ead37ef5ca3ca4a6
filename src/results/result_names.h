#pragma once
// The file names of a result folder: the per-drive reports, the per-die lists and logs, the
// ECC tables and the raw page dumps. A serial goes into a name only through
// SerialNameComponent, so a drive's text never leaves the folder it is written to.
#include "results/result_reports.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// "%s_TotalResult.ms1", "%s_RDTBad_Result.ms1", "%s_TotalBadInfo.ms1" of the serial.
std::string TotalResultName(std::string_view serial);
std::string RdtBadResultName(std::string_view serial);
std::string TotalBadInfoName(std::string_view serial);
// "AllBB_BK%01d(L%d)CH%01d.ms0"; "%s_F_Bk%01d(%01d)Ch%01d.ms0"; "%s_S_BK%01d(%01d)CH%01d.ms1".
std::string AllBBName(const ReportDie& d);
std::string FactoryListName(std::string_view serial, const ReportDie& d);
std::string SortingLogName(std::string_view serial, uint8_t uiBk, uint8_t lun, uint8_t uiCh);
// The marker a retrieval that was stopped before its end leaves in the result folder.
inline constexpr const char* kRetrievalStoppedName = "Retrieval_Stopped.txt";
// "ECCInfo_CH%01d_BK%01d(L%d).raw" and its content: bytes 16 onward of the die's ECC page,
// one per block, wRDTTotalBlock of them (never past the page).
std::string EccInfoName(const ReportDie& d);
std::vector<uint8_t> EccInfoTable(std::span<const uint8_t> eccPage, uint32_t totalBlocks);

// The raw dumps of Raw_Data. CH and BK are the result slot, or the die's UI position for the
// three kinds that say so; `page` is the physical page or the page of the run from 0.
enum class RawDump : uint8_t {
    AllBadBlock,  // UI position and LUN; one page
    MarkPage,     // 5208 bytes
    EndPage,      // 1536 bytes
    WholeInfo,    // 8192 bytes
    DieInfo,      // physical page; one page
    ClearDieInfo, // the records before the end mark, 48 bytes each
    FactoryPage,  // page of the run; one page
    AllFactory,   // the factory run
    EccInfoPage,  // physical page; 512 bytes
    ErrorPage,    // page of the run; one page
    AllError,     // UI position and LUN; the error run
    ClearError,   // UI position and LUN; the raw records before the end mark, zero-padded
};
std::string RawDumpName(RawDump kind, uint8_t ch, uint8_t bk, uint8_t lun = 0, int page = 0);
// The bytes a fixed-size dump holds (0 for the kinds sized by what was read).
std::size_t RawDumpBytes(RawDump kind, std::size_t pageBytes);
