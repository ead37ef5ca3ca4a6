/*
 * Turns an IDEMA capacity into the drive's reserved ratio, sector count and bad-block budget, and
 * writes them into the shared records AP_INIState, AP_FwSet, AP_OtSet and AP_RDT_Param.
 * CalcIDEMAtoRatio starts from the capacity the operator typed; RestoreDefaultRatio starts from
 * the die capacity held in AP_INIState. Both read the geometry once, refuse any zero divisor
 * through CheckGeometry, compute through ComputeBudget and finish in FromBudget. FromBudget stores
 * the whole budget, or only the refused defect ratio when the budget leaves no room. Each refusal
 * comes back as a message in the CapacityOutcome.
 */
#include "settings/capacity_budget.h"

#include "records/records.h"
#include "settings/notifier.h"
#include "zavuv/convert.h"
#include "zavuv/ini_engine.h"
#include "zavuv/log.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace {

constexpr const char* kParaText = "Para";
// The size of bDiePageRaid, which is indexed by the LUN count minus one.
constexpr int kDiePageRaidEntries = 64;

bool DetailLogOn() {
    return DozLogOn(kDozLogDetail);
}

// Width 4 with the given decimals. For example, Fixed(512, 2) gives "512.00" and Fixed(1.5, 1)
// gives " 1.5".
std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%4.*f", decimals, value);
    return text;
}

std::string CapacityLimitMessage(double capacity, double limit) {
    char text[160];
    std::snprintf(text, sizeof text, "Please input a correct IDEMA capacity(%f)(less than or equal to %f)", capacity,
                  limit);
    return text;
}

// idleOnly is set by one caller only, for a capacity above the flash total.
CapacityOutcome Refuse(std::string message, bool idleOnly = false) {
    CapacityOutcome out;
    out.status = CapacityStatus::Refused;
    out.message = std::move(message);
    out.idleOnly = idleOnly;
    return out;
}

// The values the budget reads, taken from the records once.
struct BudgetInputs {
    int cell = 0;
    int wBlocks = 0;
    int wPages = 0;
    int wPageSize = 0;
    int diePerCE = 0;
    int planes = 0;
    int channel = 0;
    int bank = 0;
    int icBlock = 0;
    int pagesNum = 0; // pages per block of the compact geometry
    int sectorsPerPage = 0;
    int lunCount = 0;
    // sys and fix keep only the low byte of their block quantities. For example, a quantity of
    // 0x0104 gives 4.
    int sys = 0;
    int fix = 0;
    int vd = 0;
    int merge = 0;
    int lastBad = 0;
    int parityPlanes = 0;
    bool pureSLC = false;
    bool pureMLC = false;
    bool pageRaid = false;
    bool virtualDieRaid = false;
    int customerID = 0;
};

BudgetInputs ReadInputs() {
    const AP_INIState_T& s = AP_INIState;
    BudgetInputs in;
    in.cell = AP_FlashSet.ucCellType;
    in.wBlocks = AP_FlashSet.wBlocks;
    in.wPages = AP_FlashSet.wPages;
    in.wPageSize = AP_FlashSet.wPageSize;
    in.diePerCE = AP_FlashSet.ucDiePerCE;
    in.planes = AP_FlashSet.ucPlanes;
    in.channel = AP_FlashSet.ucChannel;
    in.bank = AP_FlashSet.ucBank;
    in.icBlock = AP_Flash.wICBlock;
    in.pagesNum = AP_Flash.wPagesNum;
    in.sectorsPerPage = AP_Flash.ucSectorPerPage;
    in.lunCount = s.bLunNumCount;
    in.sys = s.wFW_BLKQnty & 0xFF;
    in.fix = s.wHSPDC_BLKQnty & 0xFF;
    in.vd = s.bVDNUM;
    in.merge = s.bMergeBUNUM;
    in.lastBad = s.blastBadRation;
    in.parityPlanes = s.bParityInfoPlaneNum;
    in.pureSLC = s.bEnPureSLC != 0;
    in.pureMLC = s.bEnPureMLC != 0;
    in.pageRaid = s.bPageRaid != 0;
    in.virtualDieRaid = s.bEnVirtualDieRaid != 0;
    in.customerID = AP_FwSet.CustomerID;
    return in;
}

