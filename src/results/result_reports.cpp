/*
 * Builds the text reports of a drive's result folder as strings; the caller writes them as given.
 * Header functions and per-die row functions are called separately, so the caller writes a header
 * once and then appends one row per die. SortingLog assembles one die's log from smaller builders:
 * RdtThresholdLines, RunTimeText, ErrorTypeAndActionLines, kLegend, RdtSettingLines and
 * DieBadBlockLines. DriveReportTexts gathers the four drive reports, and Files pairs each with its
 * file name. The only global state read is AP_INIState and AP_FlashSet, in CapacitySetting.
 */
#include "results/result_reports.h"

#include "records/ap_flash.h"
#include "records/records.h"
#include "results/result_names.h"
#include "zavuv/str_printf.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>

// Shared by TotalResultHeader and SortingLog. It lists four codes, while ResultErrorText and
// SortingLog can also print P31 and other pieces.
const char* const kLegend = "====Error Code====\r\nP05 : BadBlock over spec\r\nP07 : ECC fail Occur\r\n"
                            "P22 : Program Over Spec\r\nP23 : Erase Over Spec\r\n";

// A 55-dash rule ended by CRLF, used between the sections of the sorting log and of the setting
// and error-code blocks.
std::string Dashes() {
    return std::string(55, '-') + "\r\n";
}

// The cast through unsigned char makes a byte above 0x7F come out as 128-255 rather than negative.
// There is no bounds check, so i must be below 16.
int Byte16(const std::array<char, 16>& t, std::size_t i) {
    return static_cast<unsigned char>(t[i]);
}

namespace {

// Reads blocks[0] without a check, so blocks must not be empty; BadUnitLine and BadUnitList guard
// for this. For example, unit 0x12 with blocks {0x24, 0x25} gives "...unit:0x0012
// block:0x0024,0x0025\r\n".
std::string UnitLine(const ReportDie& d, uint16_t unit, const std::vector<uint32_t>& blocks) {
    std::string s;
    s += StrPrintf("Bank:%d Ch:%d LUN:%d\tunit:0x%04x  block:0x%04x", d.uiBk, d.uiCh, d.lun, unit, blocks[0]);
    for (std::size_t i = 1; i < blocks.size(); ++i)
        s += StrPrintf(",0x%04x", blocks[i]);
    s += "\r\n";
    return s;
}

} // namespace

// The 217-dash rule under the column titles has the same width as the rule TotalResultRow puts
// under each row.
std::string TotalResultHeader(const ReportGeometry& g) {
    std::string s = kLegend;
    s += std::string(74, '=') + "\r\n\r";
    s += StrPrintf("Total CH:%2d, Total BK:%2d, %d LUN, Total BLKs(+Extend):%5d, ExtendBLKs:%3d\r\n", g.channels, g.ces,
                   g.diePerCe, static_cast<int>(g.totalBlocks), g.extendBlocks);
    s += std::string(74, '=') + "\r\n\r\n";
    s +=
        "Result\tCH\tBK\tFactory Bad\t  Total Bad  \tECC(TH)\t  ECC\tPgm\tErase\tEmpty\tNot Empty\tNDATA PATH\tPROGRAM "
        "DMA TIMEOUT\tREAD NAND TIMEOUT\tREAD DMA DATA TIMEOUT\tProgram\tError Code\t\r\n";
    s += std::string(217, '-') + "\r\n";
    return s;
}

// Pieces are appended in table order, not bit order: 0x80 "Not Finish" comes before 0x40 "Dram
// fail". For example, r = 0x05 gives "[P07][P22]", and r = 0 gives an empty string.
std::string ResultErrorText(uint8_t r) {
    static constexpr struct {
        uint8_t bit;
        const char* text;
    } kPieces[] = {{0x01, "[P07]"}, {0x02, "[P05]"},        {0x04, "[P22]"},      {0x08, "[P23]"},
                   {0x10, "[P31]"}, {0x20, "DataPathFail"}, {0x80, "Not Finish"}, {0x40, "Dram fail"}};
    std::string s;
    for (const auto& p : kPieces)
        if (r & p.bit)
            s += p.text;
    return s;
}

