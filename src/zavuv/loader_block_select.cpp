/*
 * Builds the loader-block choice for one port. VP_PROC_GetLoaderBlock fills a 4 x 8 byte bitmap,
 * with one byte per channel and bank and one bit per code block. The bitmap comes from the
 * settings' assigned map, from a search of the drive, or from the diagnostic program's result. It
 * saves that bitmap in LdrBlkSearchMap, clears gDieMapLdrBlk and hands the bitmap to
 * SelectWithoutThreshold or SelectWithThreshold according to bCB_Threshold. The selectors narrow
 * the bytes by chip revision, write block numbers into wLoaderBlock and may mark gDieMapLdrBlk. On
 * success the narrowed bitmap goes to bLoaderBlockMap and LdrBlkStatusCopy.
 */
#include "platform/operator_message.h"
#include "records/records.h"
#include "records/run_state.h"
#include "zavuv/ap_instance.h"
#include "zavuv/die_location.h"
#include "zavuv/gdp_program.h"
#include "zavuv/loader_block.h"
#include "zavuv/log.h"
#include "zavuv/page_ops.h"
#include "zavuv/str_printf.h"

#include <cstring>
#include <string>

namespace {

// The bitmap's fixed shape; every selector scan is bounded by SlotRange within it, while all 32
// bytes are still read and stored.
constexpr int kChannels = 4;
constexpr int kBanks = 8;
using Bitmaps = uint8_t[kChannels][kBanks];

struct Slots {
    int channels = 0;
    int banks = 0;
};

// Clamps the settings' counts to that shape, so a ucChannel of 6 still scans only channels 0-3 and
// a ucBank of 3 scans banks 0-2.
Slots SlotRange() {
    return {std::min<int>(AP_FlashSet.ucChannel, kChannels), std::min<int>(AP_FlashSet.ucBank, kBanks)};
}

// Counts, per pair, the slots (in use only, when asked) that have both its blocks good.
std::array<int, 6> PairCounts(const Bitmaps& bm, bool inUseOnly) {
    const AP_INIState_T& s = RunINIState();
    const Slots r = SlotRange();
    std::array<int, 6> counts{};
    // A slot adds one to every mask wholly contained in its byte, so a single slot can raise
    // several entries; slots outside SlotRange never count.
    for (int ch = 0; ch < r.channels; ++ch)
        for (int bank = 0; bank < r.banks; ++bank)
            if (!inUseOnly || SlotInUse(s, ch, bank))
                for (std::size_t p = 0; p < kCodeBlockPairMasks.size(); ++p)
                    if ((bm[ch][bank] & kCodeBlockPairMasks[p]) == kCodeBlockPairMasks[p])
                        ++counts[p];
    return counts;
}

// The slot takes the set bits of its bitmap, lowest first, up to two: each is written as the
// next loader block number and marked in gDieMapLdrBlk (never through an absent 0xFF die).
int TakeBlocks(uint8_t port, int ch, int bank, uint8_t bitmap, bool markDieMap) {
    AP_Instance_T& inst = AP_Instance[port];
    // Die numbers of 8 or more, 0xFF among them, still yield block numbers but leave gDieMapLdrBlk
    // untouched.
    const uint8_t die = RunINIState().MPFwBankSet[bank];
    int n = 0;
    // Stops at kLoaderBlockNum entries, so with a limit of two a bitmap of 0x0B gives blocks 0 and
    // 1 and returns 2 without reaching block 3; a bitmap of 0 returns 0.
    for (int k = 0; k < kCodeBlockCount && n < kLoaderBlockNum; ++k) {
        if (!((bitmap >> k) & 1))
            continue;
        if (markDieMap && die < 8)
            inst.gDieMapLdrBlk[die][ch] |= static_cast<uint8_t>(1u << k);
        // wLoaderBlock belongs to the port, not the slot: each call rewrites it from index 0, so
        // after a scan its entries come from the most recent slots with set bits.
        inst.wLoaderBlock[n++] = static_cast<uint16_t>(k);
    }
    return n;
}

void LogPairChoice(int pair, int count) {
    if (DozLogOn(kDozLogDetail))
        LogPrint("=========================== MAX_BlockSel = %d,%d \n ", pair, count);
}

// Only the first four characters of tag are compared, so tag must hold at least four readable
// bytes; the caller passes a terminated copy.
bool IsMaskedFlash(const char* tag) {
    static constexpr const char* kTags[] = {"B0KB", "B16A", "B17A", "B27A"};
    for (const char* t : kTags)
        if (std::strncmp(tag, t, 4) == 0)
            return true;
    return false;
}

// Selection for MPTCB_Threshold 0. False when no slot got two loader blocks.
bool SelectWithoutThreshold(uint8_t port, Bitmaps& bm) {
    AP_INIState_T& s = RunINIState();
    const Slots r = SlotRange();
    // Revision 1 picks one mask for the whole drive, revisions 0, 2 and 3 pick one per slot, and
    // any other revision keeps the bitmap as read before blocks are taken.
    const bool driveWide = s.bChiprevision == 1;
    if (driveWide) {
        // Counts every slot in range, in use or not, unlike the threshold path, which counts only
        // slots in use.
        const auto counts = PairCounts(bm, false);
        const int best = ChooseCodeBlockPair(counts);
        LogPairChoice(best, counts[static_cast<std::size_t>(best)]);
        s.bBlocklocation = kCodeBlockPairMasks[static_cast<std::size_t>(best)];
        // Every slot with any good block is set to exactly the chosen mask; slots with none stay
        // zero and take no blocks below.
        for (int ch = 0; ch < r.channels; ++ch)
            for (int bank = 0; bank < r.banks; ++bank)
                if (bm[ch][bank] != 0)
                    bm[ch][bank] = s.bBlocklocation;
    } else if (s.bChiprevision == 0 || s.bChiprevision == 2 || s.bChiprevision == 3) {
        for (int ch = 0; ch < r.channels; ++ch) {
            for (int bank = 0; bank < r.banks; ++bank) {
                if (s.MPFwBankSet[bank] == 0xFF)
                    continue;
                uint8_t chosen = 0;
                // The first mask in kCodeBlockPairMasks order that the byte wholly contains wins;
                // with none the byte becomes 0, so the slot takes no blocks and cannot count as
                // good.
                for (uint8_t m : kCodeBlockPairMasks) {
                    if ((bm[ch][bank] & m) == m) {
                        chosen = m;
                        break;
                    }
                }
                LogPrint("CH%d BK%d code block = %x\n", ch, bank, chosen);
                bm[ch][bank] = chosen;
                s.bBlocklocation = chosen;
            }
        }
    }
    // A slot is good only when TakeBlocks fills all kLoaderBlockNum entries; one good slot is
    // enough for success, and the others only log.
    int good = 0;
    for (int ch = 0; ch < r.channels; ++ch) {
        for (int bank = 0; bank < r.banks; ++bank) {
            if (s.MPFwBankSet[bank] == 0xFF)
                continue; // a bank the firmware does not use has no die to take blocks for
            if (TakeBlocks(port, ch, bank, bm[ch][bank], true) == kLoaderBlockNum) {
                LogPrint("gDieMapLdrBlk %d \n", AP_Instance[port].gDieMapLdrBlk[s.MPFwBankSet[bank] & 7][ch]);
                LogPrint("CH%d BK%d This die code block select pass(LDBK_BLOCK_NUM = 2) \n", ch, bank);
                ++good;
            } else if (driveWide) {
                LogPrint("CH%d BK%d\tAP_Instance[bInstance].ucLoaderBlockNum < (LDBK_BLOCK_NUM = 2) \n", ch, bank);
            } else {
                LogPrint("CH%d BK%d  AP_Instance[bInstance].ucLoaderBlockNum < (LDBK_BLOCK_NUM = 2) \n", ch, bank);
            }
        }
    }
    if (good == 0) {
        LogPrint("Not search good die to write FW \n");
        return false;
    }
    return true;
}

// Selection for a non-zero MPTCB_Threshold. False when the code blocks are not enough.
bool SelectWithThreshold(uint8_t port, Bitmaps& bm) {
    AP_INIState_T& s = RunINIState();
    AP_Instance_T& inst = AP_Instance[port];
    const Slots r = SlotRange();
    int cbCount = 0;
    // Revision 1: the mask is chosen from slots in use only, each used slot's byte is cut to that
    // mask, and cbCount adds up the blocks every used slot yields, full sets or not.
    if (s.bChiprevision == 1) {
        LogPrint("### A1 \n");
        const auto counts = PairCounts(bm, true);
        const int best = ChooseCodeBlockPair(counts);
        LogPairChoice(best, counts[static_cast<std::size_t>(best)]);
        s.bBlocklocation = kCodeBlockPairMasks[static_cast<std::size_t>(best)];
        for (int ch = 0; ch < r.channels; ++ch) {
            for (int bank = 0; bank < r.banks; ++bank) {
                if (!SlotInUse(s, ch, bank))
                    continue;
                // For example, a byte of 0x05 under a mask of 0x03 leaves 0x01, which yields one
                // block and adds 1 to cbCount.
                bm[ch][bank] &= s.bBlocklocation;
                LogPrint("=======  LdrBlkStatus[%d][%d]= %d  \n", ch, bank, bm[ch][bank]);
                const int n = TakeBlocks(port, ch, bank, bm[ch][bank], true);
                cbCount += n;
                if (n < kLoaderBlockNum)
                    LogPrint("CH%d BK%d\tAP_Instance[%d].ucLoaderBlockNum < (LDBK_BLOCK_NUM = 2) \n", ch, bank, port);
            }
        }
    } else if (s.bChiprevision == 2 || s.bChiprevision == 3) {
        LogPrint("### A2 \n");
        // Both entries are preset to 0xFFFF; an entry that no used slot reaches keeps that value.
        inst.wLoaderBlock[0] = inst.wLoaderBlock[1] = 0xFFFF;
        for (int ch = 0; ch < r.channels; ++ch) {
            for (int bank = 0; bank < r.banks; ++bank) {
                if (!SlotInUse(s, ch, bank))
                    continue;
                uint8_t taken = 0;
                int n = 0;
                // Same lowest-first take as TakeBlocks, but gDieMapLdrBlk stays untouched and the
                // byte is cut to the bits actually taken, e.g. 0x0D becomes 0x05 with a limit of
                // two.
                for (int k = 0; k < kCodeBlockCount && n < kLoaderBlockNum; ++k) {
                    if ((bm[ch][bank] >> k) & 1) {
                        taken |= static_cast<uint8_t>(1u << k);
                        inst.wLoaderBlock[n++] = static_cast<uint16_t>(k);
                    }
                }
                cbCount += n;
                bm[ch][bank] = taken;
                s.bBlocklocation = taken;
                LogPrint("LdrBlkStatus[%d][%d]=%x , bBlocklocation=%x ,bGDCount=%d, bCBCount=%d\n", ch, bank, taken,
                         s.bBlocklocation, n, cbCount);
            }
        }
    } else {
        // Any other chip revision selects nothing and fails nothing (kept as specified).
        return true;
    }
    LogPrint("Final bCBCount=%d\n", cbCount);
    std::string message;
    // QDP drives need a total of at least 2 whatever bCB_Threshold says; other drives need
    // bCB_Threshold unless EnReGetLDK is set, in which case any total passes. For example a total
    // of 3 against a threshold of 4 fails, and the operator sees the port counted from 1.
    if (s.bQDP) {
        if (cbCount < 2)
            message = StrPrintf("Port(%d)Code block not enougth, Threshold = 2 > CB_Count = %d", port + 1, cbCount);
    } else if (!s.EnReGetLDK && cbCount < s.bCB_Threshold) {
        message = StrPrintf("Port(%d)Code block not enougth, Threshold =%d > CB_Count = %d", port + 1, s.bCB_Threshold,
                            cbCount);
    }
    // An empty message means the total passed; only a shortfall asks the operator and fails.
    if (message.empty())
        return true;
    platform::AskOperator({port, "Error", message});
    LogPrint("Code block not enougth!!!\n");
    return false;
}

} // namespace