// Pages per block for the reserved ratio (P1).
int RatioPages(const BudgetInputs& in) {
    // Customer 2 or 3 halves the pages whatever the SLC or MLC mode. Cell 0 then takes a further
    // quarter in every case, so customer 2 with cell 0 gives pagesNum / 8. Pure MLC divides before
    // multiplying: 1000 pages give 333 * 2 = 666.
    int p1 = in.pagesNum;
    if (in.customerID == 2 || in.customerID == 3) {
        p1 /= 2;
    } else if (in.pureSLC) {
        if (in.cell == 1) {
            p1 /= 2;
        } else if (in.cell == 2) {
            p1 /= 3;
        } else if (in.cell == 3) {
            p1 /= 4;
        }
    } else if (in.pureMLC) {
        p1 = (p1 / 3) * 2;
    }
    if (in.cell == 0) {
        p1 /= 4;
    }
    return p1;
}

// Pages per block for the budget (P2); "Restore" has no SLC rule.
int BudgetPages(const BudgetInputs& in, bool slcRule) {
    // Pure SLC keeps a quarter for cell 3, a half for cell 1 and a third for any other cell. With
    // slcRule, cell 0 is then set to wPages / 4 whatever the mode.
    int p2 = in.wPages;
    if (in.pureSLC) {
        p2 = in.cell == 3 ? in.wPages / 4 : (in.cell == 1 ? in.wPages / 2 : in.wPages / 3);
    } else if (in.pureMLC) {
        p2 = (in.wPages / 3) * 2;
    }
    if (slcRule && in.cell == 0) {
        p2 = in.wPages / 4;
    }
    return p2;
}

// The divisors of both handlers, refused before anything is computed or stored.
std::optional<std::string> CheckGeometry(const BudgetInputs& in) {
    // The derived divisors are computed behind their own zero checks, so this check never divides
    // by zero itself.
    const int perDie = in.diePerCE != 0 ? in.icBlock / in.diePerCE : 0;
    const int blockUnits = in.planes != 0 && in.diePerCE != 0 ? (in.wBlocks / in.planes) / in.diePerCE : 0;
    const struct {
        const char* name;
        int value;
    } divisors[] = {
        {"planes", in.planes},  {"dies per CE", in.diePerCE},  {"bLunNumCount", in.lunCount},
        {"pages", in.wPages},   {"page size", in.wPageSize},   {"sectors per page", in.sectorsPerPage},
        {"P1", RatioPages(in)}, {"P2", BudgetPages(in, true)}, {"wICBlock / ucDiePerCE", perDie},
        {"B", blockUnits},
    };
    for (const auto& d : divisors) {
        if (d.value == 0) {
            return std::string("Please check flash geometry: ") + d.name + " is 0";
        }
    }
    // With page raid on, bDiePageRaid is read at lunCount - 1, so a count above its 64 entries is
    // refused here.
    if (in.pageRaid && in.lunCount > kDiePageRaidEntries) {
        return "Please check flash geometry: bLunNumCount " + std::to_string(in.lunCount) +
               " is above the 64 entries of bDiePageRaid";
    }
    // A parity plane count from 1 to planes keeps planes / parityPlanes at least 1. ComputeBudget
    // divides by that quotient.
    if (in.virtualDieRaid && (in.parityPlanes == 0 || in.parityPlanes > in.planes)) {
        return "Please check flash geometry: bParityInfoPlaneNum " + std::to_string(in.parityPlanes) +
               " does not fit " + std::to_string(in.planes) + " planes";
    }
    return std::nullopt;
}

