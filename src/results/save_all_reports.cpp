/*
 * Builds the text of the save-all reports and the raw dump file names. Each report has a header
 * function and a row or line function, so a caller writes the header once and appends one row per
 * die. Every line ends in CR LF. The geometry shows banks times diePerCe and the blocks of one
 * die. Error records are printed the same way in the RDT Bad report and the sorting log, with
 * different spacing, and a per-record SLC flag picks the cell-type suffix.
 */
#include "results/save_all_reports.h"

#include "results/result_reports.h"
#include "zavuv/str_printf.h"

namespace {

// The blocks per die: wICBlock over the dies of a chip enable.
int DieBlocks(const SaveAllGeometry& g) {
    // Integer division: icBlock 4096 with diePerCe 2 gives 2048 blocks per die. A diePerCe of zero
    // or below gives 0 instead of dividing by zero.
    return g.diePerCe > 0 ? static_cast<int>(g.icBlock / static_cast<uint32_t>(g.diePerCe)) : 0;
}

// The plane text, empty for a mask that names no plane.
const char* PlaneText(const RDT_error_record& r) {
    // A mask outside 1..15 prints as an empty %5s field, which leaves five spaces in the column.
    return r.planeMask >= 1 && r.planeMask <= 15 ? r.planeText : "";
}

std::string GeometryLines(const SaveAllGeometry& g) {
    // The bank total counts every die: 4 chip banks with 2 dies per chip enable prints "TOTAL BK:
    // 8".
    std::string s = StrPrintf("TOTAL CH: %d, TOTAL BK: %d,", g.channels, g.banks * g.diePerCe);
    s += StrPrintf(" %d LUN, TOTAL BLK: %d\r\n", g.diePerCe, DieBlocks(g));
    return s;
}

} // namespace

std::string SaveAllTotalResultHeader(const SaveAllGeometry& g) {
    std::string s = kLegend;
    s += std::string(74, '=') + "\r\n\r";
    s += StrPrintf("Total CH:%2d, Total BK:%2d, %d LUN, TOTAL BLK: %d\r\n", g.channels, g.banks * g.diePerCe,
                   g.diePerCe, DieBlocks(g));
    s += std::string(74, '=') + "\r\n\r\n";
    s +=
        "Result\tCH\tBK\tFactory Bad\t  Total Bad  \tECC(TH)\t  ECC\tPgm\tErase\tEmpty\tNot Empty\tNDATA PATH\tPROGRAM "
        "DMA TIMEOUT\tREAD NAND TIMEOUT\tREAD DMA DATA TIMEOUT\tProgram\tError Code\t\r\n";
    // This rule is the same 217-dash width that each row closes with, so the table's ruling stays
    // even.
    s += std::string(217, '-') + "\r\n";
    return s;
}

std::string SaveAllTotalResultRow(const SaveAllDie& d, const SaveAllCounters& c, uint8_t bResult) {
    const auto& t = c.byType;
    // A pass shows "[]" in the Error Code column. Any nonzero verdict shows the text
    // ResultErrorText gives for it.
    const std::string code = bResult != 0 ? ResultErrorText(bResult) : "[]";
    // After totalBad come eleven %3d columns, filled in order by byType[0]..[10]. The column
    // headers above must keep that same order.
    std::string s =
        StrPrintf("%4s\t%d\t%d(%d)\t%6d\t\t\t %3d\t  %3d\t%3d %3d  %3d\t  %3d\t%3d \t %3d\t\t\t %3d\t\t\t   "
                  "%3d\t\t\t%3d \t\t%3d \t\t   %5s\t\r\n",
                  bResult != 0 ? "Fail" : "Pass", d.uiCh, d.uiBk, d.lun, c.factoryBad, c.totalBad, t[0], t[1], t[2],
                  t[3], t[4], t[5], t[6], t[7], t[8], t[9], t[10], code.c_str());
    s += std::string(217, '-') + "\r\n";
    return s;
}

std::string SaveAllRdtBadHeader() {
    return "====RDT Bad====\r\nBank( L/ P), Channel, LUN, BlockUnit, Plane, Error type, Page,\t  time, Action, ECC "
           "Information,  ErrLoop , ReadLoop , thermal\r\n";
}