std::string TotalResultRow(const ReportDie& d, int factoryBad, int badBlockCount, const std::array<int, 11>& t,
                           std::optional<uint8_t> bResult) {
    // An empty optional prints "Null", a nonzero verdict prints "Fail" and zero prints "Pass".
    // Both "Null" and "Pass" get the "[]" error text; only "Fail" is decoded.
    const char* word = !bResult ? "Null" : *bResult != 0 ? "Fail" : "Pass";
    const std::string text = bResult && *bResult != 0 ? ResultErrorText(*bResult) : "[]";
    std::string s;
    // The eleven entries t[0]..t[10] fill the columns from ECC(TH) through Program, in header
    // order. The error text is right-aligned in five characters.
    s += StrPrintf("%4s\t%d\t%d(%d)\t%6d\t\t     %3d\t  %3d   %3d\t%3d\t %3d\t  %3d   %3d\t\t %3d\t\t     %3d\t\t\t   "
                   "%3d\t\t\t%3d\t\t\t%3d "
                   "\t\t   %5s\t\r\n",
                   word, d.uiCh, d.uiBk, d.lun, factoryBad, badBlockCount, t[0], t[1], t[2], t[3], t[4], t[5], t[6],
                   t[7], t[8], t[9], t[10], text.c_str());
    s += std::string(217, '-') + "\r\n";
    return s;
}

std::string RdtBadHeader() {
    return "====RDT Bad====\r\nBank( L/ P), Channel, LUN, BlockUnit, Plane, Error type, Page, \t  time, Action, ECC "
           "Information,  ErrLoop , ReadLoop , thermal\r\n";
}

// planeText and timeText are printed as strings. The slc flag only chooses the "(SLC)" or "(TLC)"
// tag before the read-loop and thermal columns.
std::string RdtBadLine(const RDT_error_record& r, bool slc) {
    std::string s;
    s += StrPrintf("   %1d(%1d),         %3d,%4d,    0x%04X, %5s,    %7d,%5X,  %s,   %4d,%8d ,%4d", r.ChipBank, r.bank,
                   r.channel, r.die, r.unit, r.planeText, r.errorType, r.page, r.timeText, r.action, r.eccInfo,
                   r.errorLoop);
    s += StrPrintf(slc ? "(SLC), %4d, %4d\r\n" : "(TLC), %4d, %4d\r\n", r.readLoop, r.thermal);
    return s;
}

std::string TotalBadInfoHeader() {
    return "Bk, Ch , LUN    Total    Erase  Pro   ECC   Fac   P0    P1    P2    P3\r\n";
}

std::string TotalBadInfoRow(const ReportDie& d, const SortingDieInfoRecord& r) {
    std::string s;
    s += StrPrintf("    %1d\t%3d\t%4d\t\t%4d\t\t%4d\t%4d\t%4d\t%4d\t%4d\t%4d\t%4d\t%4d\r\n", d.uiBk, d.uiCh, d.lun,
                   r.BadBlockCount, r.EraseFailNum, r.ProgramFailNum, r.EccFailNum, r.FactoryBadNum, r.Plane0BBs,
                   r.Plane1BBs, r.Plane2BBs, r.Plane3BBs);
    return s;
}

std::string TproTimeHeader() {
    return "ch, bank(die)\t  tProg_SLC    tProg  tErase_SLC   tErase\ttRead_SLC\ttRead\r\n\n";
}

std::string TproTimeRow(const ReportDie& d, const SortingDieInfoRecord& r) {
    std::string s;
    s += StrPrintf("%1d\t  %1d(%1d)\t          %4d\t    %4d\t\t  %4d\t\t%4d\t  %4d\t   %4d\t\r\n", d.uiCh, d.uiBk,
                   d.lun, r.Prog_SLC, r.Prog, r.Erase_SLC, r.Erase, r.Read_SLC, r.Read);
    return s;
}