// The budget of steps 14 to 24 ("Restore": B not divided by the dies, no SLC rule for P2,
// and every log conditional). A refusal gives its message; a budget that leaves no room or
// does not fit its fields gives budgetRefused.
struct BudgetValues {
    std::optional<std::string> refusal;
    bool budgetRefused = false;
    uint16_t defRatio = 0;
    uint16_t wFwNeedBU = 0;
    uint32_t dwTotalNeedDataBU = 0;
    uint16_t wPerPlaneBad = 0;
    uint32_t dwMinNeedSLC = 0;
    std::optional<RdtBadBlockLimits> rdt;
};

std::string BudgetRefusal(const char* what, long long value) {
    return std::string("Please check IDEMA capacity: ") + what + " (" + std::to_string(value) +
           ") leaves no valid bad-block budget";
}

// In restore mode, B is blocks per plane, not per die, P2 skips the SLC rule and the logs show
// only with detail logging. In the other mode, the RDT limits and the minimum SLC count are also
// computed.
BudgetValues ComputeBudget(const BudgetInputs& in, double c, bool restore) {
    BudgetValues out;
    const bool detail = DetailLogOn();
    const int p2 = BudgetPages(in, !restore);
    const int64_t pl = in.planes;
    const int64_t b = restore ? in.wBlocks / in.planes : (in.wBlocks / in.planes) / in.diePerCE;
    const int64_t sys = in.sys;
    const int64_t fix = in.fix;
    const int64_t vd = in.vd;
    const int64_t merge = in.merge;
    const int64_t n = in.lunCount;
    if (detail) {
        LogPrint("ucVDNUM = %d ,ucMergeBUNUM = %d, uclastBadRation = %d\n", in.vd, in.merge, in.lastBad);
        LogPrint("IDEMACapacity = %3.2f ,wBlocksNum = %d ,wPagesNum = %d ,wPageSizeNum = %d ,ucDiePerCENum = %d "
                 ",ucPlanesNum = %d ,wBlockUnitNum = %d ,ucChannelNum = %d ,ucBankNum = %d ,ucSYSBlockUnitNum = %d "
                 ",ucFixSLCBlockUnitNum = %d,bLunNumCount = %d \n",
                 c, in.wBlocks, p2, in.wPageSize, in.diePerCE, in.planes, static_cast<int>(b), in.channel,
                 restore ? in.bank : in.bank * in.diePerCE, in.sys, in.fix, in.lunCount);
    }
    // For example, c = 512, p2 = 1024, page size 16, four LUNs and four planes give 2048 * 0.932 =
    // 1908.736, which rounds up to 1909.
    const double base = c * 1024 * 1024 / p2 / in.wPageSize / static_cast<double>(n) / static_cast<double>(pl) * 0.932;
    auto dataBU = CheckedTruncate<int64_t>(std::ceil(base));
    // Only a non-finite or out-of-range quotient fails here, since CheckGeometry has already
    // refused the zero divisors.
    if (!dataBU) {
        out.refusal = BudgetRefusal("wDataBU", 0);
        return out;
    }
    int64_t wDataBU = *dataBU;
    if (detail || !restore) {
        LogPrint("wDataBU = %d\n", static_cast<int>(wDataBU));
    }
    if (AP_INIState.bPageRaid) {
        const int r = AP_INIState.bDiePageRaid[n - 1];
        if (r == 0) {
            out.refusal = "Please Check DiePageRaid(0) \n";
            return out;
        }
        // 1 / R of two integers, as the rule is written: a whole quotient, 1 for R == 1 and 0 otherwise.
        const int wholeQuotient = 1 / r;
        // With base 1908.736, R = 1 doubles it to 3817.472 and gives 3818. Any larger R leaves it
        // at 1909.
        wDataBU = static_cast<int64_t>(std::ceil(base * static_cast<double>(wholeQuotient + 1)));
        if (detail) {
            LogPrint("wDataBU = %d\n", static_cast<int>(wDataBU));
        }
    }
    int64_t parityBU = 0;
    int64_t superBU = wDataBU;
    if (in.virtualDieRaid) {
        if (vd == 0) {
            out.refusal = "Please Check VD number(0) \n";
            return out;
        }
        // For example, wDataBU 1909, four planes, one parity plane and a VD of 2 give 1909 / 8 =
        // 238 parity units. With four LUNs, the super count is (1909 + 238) * 4 / 2 = 4294.
        parityBU = wDataBU / ((pl / in.parityPlanes) * vd);
        superBU = (wDataBU + parityBU) * n / vd;
    }
    if (detail || !restore) {
        LogPrint("wVDParitBU = %d\n", static_cast<int>(parityBU));
        LogPrint("wVDSuperBU = %d\n", static_cast<int>(superBU));
    }
    // A lastBad of 10 gives a rate of 0.03, so 1909 * 0.03 = 57.27 rounds up to 58. A failed
    // truncation counts as 0.
    const int64_t rollRateBU =
        CheckedTruncate<int64_t>(std::ceil(static_cast<double>(superBU) * (in.lastBad * 0.001 + 0.02))).value_or(0);
    if (detail || !restore) {
        LogPrint("wRollRateBU = %d\n", static_cast<int>(rollRateBU));
    }
    int64_t badBlock = 0;
    int64_t totalGoodBU = 0;
    if (in.virtualDieRaid) {
        badBlock = (b - sys - fix) - (superBU + merge + rollRateBU) * vd / n;
        totalGoodBU = (superBU + merge + rollRateBU) * vd / n + (sys + fix);
    } else {
        // For example, B = 8192 / 4 / 1 = 2048, with sys 4, fix 8, merge 2, super 1909 and roll
        // 58, leaves 67 bad blocks. The good units total 1981, and together they make up B. With
        // VD raid, the super, merge and roll units are scaled by vd / n.
        badBlock = b - sys - fix - (merge + superBU + rollRateBU);
        totalGoodBU = sys + fix + superBU + merge + rollRateBU;
    }
    if (detail || !restore) {
        LogPrint("wBadBlock = %d\n", static_cast<int>(badBlock));
        LogPrint("dwTotalGoodBU = %d, Total Good Block = %d\n", static_cast<int>(totalGoodBU),
                 static_cast<int>(n * totalGoodBU * pl));
    }
    // A budget below zero or above 16 bits is a budget refusal. FromBudget then stores the refused
    // defect ratio.
    if (badBlock < 0 || badBlock > std::numeric_limits<uint16_t>::max()) {
        out.refusal = BudgetRefusal("wBadBlock", badBlock);
        out.budgetRefused = true;
        return out;
    }
    // In tenths of a percent, truncated: 67 * 1000 / 2048 = 32.
    const int64_t defectRatio = badBlock * 1000 / b;
    if (detail || !restore) {
        LogPrint("wDefectRation = %d\n", static_cast<int>(defectRatio));
    }
    out.wFwNeedBU = static_cast<uint16_t>(sys + fix);
    out.dwTotalNeedDataBU = static_cast<uint32_t>(totalGoodBU - (sys + fix));
    out.defRatio = static_cast<uint16_t>(defectRatio);
    // Restore stops here. Its RDT limits, per-plane bad count and minimum SLC count stay empty,
    // and StoreCapacityBudget does not write them.
    if (restore) {
        return out;
    }

    if (AP_RDT_Param.AdjustBBThreshold == 0) {
        RdtBadBlockLimits rdt;
        // The per-die limit is taken before badBlock may be scaled. For example, 67 per plane on
        // four planes gives 268.
        const int64_t perDie = badBlock * pl;
        const uint16_t filter = AP_INIState.RmpFilter;
        // With RmpFilter 0, or 2 with VRmpTHR 0, the per-plane limits and wPerPlaneBad get the
        // whole-die count. Otherwise they keep the per-plane count.
        if (filter == 0 || (filter == 2 && AP_INIState.VRmpTHR == 0)) {
            badBlock *= pl;
        }
        // For example, (8192 / 1 / 4 - 12 - 1969) * 4 * 4 gives 1072 for the drive.
        const int64_t perDrive =
            ((in.wBlocks / in.diePerCE) / pl - out.wFwNeedBU - static_cast<int64_t>(out.dwTotalNeedDataBU)) * n * pl;
        LogPrint("AP_OtSet.wFwNeedBU=%d\n", out.wFwNeedBU);
        LogPrint("AP_OtSet.dwTotalNeedDataBU=%d\n", static_cast<int>(out.dwTotalNeedDataBU));
        const struct {
            const char* name;
            int64_t value;
        } limits[] = {{"wRdtMaxBadBlockPerDie", perDie}, {"wBadBlock", badBlock}, {"wRDTBadperDrive", perDrive}};
        // Each limit must fit its 16-bit field, or the whole budget is refused before anything is
        // stored.
        for (const auto& l : limits) {
            if (l.value < 0 || l.value > std::numeric_limits<uint16_t>::max()) {
                out.refusal = BudgetRefusal(l.name, l.value);
                out.budgetRefused = true;
                return out;
            }
        }
        rdt.wRdtMaxBadBlockPerDie = static_cast<uint16_t>(perDie);
        rdt.wRdtMaxBadBlockPerPlane = static_cast<uint16_t>(badBlock);
        rdt.wRdtPgFailPerPlane = static_cast<uint16_t>(badBlock);
        rdt.wRdtEraseFailPerPlane = static_cast<uint16_t>(badBlock);
        rdt.wRdtMaxReadFailBlock = static_cast<uint16_t>(badBlock);
        rdt.wRDTBadperDrive = static_cast<uint16_t>(perDrive);
        out.rdt = rdt;
    }
    out.wPerPlaneBad = static_cast<uint16_t>(badBlock);
    // 4 / pl is an integer division: 1 for four planes and 0 above four. For example, four planes,
    // bQBT_Qnty 2 and 12 firmware units give 60.
    out.dwMinNeedSLC = static_cast<uint32_t>(4 / pl + AP_INIState.bQBT_Qnty + out.wFwNeedBU + 45);
    return out;
}