// The bank is printed twice: ChipBank first, then the die's bank in parentheses.
std::string SaveAllRdtBadLine(const RDT_error_record& r, bool slc) {
    std::string s = StrPrintf("\t %1d(%1d),\t\t   %3d,%4d,    0x%04X, %5s,    %7d,%5X,  %s,   %4d,%8d ,%4d", r.ChipBank,
                              r.bank, r.channel, r.die, r.unit, PlaneText(r), r.errorType, r.page, r.timeText, r.action,
                              r.eccInfo, r.errorLoop);
    // Only the suffix depends on slc, so SLC and TLC records keep the same column positions.
    s += StrPrintf(slc ? "(SLC), %4d, %4d\r\n" : "(TLC), %4d, %4d\r\n", r.readLoop, r.thermal);
    return s;
}

std::string SaveAllTotalBadInfoHeader() {
    return "Bk, Ch , LUN\tTotal\t Erase\tPro   ECC\tFac   P0\tP1\t  P2\tP3\r\n";
}

std::string SaveAllTotalBadInfoRow(const SaveAllDie& d, const SortingDieInfoRecord& r) {
    return StrPrintf("\t%1d\t%3d\t%4d\t\t%4d\t\t%4d\t%4d\t%4d\t%4d\t%4d\t%4d\t%4d\t%4d\r\n", d.uiBk, d.uiCh, d.lun,
                     r.BadBlockCount, r.EraseFailNum, r.ProgramFailNum, r.EccFailNum, r.FactoryBadNum, r.Plane0BBs,
                     r.Plane1BBs, r.Plane2BBs, r.Plane3BBs);
}

std::string SaveAllTproTimeHeader() {
    return TproTimeHeader();
}

std::string SaveAllTproTimeRow(const SaveAllDie& d, const SortingDieInfoRecord& r) {
    return StrPrintf("%1d\t  %1d(%1d)\t\t\t   %4d\t\t%4d\t\t  %4d\t\t%4d\t  %4d\t   %4d\t\r\n", d.uiCh, d.uiBk, d.lun,
                     r.Prog_SLC, r.Prog, r.Erase_SLC, r.Erase, r.Read_SLC, r.Read);
}

std::string SaveAllBadUnitList(const SaveAllGeometry& g, const SaveAllDie& d, std::span<const BBTableEntry> units,
                               bool factory) {
    // The geometry lines and title are written even when units is empty, so an empty span yields a
    // header-only list.
    std::string s = GeometryLines(g);
    s += factory ? "====================Factory Bad====================\r\n"
                 : "====================All Bad====================\r\n";
    // Only the UI channel, bank and LUN are known here; the last two ReportDie fields are zero.
    const ReportDie rd{d.uiCh, d.uiBk, d.lun, 0, 0};
    // Units with mask 0 or above 15 are skipped. UnitBlocks expands each unit's mask over the
    // given plane count.
    for (const auto& u : units)
        if (u.mask >= 1 && u.mask <= 15)
            s += BadUnitLine(rd, u.unit, UnitBlocks(u.unit, u.mask, g.planes));
    return s;
}