// In pure-SLC mode the page count is divided by 4 when ucCellType is 3 and by 3 otherwise, with
// integer truncation. For example, 1152 pages gives 288 or 384.
std::string CapacitySetting() {
    const AP_INIState_T& i = AP_INIState;
    int pages = AP_FlashSet.wPages;
    if (i.bEnPureSLC != 0)
        pages /= AP_FlashSet.ucCellType == 3 ? 4 : 3;
    const float capacity = i.fIDEMACapacity;
    char number[64] = {};
    // Fixed notation with six decimals uses '.' whatever the locale, so 1.5 becomes "1.500000".
    // Writing stops one byte short of the buffer end, so the zero-filled array stays terminated
    // for %s.
    std::to_chars(number, number + sizeof number - 1, static_cast<double>(capacity), std::chars_format::fixed, 6);
    std::string s = "[AP_INIState]\n";
    s += StrPrintf("wPagesNum=%d\n", pages);
    s += StrPrintf("fIDEMACapacity=%s\n", number); // '.' whatever the locale
    s += StrPrintf("bDieNumCount=%d\n", i.bDieNumCount);
    s += StrPrintf("bPageRaid=%d\n", i.bPageRaid);
    s += StrPrintf("bEnVirtualDieRaid=%d\n", i.bEnVirtualDieRaid);
    s += StrPrintf("bVDNUM=%d\n", i.bVDNUM);
    s += StrPrintf("blastBadRation=%d\n", i.blastBadRation);
    s += StrPrintf("wFW_BLKQnty=%d\n", static_cast<int>(i.wFW_BLKQnty));
    s += StrPrintf("wHSPDC_BLKQnty=%d\n", static_cast<int>(i.wHSPDC_BLKQnty));
    s += StrPrintf("bMergeBUNUM=%d\n", i.bMergeBUNUM);
    s += "[AP_FlashSet]\n";
    s += StrPrintf("wPageSize=%d\n", AP_FlashSet.wPageSize);
    s += StrPrintf("ucDiePerCE=%d\n", AP_FlashSet.ucDiePerCE);
    s += StrPrintf("ucPlanes=%d\n", AP_FlashSet.ucPlanes);
    s += StrPrintf("wBlocks=%d\n", AP_FlashSet.wBlocks);
    return s;
}

// Each code is a 32-bit word printed as eight hex digits. Bits 30-31 hold the slot channel (2
// bits), 24-29 the slot bank (6 bits), 16-23 a kind byte and 0-15 the unit. COUNT counts every
// line, including one result-block line per die.
std::string SortingAllBB(std::span<const AllBBDie> dies, int planes) {
    // Clamping to 1-4 keeps n*n at 16 or less, so the 4-bit field of the kind can hold n*n - mask
    // - 1.
    const int n = std::clamp(planes, 1, 4);
    std::string s;
    int count = 0;
    for (const auto& d : dies) {
        const uint32_t slot =
            static_cast<uint32_t>(d.die.slotCh & 3) << 30 | static_cast<uint32_t>(d.die.slotBank & 0x3F) << 24;
        for (const auto& e : d.entries) {
            // For example, with n = 2 and mask 1: 4 - 1 - 1 = 2, so the kind is 0x42. The & 15
            // keeps the value within 4 bits even if the subtraction goes negative.
            const uint32_t kind = 0x40u | (static_cast<uint32_t>(n * n - e.mask - 1) & 15u);
            s += StrPrintf("%08X\n", slot | kind << 16 | e.unit);
            ++count;
        }
        // The result block is split into plane = block % n and unit = block / n, with a single-bit
        // mask for that plane. For example, n = 2, block 0x0101, slot channel 1 and slot bank 2:
        // plane 1, mask 2, kind 0xE1, unit 0x80, printed as "42E10080".
        const uint32_t kind = 0xE0u | (static_cast<uint32_t>(n * n - (1 << (d.resultBlock % n)) - 1) & 15u);
        s += StrPrintf("%08X\n", slot | kind << 16 | static_cast<uint32_t>(d.resultBlock / n));
        ++count;
    }
    s += StrPrintf("\nCOUNT=%d\n", count);
    return s;
}