// Shows the count as the two 32-bit halves that StoreCapacityBudget stores.
void LogSectors(uint64_t sectors) {
    if (!DetailLogOn()) {
        return;
    }
    LogPrint("dwCapacitySector = %llu(10)  %llx(16)\n", static_cast<unsigned long long>(sectors),
             static_cast<unsigned long long>(sectors));
    LogPrint("High = %08x(16)  , LOW = %08x(16)\n", static_cast<unsigned>(sectors >> 32),
             static_cast<unsigned>(sectors & 0xFFFFFFFFu));
}

// Marks the stored ratio and its limit as refused. No other record changes.
void StoreRefusedBudget() {
    AP_INIState.DefRatio = kRefusedDefectRatio;
    AP_INIState.LimitDefRatioRate = kRefusedDefectRatio;
}

// The capacity fields already in the budget are kept. Only the computed values are copied in
// before it is stored.
CapacityOutcome FromBudget(BudgetValues&& values, CapacityBudget&& budget) {
    if (values.refusal) {
        CapacityOutcome out = Refuse(*values.refusal);
        if (values.budgetRefused) {
            StoreRefusedBudget();
            out.status = CapacityStatus::BudgetRefused;
            out.budget.DefRatio = kRefusedDefectRatio;
        }
        return out;
    }
    budget.DefRatio = values.defRatio;
    budget.wFwNeedBU = values.wFwNeedBU;
    budget.dwTotalNeedDataBU = values.dwTotalNeedDataBU;
    budget.wPerPlaneBad = values.wPerPlaneBad;
    budget.dwMinNeedSLC = values.dwMinNeedSLC;
    budget.rdtLimits = values.rdt;
    StoreCapacityBudget(budget);
    CapacityOutcome out;
    out.status = CapacityStatus::Stored;
    out.budget = std::move(budget);
    return out;
}

} // namespace