// Index of the largest count: only a strictly larger count replaces the current best, so ties keep
// the lower index, counts {2, 5, 5, 0, 0, 0} give 1, and all zeros give 0.
int ChooseCodeBlockPair(const std::array<int, 6>& counts) {
    int best = 0;
    for (int p = 1; p < static_cast<int>(counts.size()); ++p)
        if (counts[static_cast<std::size_t>(p)] > counts[static_cast<std::size_t>(best)])
            best = p;
    return best;
}

// Returns 1 with the port's loader-block maps and count set, 0 on any failure. buffer must hold
// kLoaderWorkBufferSize bytes; outside assigned mode it is the search's work area, and its first
// 32 bytes become the bitmap.
int VP_PROC_GetLoaderBlock(uint8_t port, std::span<uint8_t> buffer) {
    AP_INIState_T& s = RunINIState();
    AP_Instance_T& inst = AP_Instance[port];
    LogPrint("######### - [%d] PROC_GetLoaderBlock\n", port);
    if (buffer.size() < kLoaderWorkBufferSize) {
        LogPrint("Port(%d) PROC_GetLoaderBlock: buffer of %zu bytes is too small\n", port + 1, buffer.size());
        return 0;
    }
    char tag[5] = {};
    std::memcpy(tag, s.FlashUniName, 4);
    // Reset before the search; the diagnostic-program path below sets kFwRdt.
    if (s.enAutoInherit)
        s.bFWInheritResult = kFwNone;

    Bitmaps bm = {};
    // Assigned mode copies the settings' map as is, with no search, masking or dump.
    if (s.Enassign_CB) {
        LogPrint("Port %d, Assign get LDBK!!! \n", port + 1);
        std::memcpy(bm, s.bDieMapLocation, sizeof bm);
    } else {
        // The drive search runs first; the diagnostic program runs only when it fails.
        if (VP_SearchCodeBlock(port, buffer, true)) {
            LogPrint("Port %d, DOZ get LDBK!!! \n", port + 1);
            if (s.enAutoInherit) {
                const FwClassResult c = ClassifyStoredFirmware(port, buffer);
                // With auto-inherit, any classification other than Found ends the procedure with
                // 0; NothingFound also logs a hint.
                if (c == FwClassResult::NothingFound)
                    LogPrint("check Code block RDT or FW \n ");
                if (c != FwClassResult::Found)
                    return 0;
            }
        } else {
            LogPrint("Port %d, GDP get LDBK!!! \n", port + 1);
            // With enLaterToEarly set, a failed search fails the procedure instead of running the
            // diagnostic program.
            if (s.enLaterToEarly)
                return 0;
            uint8_t status = 0;
            // Both the program run and the result read must succeed; the result lands at the start
            // of buffer.
            if (!VA_GDP_ExecProg(port, 6, 0, &status, true, 0, s.enEarlyBad ? 1 : 0) ||
                !VA_GetExecResult(port, buffer.data(), 1))
                return 0;
            if (s.enAutoInherit)
                s.bFWInheritResult = kFwRdt;
        }
        WriteDumpFile("LDR.raw", buffer.data(), 256);
        const Slots r = SlotRange();
        // Masking needs revision 1, flash maker 0 or 4 and a tag in IsMaskedFlash's list, all
        // together.
        const bool mask = s.bChiprevision == 1 && (AP_FlashSet.ucFlashMaker == 0 || AP_FlashSet.ucFlashMaker == 4) &&
                          IsMaskedFlash(tag);
        for (int ch = 0; ch < kChannels; ++ch) {
            for (int bank = 0; bank < kBanks; ++bank) {
                // Byte ch x 8 + bank, so channel 1 bank 2 reads byte 10; all 32 bytes are read,
                // but only slots within SlotRange are masked to bits 0 and 1.
                bm[ch][bank] = buffer[static_cast<std::size_t>(ch) * kBanks + static_cast<std::size_t>(bank)];
                if (mask && ch < r.channels && bank < r.banks) {
                    LogPrint("B0KB/B16/17A mask 0x03\n");
                    bm[ch][bank] &= 0x03;
                }
            }
        }
    }
    // Saved before selection, so LdrBlkSearchMap keeps the bitmap as found while the selectors
    // rewrite bm.
    std::memcpy(inst.LdrBlkSearchMap, bm, sizeof bm);
    LogPrint("Get Die Map\n");
    // Cleared so the selectors' OR marks start from nothing on every call.
    std::memset(inst.gDieMapLdrBlk, 0, sizeof inst.gDieMapLdrBlk);
    LogPrint("#######################  AP_INIState.bCB Threshold =%d \n", s.bCB_Threshold);

    const bool selected = s.bCB_Threshold == 0 ? SelectWithoutThreshold(port, bm) : SelectWithThreshold(port, bm);
    if (!selected)
        return 0;
    // Set to kLoaderBlockNum on any success, including threshold runs whose slots took fewer
    // blocks.
    inst.ucLoaderBlockNum = kLoaderBlockNum;
    std::memcpy(inst.bLoaderBlockMap, bm, sizeof bm);
    std::memcpy(inst.LdrBlkStatusCopy, bm, sizeof bm);
    return 1;
}