// An empty block list yields an empty string instead of a line, because UnitLine needs at least
// one block.
std::string BadUnitLine(const ReportDie& d, uint16_t unit, const std::vector<uint32_t>& blocks) {
    return blocks.empty() ? std::string() : UnitLine(d, unit, blocks);
}

// Prints the geometry line, then a title chosen by factory, then one UnitLine for each unit. Units
// for which UnitBlocks returns no block are left out.
std::string BadUnitList(const ReportGeometry& g, const ReportDie& d, std::span<const BBTableEntry> units,
                        bool factory) {
    std::string s;
    s += StrPrintf("TOTAL CH: %d, TOTAL BK: %d,", g.channels, g.ces);
    s += StrPrintf(" %d LUN, TOTAL BLK: %d, EXTEND BLK: %d\r\n", g.diePerCe, static_cast<int>(g.totalBlocks),
                   g.extendBlocks);
    s += factory ? "====================Factory Bad====================\r\n"
                 : "====================All Bad====================\r\n";
    for (const auto& u : units) {
        const auto blocks = UnitBlocks(u.unit, u.mask, g.planes);
        if (!blocks.empty())
            s += UnitLine(d, u.unit, blocks);
    }
    return s;
}

// The run settings of the burn-in firmware, as both sorting logs print them.
std::string RdtSettingLines(const RdtWholeInfo& w, int flashKind) {
    std::string s;
    s += "RDT Setting\r\n";
    // The DOZ line prints the first 10 bytes of dozVersion, and the GDP line the first 8 bytes of
    // gdpVersion.
    const auto& doz = w.dozVersion;
    const auto& gdp = w.gdpVersion;
    const std::string& v = w.fwVersion;
    // Indexes past the end of fwVersion give 0 instead of reading out of range, so a short version
    // string still fills the six RDT %c fields.
    const auto fw = [&](std::size_t i) { return i < v.size() ? static_cast<unsigned char>(v[i]) : 0; };
    s += StrPrintf("=== DOZ: %c%c%c%c%c%c%c%c%c%c ===\r\n", Byte16(doz, 0), Byte16(doz, 1), Byte16(doz, 2),
                   Byte16(doz, 3), Byte16(doz, 4), Byte16(doz, 5), Byte16(doz, 6), Byte16(doz, 7), Byte16(doz, 8),
                   Byte16(doz, 9));
    s += StrPrintf("= GDP: %c%c%c%c%c%c%c%c , RDT: %c %c%c_%c%c%c =\r\n", Byte16(gdp, 0), Byte16(gdp, 1),
                   Byte16(gdp, 2), Byte16(gdp, 3), Byte16(gdp, 4), Byte16(gdp, 5), Byte16(gdp, 6), Byte16(gdp, 7),
                   fw(0), fw(1), fw(2), fw(3), fw(4), fw(5));
    s += "=";
    for (std::size_t i = 0; i < 16; ++i)
        s += StrPrintf("%c", Byte16(w.thirdText, i));
    s += "=\r\n";
    s += w.nandTestLoop != 0 ? "En Srt NAND Test Loop : O\r\n" : "En Srt NAND Test Loop : X\r\n";
    s += StrPrintf("SLC Test Loop : = %d\r\n", w.slcLoops);
    // The non-SLC count is the total minus the SLC loops. For example, 10 total and 3 SLC prints
    // 7.
    s += StrPrintf("Non-SLC Test Loop : = %d\r\n", static_cast<int>(w.totalLoops - w.slcLoops));
    s += StrPrintf("SLC R-Loop/W : = %d\r\n", w.slcReadLoops);
    s += StrPrintf("Non-SLC R-Loop/W : = %d\r\n", w.nonSlcReadLoops);
    // A flashKind of 1 labels the threshold MLC; any other value labels it TLC/QLC.
    s += StrPrintf(flashKind == 1 ? "MLC LDPC Threshold = %d\r\n" : "TLC/QLC LDPC Threshold = %d\r\n", w.errBitTh);
    s += StrPrintf("SLC LDPC Threshold = %d\r\n", w.slcErrBitTh);
    s += StrPrintf("OpenCard thermal = %d'C,TSAD = %d\r\n", w.openCardTemp, w.tsad);
    s += StrPrintf("Fast Sort = %d\r\n", w.fastSort);
    s += StrPrintf("Erase All = %d\r\n", w.eraseAll);
    s += StrPrintf("Scan FactoryBad = %d\r\n", w.scanFactoryBad);
    s += StrPrintf("Skip ProgStatus = %d\r\n", w.skipProgStatus);
    s += StrPrintf("Scan EraseStatus = %d\r\n", w.scanEraseStatus);
    s += StrPrintf("Block W/R = %d\r\n", w.blockWR);
    s += StrPrintf("Retrytype = %d(0:non,1:easy,2:full)\r\n", w.retryType);
    s += StrPrintf("En tProgram Th = %d\r\n", w.enTProgTh);
    s += StrPrintf("tProgram SLC Th = %d\r\n", w.tProgSlcTh);
    s += StrPrintf("tProgram Non-SLC Th = %d\r\n", w.tProgNonSlcTh);
    return s;
}