// For example, 512 gives 512 * 1953504 + 21168 = 1000215216. A negative, non-finite or too large
// product gives 0.
uint64_t IdemaSectorCount(double capacityGB) {
    return CheckedTruncate<uint64_t>(capacityGB * 1953504 + 21168).value_or(0);
}

// Truncates toward zero and accepts only a result that fits T. The upper bound is max + 1 in
// double because the 64-bit maxima round up to a power of two there. For uint16_t, 65535.9 gives
// 65535 and 65536.0 is refused.
template <typename T> std::optional<T> CheckedTruncate(double value) {
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    const double t = std::trunc(value);
    if (t < static_cast<double>(std::numeric_limits<T>::min()) ||
        t >= static_cast<double>(std::numeric_limits<T>::max()) + 1.0) {
        return std::nullopt;
    }
    return static_cast<T>(t);
}

// The template is defined here, not in a header, so other files can use it only with these three
// types.
template std::optional<uint16_t> CheckedTruncate<uint16_t>(double);
template std::optional<int64_t> CheckedTruncate<int64_t>(double);
template std::optional<uint64_t> CheckedTruncate<uint64_t>(double);

std::string CapacityParaSection() {
    // Only version 2 has a section name: "PARA_" followed by the LUN count with no padding, for
    // example "PARA_16".
    if (AP_INIState.bParaIniVer != 2) {
        return "";
    }
    char section[16];
    std::snprintf(section, sizeof section, "PARA_%01d", AP_INIState.bLunNumCount);
    return section;
}

