/*
 * Grades one port's drive from the result blocks its sort left in flash. The scanned block table
 * is copied into the port's row of AP_RDT_Param, and a census counts the present dies that have a
 * block. Each die is then graded from its bad-block, mark and whole-info pages, whose summary,
 * loop counts and thresholds are written into the port's instance. The tallied failures,
 * result-less dies and Advance warnings give the verdict, in that order of precedence.
 */
#include "results/easy_sort.h"

#include "platform/clock.h"
#include "records/ap_flash.h"
#include "records/ap_rdt_param.h"
#include "records/run_state.h"
#include "results/die_slots.h"
#include "results/result_page_read.h"
#include "results/result_walks.h"
#include "results/sort_results.h"
#include "results/sort_thresholds.h"
#include "zavuv/ap_instance.h"
#include "zavuv/log.h"
#include "zavuv/mode_control.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

struct Tallies {
    // failures counts each fail check that fired and each page that could not be read; resultLess
    // counts graded dies without a block.
    int found = 0, resultLess = 0, failures = 0, warnings = 0;
};

ResultMode ModeOf(uint8_t port) {
    // Any nonzero answer to a mode query counts as that mode, and RDT is asked first.
    if (VP_IsRDTMode(port) != 0)
        return ResultMode::Rdt;
    if (VP_IsGDPMode(port) != 0)
        return ResultMode::Gdp;
    return ResultMode::Neither;
}

// The Advance checks of one graded die; each that fires logs its label and counts a warning.
void AdvanceChecks(const std::vector<int>& which, const AP_Instance_T& inst, const std::array<int, 4>& planeCounts,
                   int planes, int dieTotal, Tallies& t) {
    const AP_RDT_Param_T& a = AP_RDT_Param;
    // fire logs the label, not the threshold; a threshold of 0 turns its check off.
    auto fire = [&](int label, bool over) {
        if (over) {
            LogPrint("Advance_TH %d\n", label);
            ++t.warnings;
        }
    };
    for (int label : which) {
        switch (label) {
        case 1:
            fire(1, a.Advance_PF != 0 && inst.dwRdtSummary[kRdtPF] >= a.Advance_PF);
            break;
        case 2:
            fire(2, a.Advance_ES != 0 && inst.dwRdtSummary[kRdtEF] >= a.Advance_ES);
            break;
        case 3:
            for (int p = 0; p < planes; ++p)
                fire(3, a.Advance_BBP != 0 && planeCounts[static_cast<std::size_t>(p)] >= a.Advance_BBP);
            break;
        case 4:
            fire(4, a.Advance_BBD != 0 && dieTotal >= a.Advance_BBD);
            break;
        case 5:
            fire(5, a.Advance_BBDr != 0 && inst.dwRdtSummary[kRdtTBB] >= a.Advance_BBDr);
            break;
        case 6:
            // Unlike the others, the temperature check fires when the maximum is below its
            // threshold.
            fire(6, a.Advance_Thremal != 0 && inst.wRdtMaxTemp < a.Advance_Thremal);
            break;
        case 7:
            fire(7, a.Advance_ECC != 0 && inst.dwRdtSummary[kRdtECC] >= a.Advance_ECC);
            break;
        default:
            break;
        }
    }
}

} // namespace