// The error-type and action codes of the error lists, as both sorting logs print them.
std::string ErrorTypeAndActionLines(int errBitTh) {
    std::string s;
    s += "====ERROR TYPE====\r\n";
    s += StrPrintf("0 : ECC Fail (Threshold: %d)\r\n", errBitTh);
    // Error types and actions are numbered with one hex digit, so code 10 is printed as "A".
    s += "1 : ECC FAIL\r\n2 : PROGRAM FAIL\r\n3 : ERASE FAIL\r\n4 : EMPTY PAGE FAIL\r\n5 : NOT EMPTY PAGE FAIL\r\n"
         "6 : DATA PATH FAIL\r\n7 : PROGRAM DMA TIMEOUT\r\n8 : READ NAND TIMEOUT\r\n9 : READ DMA DATA TIMEOUT\r\n"
         "A : T program\r\n";
    s += Dashes();
    s += "====ACTION====\r\n0 : POST READ\r\n1 : PROGRAM\r\n2 : ERASE\r\n3 : EMPTY READ\r\n4 : PARTIAL READ\r\n"
         "5 : DISTURB READ\r\n6 : PAGE READ\r\n7 : DATA PATH TEST\r\n8 : 4P PROGRAM\r\n9 : 4P READ\r\nA : 4P ERASE\r\n";
    return s;
}

std::string RdtThresholdLines(const RdtWholeInfo& w) {
    std::string s;
    s += StrPrintf("Max Bad Blocks Threshold (per Die) = %d\r\n", w.maxBBPerDie);
    s += StrPrintf("Max Bad Blocks Threshold (per Plane) = %d\r\n", w.maxBBPerPlane);
    s += StrPrintf("Max Read Fail Blocks Threshold (per Plane) = %d\r\n", w.maxReadFailPerPlane);
    s += StrPrintf("Max Program Fail Blocks Threshold (per Plane) = %d\r\n", w.maxPFPerPlane);
    s += StrPrintf("Max Erase Fail Threshold (Per Plane) = %d\r\n", w.maxEFPerPlane);
    s += StrPrintf("Max Bad Blocks Threshold (Per Drive) = %d\r\n", w.maxBBPerDrive);
    s += StrPrintf("Max Program Fail Blocks Threshold (Per Drive) = %d\r\n", w.maxPFPerDrive);
    s += StrPrintf("Max Erase Fail Threshold (Per Drive) = %d\r\n", w.maxEFPerDrive);
    s += StrPrintf("TLC/QLC Read Error Threshold = %d\r\n", w.errBitTh);
    s += StrPrintf("SLC Read Error Threshold = %d\r\n", w.slcErrBitTh);
    // SFR entries whose index is 0 are skipped; each of the others prints its value in decimal and
    // in hex.
    for (const auto& e : w.sfr)
        if (e.index != 0)
            s += StrPrintf("Sfr%d = %d(0x%x)\r\n", e.index, e.value, e.value);
    return s;
}