// The section is looked up among the "Para" settings. When it is missing the operator gets a
// message and false.
bool CheckCapacityParaSection() {
    const std::string section = CapacityParaSection();
    if (IniFindSection(section.c_str(), kParaText)) {
        return true;
    }
    settings::ShowMessage("Para [" + section + "] is not exist!!! Set IDEMA Fail, Please Check Para.ini \n");
    return false;
}

// The checks run in order: channel and bank, empty text, parse error (shown as an error box),
// non-positive value, a tenths value that must fit 16 bits (6553.5 at most), and then geometry.
CapacityOutcome CalcIDEMAtoRatio(std::string_view capacityText, bool dieMapChanging) {
    const BudgetInputs in = ReadInputs();
    if (in.channel == 0 || in.bank == 0) {
        return Refuse("Please Check CH/CE number");
    }
    if (capacityText.empty()) {
        return Refuse("Please input a IDEMA capacity");
    }
    const Converted<double> conv = StrToFloat(capacityText);
    if (!conv.ok) {
        CapacityOutcome out = Refuse(conv.error);
        out.errorBox = true;
        return out;
    }
    const double c = conv.value;
    if (!std::isfinite(c) || c <= 0) {
        return Refuse("Please input a correct IDEMA capacity(not equal to 0)");
    }
    // Tenths are taken from the value rounded to float, the same precision as the stored
    // fIDEMACapacity.
    const auto tenths = CheckedTruncate<uint16_t>(static_cast<double>(static_cast<float>(c)) * 10);
    if (!tenths) {
        return Refuse(CapacityLimitMessage(c, 6553.5));
    }
    if (auto bad = CheckGeometry(in)) {
        return Refuse(*bad);
    }

    const int p1 = RatioPages(in);
    LogPrint("AP_INIState.bLunNumCount=%d ,AP_INIState.wICBlock=%d\n", in.lunCount, in.icBlock);
    const int64_t perDie = in.icBlock / in.diePerCE;
    // T is a 32-bit float: its own divisions are real ones (a whole-GB cut per step would make
    // the part's own restored capacity fail this check).
    float total = static_cast<float>(perDie) * static_cast<float>(in.lunCount) / 1024.0f;
    // For example, 2048 blocks per die on four LUNs give 8. With 1152 pages and 32 sectors per
    // page, 36864 / 2048 = 18, so the total is 144.
    total = static_cast<float>(static_cast<int64_t>(p1) * in.sectorsPerPage) / 2048.0f * total;
    LogPrint("Disk TotalSize=%f(f), CapacityG=%d\n", static_cast<double>(total), static_cast<int>(total));
    const auto fCapacity = static_cast<float>(c);
    LogPrint("IDEMA Edit=%f(f)\n", static_cast<double>(fCapacity));
    // While the die map is changing, a capacity above the total is let through.
    if (!dieMapChanging && fCapacity > total) {
        return Refuse(CapacityLimitMessage(c, static_cast<double>(total)), true);
    }

    CapacityBudget budget;
    budget.fIDEMACapacity = fCapacity;
    budget.IDEMACapacity = *tenths;
    budget.capacity1024 = Fixed(c, 2);
    // This is c * 1.073741824. For example, 512 gives "549.76".
    budget.capacity1000 = Fixed(c * 1073741824 / 512 * 1e-9 * 512, 2);
    budget.sectors = IdemaSectorCount(c);
    // This logs the value already in the record, since the new one is stored only at the end.
    LogPrint("AP_INIState.IDEMACapacity = %d(10)  |  %3.2f(f)\n", AP_INIState.IDEMACapacity, c);
    LogSectors(budget.sectors);

    // CheckGeometry has refused every zero factor of raw. The quotient is a whole percent, so 93
    // gives a ratio of 7 and tenths of 70.
    const uint64_t hundred = 100 * budget.sectors;
    const uint64_t raw = static_cast<uint64_t>(in.lunCount) * static_cast<uint64_t>(p1) *
                         static_cast<uint64_t>(in.sectorsPerPage) * static_cast<uint64_t>(perDie);
    const auto resRatio = static_cast<float>(100 - static_cast<int64_t>(hundred / raw));
    const auto iRatio = CheckedTruncate<uint16_t>(static_cast<double>(resRatio) * 10);
    if (DetailLogOn()) {
        LogPrint("================ fResRatio=%f,\n", static_cast<double>(resRatio));
        LogPrint("================ iRatio=%d,\n", static_cast<int>(static_cast<double>(resRatio) * 10));
    }
    // A sector count above the raw size makes the ratio negative, which cannot become a 16-bit
    // value. That is stored as a refused budget.
    if (!iRatio) {
        StoreRefusedBudget();
        CapacityOutcome out = Refuse(BudgetRefusal("iRatio", static_cast<long long>(resRatio * 10)));
        out.status = CapacityStatus::BudgetRefused;
        out.budget.DefRatio = kRefusedDefectRatio;
        return out;
    }
    budget.ResRatio = *iRatio;
    return FromBudget(ComputeBudget(in, c, false), std::move(budget));
}