SortVerdict GetEasySortResult(uint8_t port) {
    LogPrint("[%d] fn GetEasySortResult\n", port + 1);
    if (port >= kApPortCount)
        return SortVerdict::NoResult;
    const ResultMode mode = ModeOf(port);
    ResultBlockTable list{};
    ScanResultBlocks(port, list); // its result is not tested: a failed scan leaves the list zero
    platform::SleepMs(150);
    LogPrint(" Delay 150\n");
    // The scan is kept in this port's row of AP_RDT_Param; the log prints both side by side.
    auto& row = AP_RDT_Param.wRsltBlk[port];
    for (std::size_t c = 0; c < kResultChannels; ++c)
        for (std::size_t d = 0; d < kResultDieSlots; ++d)
            row[c][d] = list[c][d];
    for (int i = 0; i < kResultDieSlots; ++i)
        LogPrint("[%d] wRsltBlk[%02d][%02d]=%04x (%04x)\t ,[%02d][%02d]=%04x (%04x)\t ,[%02d][%02d]=%04x (%04x)\t "
                 ",[%02d][%02d]=%04x (%04x) \n",
                 port + 1, 0, i, list[0][static_cast<std::size_t>(i)], row[0][i], 1, i,
                 list[1][static_cast<std::size_t>(i)], row[1][i], 2, i, list[2][static_cast<std::size_t>(i)], row[2][i],
                 3, i, list[3][static_cast<std::size_t>(i)], row[3][i]);

    // Census. M is the highest UI bank of the whole map, so the census and the grading take
    // the same slots.
    const AP_INIState_T& s = RunINIState();
    const int channels = AP_FlashSet.ucChannel;
    // The census and the grading walk the same dies, taken from the run's GDP die map.
    const auto dies = EnumerateDies(s.b_die_2_cech_GDP, channels, AP_FlashSet.ucBank, AP_FlashSet.ucDiePerCE);
    const uint8_t maxTagBK = MaxUiBank(dies);
    // A collision is only logged: the dies that share a slot are each graded from the same block.
    if (mode == ResultMode::Rdt && HasSlotCollision(dies, mode, maxTagBK))
        LogPrint("[%d] dies of LUN 2-3 share the result slot of LUN 1\n", port + 1);
    Tallies t;
    // With neither firmware running, the census finds nothing, so the port returns NoResult.
    if (mode != ResultMode::Neither)
        for (const auto& die : dies) {
            const ResultSlot slot = SlotOf(die, mode, maxTagBK);
            LogPrint("ucUICH %d ucUIBK %d ucUIDie %d\n", die.ucUICH, die.ucUIBK, die.ucUIDie);
            const uint16_t block = SlotBlock(list, slot);
            if (block != 0) {
                ++t.found;
                LogPrint(" wRsltBlk[%d][%d]=%x \n", slot.ch, slot.bank, block);
            } else if (mode == ResultMode::Rdt) {
                LogPrint("[%d] bCh %d bBank %d Resultless   wRsltBlk[%d][%d]=%x \n", port + 1, die.c, die.d, slot.ch,
                         slot.bank, 0);
            } else {
                LogPrint("[%d] Resultless   wRsltBlk[%d][%d]=%x \n", port + 1, die.c, die.d, 0);
            }
        }
    LogPrint("[%d] result blocks %d\n", port + 1, t.found);
    if (t.found == 0) {
        LogPrint("return 3\n");
        return SortVerdict::NoResult;
    }

    // Grading.
    const std::size_t pageBytes = ResultPageBytes();
    // Clamped to 1..4 so the plane loops stay inside planeCounts.
    const int planes = std::clamp<int>(AP_FlashSet.ucPlanes, 1, 4);
    // A bad-block count above this is taken as an overflowed table: wICBlock 1000 with 2 dies per
    // CE gives 499.
    const int bbLimit = AP_Flash.wICBlock / std::max<int>(AP_FlashSet.ucDiePerCE, 1) - 1;
    // PageSlot picks the die's channel slot out of this buffer.
    std::vector<uint8_t> buffer(kResultChannels * pageBytes, 0);
    AP_Instance_T& inst = AP_Instance[port];
    for (const auto& die : dies) {
        const ResultSlot slot = SlotOf(die, mode, maxTagBK);
        // A slot outside the table, as RDT numbering can give, counts as result-less.
        if (!slot.valid) {
            ++t.resultLess;
            continue;
        }
        const uint16_t block = list[slot.ch][slot.bank];
        LogPrint("============================================================ wRsltBlk[%d][%d]=%x\n", slot.ch,
                 slot.bank, block);
        if (block == 0) {
            ++t.resultLess;
            continue;
        }
        // Zeroed before each read so the previous page's bytes cannot be decoded as this page.
        std::fill(buffer.begin(), buffer.end(), 0);
        platform::SleepMs(50);
        const PageReadOutcome bb = ReadResultPage(port, slot.ch, slot.bank, block, SORTING_BBTABLE_PAGE_NO, buffer);
        if (bb == PageReadOutcome::ReadCommandFail) {
            LogPrint("RDT BB Page read Command: fail. Block:%u\n", block);
            ++t.failures;
            continue;
        }
        if (bb == PageReadOutcome::Ok)
            LogPrint("Read C:%d B:%d Page:%d Success\n", slot.ch, slot.bank, 0);
        else if (bb == PageReadOutcome::StatusFail)
            LogPrint("Read C:%d B:%d Page:%d Status Fail(SORTING BBTABLE_PAGE_NO) SN\n", slot.ch, slot.bank, 0);
        else
            LogPrint("Read C:%d B:%d Page:%d Sts Command Fail(SORTING BBTABLE_PAGE_NO) SN\n", slot.ch, slot.bank, 0);
        // A failed status or a failed status query counts one failure, like a refused read above.
        if (bb != PageReadOutcome::Ok) {
            LogPrint("Get BB table Fail !!\n");
            ++t.failures;
            LogPrint("This die Fail \n");
            continue;
        }
        const auto bbPage = PageSlot(buffer, slot.ch, pageBytes);
        const uint16_t bbNum = BBNumOf(bbPage);
        // An overflowed count skips the die with nothing tallied, so it changes the verdict
        // neither way.
        if (bbNum > bbLimit) {
            LogPrint("====== > BB num overflow Block\n");
            continue;
        }
        std::array<int, 4> planeCounts{};
        // Each mask has a bit per plane: a mask of 5 with 4 planes adds one to plane 0 and one to
        // plane 2.
        for (const auto& e : BBTableEntries(bbPage, bbNum))
            for (int p = 0; p < planes; ++p)
                if (e.mask >> p & 1)
                    ++planeCounts[static_cast<std::size_t>(p)];
        // A block bad in two planes counts twice; planes past the clamp stay 0.
        const int dieTotal = planeCounts[0] + planeCounts[1] + planeCounts[2] + planeCounts[3];
        LogPrint("Read All BB, C:%d B:%d BLK:%d BaddieCount:%d, P0:%d P1:%d P2:%d P3:%d\n", slot.ch, slot.bank, block,
                 dieTotal, planeCounts[0], planeCounts[1], planeCounts[2], planeCounts[3]);

        std::fill(buffer.begin(), buffer.end(), 0);
        const auto markRead = ReadResultPage(port, slot.ch, slot.bank, block, SORTING_MARK_PAGE_NO, buffer, false);
        // A refused read and a page that will not decode both end the die as one failure.
        const auto mark =
            markRead == PageReadOutcome::Ok ? DecodeMarkPage(PageSlot(buffer, slot.ch, pageBytes)) : std::nullopt;
        if (!mark) {
            LogPrint("RDT Mark Page read command: fail. Block:%u\n", block);
            ++t.failures;
            continue;
        }
        const uint8_t tagDie = mark->ucTagDie;
        // Each graded die overwrites the instance's summary, so each die's Advance checks see its
        // own values.
        for (int i = 0; i < kRdtSummaryCount; ++i)
            inst.dwRdtSummary[i] = mark->summary[i];
        const auto driveBB = static_cast<uint16_t>(mark->summary[kRdtTBB]);
        LogPrint("Mark page wRDTBadperDrive = %d \n", driveBB);

        std::fill(buffer.begin(), buffer.end(), 0);
        const auto wholeRead =
            ReadResultPage(port, slot.ch, slot.bank, block, SORTING_WHOLE_INFO_PAGE_NO, buffer, false);
        const auto whole =
            wholeRead == PageReadOutcome::Ok ? DecodeWholeInfo(PageSlot(buffer, slot.ch, pageBytes)) : std::nullopt;
        if (!whole) {
            LogPrint("RDT WHOLE info Page read command: fail. Block:%u\n", block);
            ++t.failures;
            continue;
        }
        inst.ucRdtErrBitTh = whole->errBitTh;
        inst.ucRdtSlcErrBitTh = whole->slcErrBitTh;
        inst.wRdtSlcLoops = whole->slcLoops;
        // Non-SLC loops are the total less the SLC loops: 300 total with 100 SLC gives 200.
        inst.wRdtNonSlcLoops = static_cast<uint16_t>(static_cast<uint16_t>(whole->totalLoops) - whole->slcLoops);
        inst.wRdtMaxTemp = whole->tsad;
        const SortThresholds th = ThresholdsOf(*whole);
        StoreSortThresholds(th);

        // A nonzero per-drive limit selects the per-drive check; zero selects the per-plane and
        // per-die checks.
        const bool bbb = th.maxBBPerDrive != 0;
        LogPrint(bbb ? "This disk (Port %d) is BBB \n" : "This disk (Port %d) is 1.x \n", port + 1);
        // ucTagDie picks this die's byte from the results; an index past them is a failure.
        if (tagDie >= whole->bResult.size()) {
            LogPrint("ucTagDie %d out of range\n", tagDie);
            ++t.failures;
            continue;
        }
        const uint8_t verdict = whole->bResult[tagDie];
        // A nonzero verdict fails the die, which still goes on to the bad-block checks.
        if (verdict != 0) {
            ++t.failures;
            LogPrint("This die RDT Test Fail(0x%X) \n", verdict);
        } else {
            LogPrint("========== >ucTagDie = %d   RDT test Pass\n ", tagDie);
        }
        const bool advance = AP_RDT_Param.Advance_TH != 0;
        if (!bbb) {
            for (int p = 0; p < planes; ++p)
                if (planeCounts[static_cast<std::size_t>(p)] >= th.maxBBPerPlane) {
                    LogPrint("FailCount 1\n");
                    ++t.failures;
                }
            if (dieTotal >= th.maxBBPerDie) {
                LogPrint("FailCount 2\n");
                ++t.failures;
            }
            if (advance)
                AdvanceChecks({1, 2, 3, 4, 6, 7}, inst, planeCounts, planes, dieTotal, t);
        } else {
            if (driveBB >= th.maxBBPerDrive) {
                LogPrint("FailCount 3(AP_RDT_Param.wRDTBadperDrive = %d)\n", th.maxBBPerDrive);
                ++t.failures;
            }
            if (advance)
                AdvanceChecks({1, 2, 5, 6, 7}, inst, planeCounts, planes, dieTotal, t);
        }
    }
    // A failure anywhere fails the drive; result-less dies outrank warnings.
    if (t.failures > 0) {
        LogPrint("return 1\n");
        return SortVerdict::Fail;
    }
    if (t.resultLess > 0) {
        LogPrint("return 2\n");
        return SortVerdict::ResultLess;
    }
    // warnings only grow when Advance_TH is set, so this test restates that.
    if (AP_RDT_Param.Advance_TH != 0 && t.warnings > 0) {
        LogPrint("return 4\n");
        return SortVerdict::Warning;
    }
    LogPrint("return 0\n");
    return SortVerdict::Pass;
}