std::string DieBadBlockLines(const SortingDieInfoRecord& r, double dieBlocks) {
    // One decimal, '.' whatever the locale; 0.0 for a die without bad blocks or block count.
    const long tenths = dieBlocks != 0 ? std::lround(r.BadBlockCount * 1000.0 / dieBlocks) : 0;
    // For example, 45 bad blocks out of 2000 gives 22.5 per mille, which lround takes to 23 and
    // prints as "Bad Blocks:0045(2.3%)".
    std::string s = StrPrintf("\tBad Blocks:%04d(%ld.%ld%%) \r\n", r.BadBlockCount, tenths / 10, tenths % 10);
    s += "====Total B.B. / Erase Fail / Program Fail / ECC Fail / Factory B.B.====\r\n";
    s += StrPrintf("%d / %d / %d / %d / %d \r\n", r.BadBlockCount, r.EraseFailNum, r.ProgramFailNum, r.EccFailNum,
                   r.FactoryBadNum);
    s += "====Plane Bad Block Number====\r\n";
    s += StrPrintf("Plane0 BBs = %d\r\nPlane1 BBs = %d\r\nPlane2 BBs = %d\r\nPlane3 BBs = %d\r\n", r.Plane0BBs,
                   r.Plane1BBs, r.Plane2BBs, r.Plane3BBs);
    return s;
}

std::string RunTimeText(uint32_t ticks) {
    // At 400 ticks a second, 1,450,000 ticks is 3625 s, which prints as 01:00:25. The hour field
    // is masked to 0-255, so a run past 255 hours wraps around.
    const uint32_t secs = ticks / 400;
    return StrPrintf("%2.2d:%2.2d:%2.2d", static_cast<int>((secs / 3600) & 0xFF), static_cast<int>(secs / 60 % 60),
                     static_cast<int>(secs % 60));
}