std::string SaveAllSortingLog(const SaveAllLogInput& in) {
    const RdtWholeInfo& w = *in.whole;
    const SortingDieInfoRecord& r = in.record;
    std::string s;
    s += StrPrintf("Factory Bad Blocks: %d\r\n", in.counters.factoryBad);
    s += Dashes();
    s += "Sorting FIRMWARE VERVION : " + w.fwVersion + "\r\n";
    s += RdtThresholdLines(w);
    s += StrPrintf("MaxSfrSucIndex = %d\r\n", w.maxSRIndex);
    s += StrPrintf("TSAD = 0x%x\r\n", w.tsad);
    s += StrPrintf("Open Card Temp = %d\r\n", w.openCardTemp);
    s += StrPrintf("Last Loop Fail  = %d\r\n", w.lastLoopFail);
    s += Dashes();
    s += "TOTOAL TIME: " + RunTimeText(w.runTicks) + "\r\n";
    s += Dashes();
    s += ErrorTypeAndActionLines(w.errBitTh);
    s += Dashes();
    s += kLegend;
    s += Dashes();
    s += RdtSettingLines(w, in.g.flashKind);
    s += Dashes();
    // Each set bit of bResult adds its line, in table order. For example, 0x03 prints P05 and then
    // P07, and 0xC0 prints "Not Finish" before "Dram fail".
    static constexpr struct {
        uint8_t bit;
        const char* line;
    } kLines[] = {{0x02, "Sorting Result: [P05] BadBlock over spec\r\n"},
                  {0x01, "Sorting Result: [P07] ECC fail Occur\r\n"},
                  {0x04, "Sorting Result: [P22] Program Over Spec\r\n"},
                  {0x08, "Sorting Result: [P23] Erase Over Spec\r\n"},
                  {0x10, "Sorting Result: [P31] TProg time Over\r\n"},
                  {0x20, "Sorting Result: [] Data path fail\r\n"},
                  {0x80, "Sorting Result: [] Not Finish\r\n"},
                  {0x40, "Sorting Result: [33] Dram fail\r\n"}};
    for (const auto& l : kLines)
        if (in.bResult & l.bit)
            s += l.line;
    // Prints the first seven bytes of the record's flash ID as two-digit hex.
    s += StrPrintf("\tBank(P): %2d,  Channel: %1d, LUN: %1d,\tID: %02X %02X %02X %02X %02X %02X %02X\r\n", in.die.uiBk,
                   in.die.uiCh, in.die.lun, r.flashId[0], r.flashId[1], r.flashId[2], r.flashId[3], r.flashId[4],
                   r.flashId[5], r.flashId[6]);
    // The die's block count comes from the same icBlock/diePerCe division as the headers, so it is
    // 0 when diePerCe is not positive.
    s += DieBadBlockLines(r, DieBlocks(in.g));
    s += "================RDT Bad==================\r\n";
    // The two forms differ only by the space after "Page,".
    s += in.buttonForm ? "Bank( L/ P), Channel, LUN, BlockUnit, Plane, Error type, Page, \t  time, Action, ECC "
                         "Information,  ErrLoop, ReadLoop , thermal\r\n"
                       : "Bank( L/ P), Channel, LUN, BlockUnit, Plane, Error type, Page,\t  time, Action, ECC "
                         "Information,  ErrLoop, ReadLoop , thermal\r\n";
    for (std::size_t i = 0; i < in.errors.size(); ++i) {
        const RDT_error_record& e = in.errors[i];
        s += StrPrintf("\t%1d(%1d),\t\t  %3d,%4d,\t  0x%04X, %5s,\t  %7d,%5X,\t%s,   %4d,%8d ,    %4d", e.ChipBank,
                       e.bank, e.channel, e.die, e.unit, PlaneText(e), e.errorType, e.page, e.timeText, e.action,
                       e.eccInfo, e.errorLoop);
        // The slc span may be shorter than the error list. A record without an entry, or with a
        // zero entry, prints as TLC.
        const bool slc = i < in.slc.size() && in.slc[i] != 0;
        s += StrPrintf(slc ? "(SLC), %4d, %4d\r\n" : "(TLC), %4d, %4d\r\n", e.readLoop, e.thermal);
    }
    return s;
}

// dir is joined without a separator, so the caller passes it with a trailing separator or empty.
// Channel and bank are lowercase hex: ch 0x1a and bk 3 give "Sorting_CH1a_BK03".
std::string SaveAllDumpName(const std::string& dir, SaveAllDump kind, uint8_t ch, uint8_t bk, int page) {
    const std::string base = dir + StrPrintf("Sorting_CH%02x_BK%02x", ch, bk);
    switch (kind) {
    case SaveAllDump::WholeInfo:
        return base + "_WholeInfo_Page.raw";
    case SaveAllDump::AllBadBlock:
        return base + "_AllBadBlock.raw";
    case SaveAllDump::MarkPage:
        return base + "_MarkPage.raw";
    case SaveAllDump::DieInfo:
        return base + "Dieinfo.raw";
    case SaveAllDump::ClearDieInfo:
        return base + "_Clear_DieInfo_Page.raw";
    case SaveAllDump::FactoryPage:
        // The page index is decimal, for example "_FactoryBB_Page2.raw".
        return base + StrPrintf("_FactoryBB_Page%d.raw", page);
    case SaveAllDump::AllFactory:
        return base + "_ALLFactoryBB.raw";
    case SaveAllDump::RdtPage:
        return base + StrPrintf("_RDTBB_Page%d.raw", page);
    case SaveAllDump::AllRdt:
        return base + "_ALLRDTBB.raw";
    case SaveAllDump::EccInfo:
        return base + "_ECCinfo.raw";
    }
    // Reached only for a value outside the listed kinds; such a kind gets the bare base name.
    return base;
}