CapacityOutcome RestoreDefaultRatio() {
    const BudgetInputs in = ReadInputs();
    if (in.channel == 0 || in.bank == 0) {
        return Refuse("Please Check CH/CE number");
    }
    if (auto bad = CheckGeometry(in)) {
        return Refuse(*bad);
    }
    CapacityBudget budget;
    budget.restore = true;
    // The die capacity is printed to one decimal and read back, so the budget uses the rounded
    // value. For example, 170.666 gives 170.7. A failed read gives 0.
    budget.fIDEMACapacity = RestoredDieCapacity(true);
    budget.idemaText = Fixed(static_cast<double>(budget.fIDEMACapacity), 1);
    const Converted<double> conv = StrToFloat(budget.idemaText);
    const double c = conv.ok ? conv.value : 0.0;
    budget.sectors = IdemaSectorCount(c);
    // Tenths come from the unrounded float and fall back to the refused ratio when they do not fit
    // 16 bits.
    budget.IDEMACapacity =
        CheckedTruncate<uint16_t>(static_cast<double>(budget.fIDEMACapacity) * 10).value_or(kRefusedDefectRatio);
    if (DetailLogOn()) {
        LogPrint("AP_INIState.IDEMACapacity = %d(10),%3.2f(f)\n", AP_INIState.IDEMACapacity,
                 static_cast<double>(budget.fIDEMACapacity));
    }
    LogSectors(budget.sectors);
    // Restore uses a fixed ratio. It skips the check against the flash total and the ratio
    // computation.
    budget.ResRatio = 68;
    return FromBudget(ComputeBudget(in, c, true), std::move(budget));
}