std::string SortingLog(const SortingLogInput& in) {
    // in.whole is dereferenced without a check, so the caller must set it.
    const RdtWholeInfo& w = *in.whole;
    const SortingDieInfoRecord& r = in.record;
    std::string s;
    s += StrPrintf("Factory Bad Blocks: %d\r\n", in.factoryBadPlanes);
    s += Dashes();
    const std::string& v = w.fwVersion;
    // Both branches print the same version text; only the spelling of the heading word differs,
    // chosen by fwVersionEnded.
    if (w.fwVersionEnded) {
        s += "Sorting FIRMWARE VERSION : " + v + "\r\n";
    } else {
        s += "Sorting FIRMWARE VERVION : " + v + "\r\n";
    }
    if (w.inherited)
        s += Dashes() + "[Inherit Mode]\r\n" + Dashes();
    s += RdtThresholdLines(w);
    s += StrPrintf("MaxSRIndex = %d\r\n", w.maxSRIndex);
    s += StrPrintf("TSAD = 0x%x\r\n", w.tsad);
    s += StrPrintf("Open Card Temp = %d\r\n", w.openCardTemp);
    s += StrPrintf("Last Loop Fail  = %d\r\n", w.lastLoopFail);
    s += Dashes();
    s += "TOTAL TIME: " + RunTimeText(w.runTicks) + "\r\n";
    s += Dashes();
    s += ErrorTypeAndActionLines(w.errBitTh);
    s += Dashes();
    s += kLegend;
    s += Dashes();
    s += RdtSettingLines(w, in.g.flashKind);
    s += Dashes();
    // Verdict lines appear only when the die has bad blocks and a nonzero verdict. Their order
    // (P05 before P07) and the codes P34, P35 and P33 differ from ResultErrorText.
    if (r.BadBlockCount != 0 && in.bResult != 0) {
        static constexpr struct {
            uint8_t bit;
            const char* line;
        } kLines[] = {
            {0x02, "Sorting Result: [P05] BadBlock over spec\r\n"}, {0x01, "Sorting Result: [P07] ECC fail Occur\r\n"},
            {0x04, "Sorting Result: [P22] Program Over Spec\r\n"},  {0x08, "Sorting Result: [P23] Erase Over Spec\r\n"},
            {0x10, "Sorting Result: [P31] TProg time Over\r\n"},    {0x20, "Sorting Result: [P34] Data path fail\r\n"},
            {0x80, "Sorting Result: [P35] Not Finish\r\n"},         {0x40, "Sorting Result: [P33] Dram fail\r\n"}};
        for (const auto& l : kLines)
            if (in.bResult & l.bit)
                s += l.line;
    }
    // Prints the first seven bytes of flashId as the die's ID.
    s += StrPrintf("\tBank(P): %2d,  Channel: %1d, LUN: %1d,  ID: %02X %02X %02X %02X %02X %02X %02X\r\n", in.die.uiBk,
                   in.die.uiCh, in.die.lun, r.flashId[0], r.flashId[1], r.flashId[2], r.flashId[3], r.flashId[4],
                   r.flashId[5], r.flashId[6]);
    // The die's share of bad blocks is taken against the geometry's total block count.
    s += DieBadBlockLines(r, static_cast<double>(in.g.totalBlocks));
    if (in.ecc != nullptr) {
        s += "================Error Bit ECC Info================\r\n";
        s += StrPrintf("Error Bit Range:0x%02X - 0x%02X\r\n", in.ecc->lowest, in.ecc->highest);
        s += StrPrintf("Max Error Bit:0x%02X\r\n", in.ecc->mostFrequent);
        s += StrPrintf("Max Error Bit Count:%d\r\n", in.ecc->mostFrequentCount);
    }
    s += "================RDT Bad==================\r\n";
    s +=
        "Bank( L/ P), Channel, LUN, BlockUnit, Plane, Error type, Page,       time, Action, ECC Information,  ErrLoop, "
        "ReadLoop , thermal\r\n";
    // Uses RdtBadLine's layout with four extra spaces before the error-loop field. The SLC flag is
    // matched to each record by index, and a record with no flag in in.slc prints as TLC.
    for (std::size_t i = 0; i < in.errors.size(); ++i) {
        const RDT_error_record& e = in.errors[i];
        s += StrPrintf("   %1d(%1d),         %3d,%4d,    0x%04X, %5s,    %7d,%5X,  %s,   %4d,%8d ,    %4d", e.ChipBank,
                       e.bank, e.channel, e.die, e.unit, e.planeText, e.errorType, e.page, e.timeText, e.action,
                       e.eccInfo, e.errorLoop);
        const bool slc = i < in.slc.size() && in.slc[i] != 0;
        s += StrPrintf(slc ? "(SLC), %4d, %4d\r\n" : "(TLC), %4d, %4d\r\n", e.readLoop, e.thermal);
    }
    return s;
}

// Appends each of the four texts in turn; this is how a finished die's held rows join the drive's
// reports.
DriveReportTexts& DriveReportTexts::operator+=(const DriveReportTexts& rows) {
    totalResult += rows.totalResult;
    rdtBad += rows.rdtBad;
    totalBadInfo += rows.totalBadInfo;
    tproTime += rows.tproTime;
    return *this;
}

// The pointers refer to this object's own strings, so they are valid only while the object lives
// and its texts are not reassigned. The TproTime name is fixed and does not include the serial.
std::array<std::pair<std::string, const std::string*>, 4> DriveReportTexts::Files(const std::string& serial) const {
    return {{{TotalResultName(serial), &totalResult},
             {RdtBadResultName(serial), &rdtBad},
             {TotalBadInfoName(serial), &totalBadInfo},
             {"TproTime.ms1", &tproTime}}};
}

// Copies the watch's state, reset reason and last unanswered block and page. Stop calls this even
// when the drive was not lost.
void NoteLostDrive(StoppedRetrieval& r, const ResultReadWatch& watch) {
    r.drive = watch.state;
    r.resetWhy = watch.ResetWhy();
    r.unansweredBlock = watch.block;
    r.unansweredPage = watch.page;
}

