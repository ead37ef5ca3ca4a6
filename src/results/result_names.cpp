/*
 * Builds the file names a result folder holds and the content of its ECC tables. Each name that
 * carries the drive serial passes it through SerialNameComponent first, and then appends its fixed
 * suffix. Die names take bank, LUN and channel from a ReportDie. Raw-dump names are chosen by
 * RawDump kind, and RawDumpBytes gives the matching size for the kinds written at a fixed length.
 */
#include "results/result_names.h"

#include "results/result_folder.h"
#include "tableformat/result_page_layout.h"
#include "zavuv/str_printf.h"

#include <algorithm>

std::string TotalResultName(std::string_view serial) {
    return SerialNameComponent(serial) + "_TotalResult.ms1";
}

std::string RdtBadResultName(std::string_view serial) {
    return SerialNameComponent(serial) + "_RDTBad_Result.ms1";
}

std::string TotalBadInfoName(std::string_view serial) {
    return SerialNameComponent(serial) + "_TotalBadInfo.ms1";
}

std::string AllBBName(const ReportDie& d) {
    // %01d is only a minimum width, so a two-digit value prints in full: bank 12, LUN 1, channel 3
    // give AllBB_BK12(L1)CH3.ms0.
    return StrPrintf("AllBB_BK%01d(L%d)CH%01d.ms0", d.uiBk, d.lun, d.uiCh);
}

std::string FactoryListName(std::string_view serial, const ReportDie& d) {
    // The serial part comes first and the die part is appended: a component "S" with bank 1, LUN 0
    // and channel 2 gives S_F_Bk1(0)Ch2.ms0.
    return SerialNameComponent(serial) + StrPrintf("_F_Bk%01d(%01d)Ch%01d.ms0", d.uiBk, d.lun, d.uiCh);
}

std::string SortingLogName(std::string_view serial, uint8_t uiBk, uint8_t lun, uint8_t uiCh) {
    return SerialNameComponent(serial) + StrPrintf("_S_BK%01d(%01d)CH%01d.ms1", uiBk, lun, uiCh);
}

std::string EccInfoName(const ReportDie& d) {
    return StrPrintf("ECCInfo_CH%01d_BK%01d(L%d).raw", d.uiCh, d.uiBk, d.lun);
}

std::vector<uint8_t> EccInfoTable(std::span<const uint8_t> eccPage, uint32_t totalBlocks) {
    // A page that ends at or before the offset has no table, so the result is empty rather than a
    // negative length.
    if (eccPage.size() <= kSortEccBlockOffset)
        return {};
    // The count is the smaller of the block count and the bytes left after the offset: a 512-byte
    // page with the table at 16 and 1000 blocks yields 496 entries.
    const std::size_t n = std::min<std::size_t>(totalBlocks, eccPage.size() - kSortEccBlockOffset);
    const auto first = eccPage.begin() + static_cast<std::ptrdiff_t>(kSortEccBlockOffset);
    return {first, first + static_cast<std::ptrdiff_t>(n)};
}

std::string RawDumpName(RawDump kind, uint8_t ch, uint8_t bk, uint8_t lun, int page) {
    switch (kind) {
    case RawDump::AllBadBlock:
        // %02x prints each value as two lower-case hex digits, so channel 10 appears as 0a.
        return StrPrintf("Sorting_CH%02x_BK%02x_Lun%02x_AllBadBlock.raw", ch, bk, lun);
    case RawDump::MarkPage:
        return StrPrintf("Sorting_CH%02x_BK%02x_MarkPage.raw", ch, bk);
    case RawDump::EndPage:
        return StrPrintf("Sorting_CH%02x_BK%02x_EndPage.raw", ch, bk);
    case RawDump::WholeInfo:
        return StrPrintf("Sorting_CH%02x_BK%02x_WholeInfo_Page.raw", ch, bk);
    case RawDump::DieInfo:
        return StrPrintf("Sorting_CH%02x_BK%02x_DieInfo_Page%d.raw", ch, bk, page);
    case RawDump::ClearDieInfo:
        return StrPrintf("Sorting_CH%02x_BK%02x_Clear_DieInfo_Page.raw", ch, bk);
    case RawDump::FactoryPage:
        return StrPrintf("Sorting_CH%02x_BK%02x_FactoryBB_Page%d.raw", ch, bk, page);
    case RawDump::AllFactory:
        return StrPrintf("Sorting_CH%02x_BK%02x_ALLFactoryBB.raw", ch, bk);
    case RawDump::EccInfoPage:
        return StrPrintf("Sorting_CH%02x_BK%02x_ECCInfo_Page%d.raw", ch, bk, page);
    case RawDump::ErrorPage:
        return StrPrintf("Sorting_CH%02x_BK%02x_Error_Page%d.raw", ch, bk, page);
    case RawDump::AllError:
        return StrPrintf("Sorting_CH%02x_BK%02x_LUN%02x_ALLERROR_PAGE.raw", ch, bk, lun);
    case RawDump::ClearError:
        return StrPrintf("Sorting_CH%02x_BK%02x_LUN%02x_Clear_ERROR_PAGE.raw", ch, bk, lun);
    }
    // Reached only for a value outside the listed kinds; the caller then gets an empty name.
    return {};
}

std::size_t RawDumpBytes(RawDump kind, std::size_t pageBytes) {
    switch (kind) {
    case RawDump::AllBadBlock:
    case RawDump::DieInfo:
    case RawDump::FactoryPage:
    case RawDump::ErrorPage:
        // These kinds dump exactly one page, so their size is the page size the caller passes in.
        return pageBytes;
    case RawDump::MarkPage:
        return kMarkDumpBytes;
    case RawDump::EndPage:
        return kEndDumpBytes;
    case RawDump::WholeInfo:
        return kWholeInfoDumpBytes;
    case RawDump::EccInfoPage:
        return kSortEccDumpBytes;
    // ClearDieInfo, AllFactory, AllError and ClearError land here, and 0 tells the caller that no
    // fixed size applies.
    default:
        return 0;
    }
}