void StoreCapacityBudget(const CapacityBudget& budget) {
    AP_INIState_T& s = AP_INIState;
    s.fIDEMACapacity = budget.fIDEMACapacity;
    // The 64-bit sector count is stored as two 32-bit halves.
    s.wCapacitySectorLow = static_cast<uint32_t>(budget.sectors & 0xFFFFFFFFu);
    s.wCapacitySectorHigh = static_cast<uint32_t>(budget.sectors >> 32);
    s.ResRatio = budget.ResRatio;
    s.IDEMACapacity = budget.IDEMACapacity;
    s.DefRatio = budget.DefRatio;
    s.LimitDefRatioRate = budget.DefRatio;
    // Restore ends after the capacity, ratios and range. The firmware, other settings and RDT
    // records are left as they were.
    if (budget.restore) {
        s.DiffRatioRange = 38;
        return;
    }
    AP_FwSet.ResRatio = budget.ResRatio;
    AP_OtSet.wFwNeedBU = budget.wFwNeedBU;
    AP_OtSet.dwTotalNeedDataBU = budget.dwTotalNeedDataBU;
    // With AdjustBBThreshold set, no limits were computed, and the RDT limits keep their earlier
    // values.
    if (budget.rdtLimits) {
        const RdtBadBlockLimits& l = *budget.rdtLimits;
        AP_RDT_Param.wRdtMaxBadBlockPerDie = l.wRdtMaxBadBlockPerDie;
        AP_RDT_Param.wRdtMaxBadBlockPerPlane = l.wRdtMaxBadBlockPerPlane;
        AP_RDT_Param.wRdtPgFailPerPlane = l.wRdtPgFailPerPlane;
        AP_RDT_Param.wRdtEraseFailPerPlane = l.wRdtEraseFailPerPlane;
        AP_RDT_Param.wRdtMaxReadFailBlock = l.wRdtMaxReadFailBlock;
        AP_RDT_Param.wRDTBadperDrive = l.wRDTBadperDrive;
    }
    s.wPerPlaneBad = budget.wPerPlaneBad;
    AP_RDT_Param.dwMinNeedSLC = budget.dwMinNeedSLC;
    LogPrint("AP_RDT_Param.wRDTBadperDrive  = %d  \n", AP_RDT_Param.wRDTBadperDrive);
    LogPrint("AP_RDT_Param.wRdtMaxBadBlockPerDie  = %d  \n", AP_RDT_Param.wRdtMaxBadBlockPerDie);
    LogPrint("AP_RDT_Param.dwMinNeedSLC  = %d  \n", static_cast<int>(AP_RDT_Param.dwMinNeedSLC));
}

// Only pure SLC reduces the capacity: a quarter for cell 3, a half for cell 1 when halfForMLC is
// set, and a third otherwise. For example, 512 with cell 2 gives 170.67.
float RestoredDieCapacity(bool halfForMLC) {
    float capacity = AP_INIState.fDieCapacity;
    if (AP_INIState.bEnPureSLC) {
        const uint8_t cell = AP_FlashSet.ucCellType;
        if (cell == 3) {
            capacity = static_cast<float>(capacity * 0.25);
        } else if (halfForMLC && cell == 1) {
            capacity = static_cast<float>(capacity * 0.5);
        } else {
            capacity = static_cast<float>(capacity / 3.0);
        }
    }
    return capacity;
}