// ScanFailed returns early with no die lines. Every other cause gets a cause line, and DriveLost
// is split by r.drive into "stopped answering" or "reset". After that, a save-all gets only the
// die lines. A retrieval also gets its stage and its table count, and a stop during the bad-block
// tables gets its own closing lines instead.
std::string RetrievalStoppedText(const StoppedRetrieval& r) {
    const std::string what = r.saveAll ? "Save-all" : "Result retrieval";
    std::string s;
    if (r.cause == RetrievalStopCause::WindowClosed) {
        s = what + " stopped: the result window was closed before the retrieval ended.\r\n";
    } else if (r.cause == RetrievalStopCause::RunStopped) {
        s = what + " stopped: the run was stopped.\r\n";
    } else if (r.cause == RetrievalStopCause::ScanFailed) {
        return what + " stopped: the drive's result-block scan failed.\r\n" +
               "Without it the save-all does not know where the dies' results lie: the reports of this folder are "
               "not the drive's verdict.\r\n";
    } else if (r.drive == DriveState::StoppedAnswering) {
        s = what + " stopped: the drive stopped answering.\r\n";
        s += StrPrintf("No answer to: the read of block %u page %u, nor to the check of the drive that followed\r\n",
                       r.unansweredBlock, r.unansweredPage);
    } else {
        s = what + " stopped: the drive reset.\r\n";
        s += StrPrintf("Refused: the read of block %u page %u; %s\r\n", r.unansweredBlock, r.unansweredPage,
                       r.resetWhy.c_str());
    }
    const std::string diesLines = "Last die read: " + r.lastDie + "\r\n" +
                                  StrPrintf("Dies read: %d of %d\r\n", r.diesRead, r.dies) +
                                  "Stopped at: " + r.stoppedAt + "\r\n" +
                                  "The reports of this folder hold the dies before it; nothing of it or of the dies "
                                  "after it was written.\r\n";
    if (r.saveAll)
        return s + diesLines;
    s += r.inDiePages ? "Stopped during: die pages\r\n" : "Stopped during: bad-block tables\r\n";
    s += StrPrintf("Bad-block tables read: %d of %d\r\n", r.tablesRead, r.dies);
    if (!r.inDiePages)
        return s + "Last die read: " + r.lastDie + "\r\n" + StrPrintf("Dies read: %d of %d\r\n", r.diesRead, r.dies) +
               "No die's pages were read and no report was written; All_BadBlock holds the tables read.\r\n";
    return s + diesLines;
}

// The port is shown 1-based, so port 0 prints as "Port 1". Every cause other than ScanFailed and
// RunStopped, WindowClosed included, gets the drive wording with DriveLostWord. The ending then
// depends on whether the folder was made and on the stage the stop happened in.
std::string DriveStoppedMessage(const StoppedRetrieval& r, int port) {
    if (r.cause == RetrievalStopCause::ScanFailed)
        return StrPrintf("The result-block scan of Port %d failed: the reports of its result folder are not the "
                         "drive's verdict; ",
                         port + 1) +
               kRetrievalStoppedName + " in its result folder says so.";
    const std::string s = r.cause == RetrievalStopCause::RunStopped
                              ? StrPrintf("The save-all of Port %d was stopped with its run ", port + 1)
                              : StrPrintf("The drive on Port %d %s (block %u page %u) ", port + 1,
                                          DriveLostWord(r.drive), r.unansweredBlock, r.unansweredPage);
    const std::string marker =
        std::string("; ") + kRetrievalStoppedName + " in its result folder says where it stopped.";
    if (!r.folderMade)
        return s + "before its result folder was made: nothing was written.";
    if (!r.inDiePages)
        return s + "during the bad-block tables: no report was written" + marker;
    return s +
           StrPrintf("while %s was read: the reports hold only the dies read before it (%d of %d)", r.stoppedAt.c_str(),
                     r.diesRead, r.dies) +
           marker;
}
