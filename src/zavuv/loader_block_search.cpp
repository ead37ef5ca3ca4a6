/*
 * Finds which of the four code blocks of each channel/bank slot carry the loader signature, and
 * records the result for the port. VP_SearchCodeBlock walks the slots through their die-map write
 * locations. In search mode it reads page 0 of blocks 0 to 3 and keeps up to two signed blocks. On
 * download it takes the blocks from bLoaderBlockMap, checks them with VP_PROC_CheckCodeblockYield
 * and reads the first one back. The slot bitmaps end at the start of the caller's buffer, and
 * their total sets EnGetFillup_CB.
 */
#include "records/records.h"
#include "records/run_state.h"
#include "zavuv/ap_instance.h"
#include "zavuv/die_location.h"
#include "zavuv/loader_block.h"
#include "zavuv/log.h"
#include "zavuv/page_ops.h"
#include "zavuv/str_printf.h"
#include "zavuv/vendor_cmd.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr int kChannels = 4;
constexpr int kBanks = 8;

bool IsLoaderBlockSignature(const uint8_t* page) {
    return std::memcmp(page, AP_Flash.LoaderBlocksSignature, sizeof AP_Flash.LoaderBlocksSignature) == 0;
}

// Reads logical page 0 of a code block at the write location; true when it read with a good
// status and carries the loader signature (the page is moved to the buffer start).
bool ReadSignaturePage(uint8_t port, const DieLocation& loc, uint16_t block, std::span<uint8_t> buffer, bool dumpSlot) {
    std::memset(buffer.data(), 0, 4);
    const uint8_t spp = AP_Flash.ucSectorPerPage;
    if (!VA_ReadPage(port, loc.writeCh, loc.writeCe, block, wPageMap[0], 0, 1, buffer, spp, spp, false))
        LogPrint("Page read: fail.");
    uint8_t status = 0, extra = 0;
    VC_GDP_GetReturn(port, &status, &extra);
    // The read places each channel's page in its own slot of the buffer, so channel 2's page
    // starts at 2 x PageSlotBytes(); a failed VA_ReadPage is only logged, and the status from
    // VC_GDP_GetReturn decides.
    const std::size_t slot = static_cast<std::size_t>(loc.writeCh) * PageSlotBytes();
    if (dumpSlot) {
        const std::string name = StrPrintf("Readtest_CH%02x_BK%02x", loc.writeCh, loc.writeCe);
        WriteDumpFile(name.c_str(), buffer.data() + slot, std::min<std::size_t>(16384, PageSlotBytes()));
    }
    if (status == 0)
        return false;
    if (slot != 0)
        std::memmove(buffer.data(), buffer.data() + slot, PageSlotBytes());
    return IsLoaderBlockSignature(buffer.data());
}

} // namespace

bool VP_PROC_CheckCodeblockYield(uint8_t port, uint8_t channel, uint8_t bank, uint8_t block) {
    if (DozLogOn(kDozLogDetail))
        LogPrint("CheckCodeblockYield =C%d B%d BL%d \n ", channel, bank, block);
    // The bounds keep the lookup inside the [4][8] map and the block within the 8 bits of one
    // entry.
    if (channel < kChannels && bank < kBanks && block < 8 &&
        (AP_Instance[port].LdrBlkSearchMap[channel][bank] >> block) & 1)
        return true;
    LogPrint("###### Fail !!! VP PROC_CheckCodeblockYield channel %d, bank %d, block %x\n", channel, bank, block);
    return false;
}

bool VP_IsDownloadOnly() {
    const AP_INIState_T& s = RunINIState();
    const bool only = s.enTestItemIndex[10] == 1 && s.enTestItemIndex[9] == 0;
    LogPrint(only ? "Is Download Only\n" : "Not Download Only\n");
    return only;
}

bool VP_SearchCodeBlock(uint8_t port, std::span<uint8_t> buffer, bool search) {
    AP_INIState_T& s = RunINIState();
    AP_Instance_T& inst = AP_Instance[port];
    // These two refusals return before the buffer is checked or written, so its contents stay as
    // they were.
    if (search && s.bToolMode == 1)
        return false;
    if (search && s.enTestItemIndex[9] && !s.enLaterToEarly && !s.enAutoInherit)
        return false;
    // The 32 bytes are the [4][8] bitmap that is copied to the buffer's start at the end.
    const std::size_t need = std::max<std::size_t>(static_cast<std::size_t>(kChannels) * PageSlotBytes(), 32);
    if (buffer.size() < need) {
        LogPrint("Port(%d) VP_SearchCodeBlock: buffer of %zu bytes, %zu needed\n", port + 1, buffer.size(), need);
        return false;
    }
    const int channels = std::min<int>(AP_FlashSet.ucChannel, kChannels);
    const int banks = std::min<int>(AP_FlashSet.ucBank, kBanks);
    uint8_t bitmap[kChannels][kBanks] = {};
    for (int ch = 0; ch < channels; ++ch) {
        for (int bank = 0; bank < banks; ++bank) {
            const auto loc = SlotWriteLocation(s, ch, bank);
            if (!loc) {
                if (!SlotInUse(s, ch, bank))
                    LogPrint("continue ChNo %d,BankNo %d  \n", ch, bank);
                else
                    LogPrint("Port(%d) CH%d BK%d has no place in the die map\n", port + 1, ch, bank);
                continue;
            }
            if (search) {
                LogPrint("********************************************************* "
                         "AP_INIState.bBank_Ch_Remap[%d][%d] %d  PhCHCE = %x \n",
                         ch, bank, loc->physCode, loc->physCode);
                LogPrint("*********************************************************\t WriteCH = %d,WriteCE = %d \n",
                         loc->writeCh, loc->writeCe);
                int found = 0;
                for (uint16_t k = 0; k < kCodeBlockCount; ++k) {
                    // The read runs for all four blocks, but only the first two signed ones are
                    // kept: blocks 0, 2 and 3 signed give bitmap 0x05 and wLoaderBlock {0, 2}.
                    // wLoaderBlock is one pair per port, so each slot that finds blocks overwrites
                    // what an earlier slot left.
                    if (ReadSignaturePage(port, *loc, k, buffer, false) && found < kLoaderBlockNum) {
                        bitmap[ch][bank] |= static_cast<uint8_t>(1u << k);
                        inst.wLoaderBlock[found++] = k;
                    }
                }
                continue;
            }
            // Known loader blocks (download): check them against the search and read them back.
            inst.wLoaderBlock[0] = inst.wLoaderBlock[1] = 0xFF;
            int n = 0;
            // The lowest two set bits of the known map become the loader blocks, so 0x0A gives {1,
            // 3}; an entry not filled keeps the 0xFF set just before.
            for (int k = 0; k < 8 && n < kLoaderBlockNum; ++k)
                if ((inst.bLoaderBlockMap[ch][bank] >> k) & 1)
                    inst.wLoaderBlock[n++] = static_cast<uint16_t>(k);
            bool yield = true;
            // Once one check fails, the && skips the rest. Only a slot whose blocks all passed and
            // whose first block reads back signed takes the known map as its bitmap.
            for (int i = 0; i < std::min<int>(inst.ucLoaderBlockNum, kLoaderBlockNum) && i < n; ++i)
                yield = yield && VP_PROC_CheckCodeblockYield(port, static_cast<uint8_t>(ch), static_cast<uint8_t>(bank),
                                                             static_cast<uint8_t>(inst.wLoaderBlock[i]));
            if (yield && n > 0 && ReadSignaturePage(port, *loc, inst.wLoaderBlock[0], buffer, true))
                bitmap[ch][bank] = inst.bLoaderBlockMap[ch][bank];
        }
    }
    int total = 0;
    for (int ch = 0; ch < channels; ++ch) {
        for (int bank = 0; bank < banks; ++bank) {
            if (DozLogOn(kDozLogDetail))
                LogPrint("Search Code Block  at Ch%d,BK%d ,  %02x \n", ch, bank, bitmap[ch][bank]);
            // In unbalanced mode only slots in use count towards the total.
            if (s.bUnbalance == 0 || SlotInUse(s, ch, bank)) {
                const int n = std::popcount(bitmap[ch][bank]);
                LogPrint("CBLnmu = %d \n ", n);
                total += n;
            }
        }
    }
    // Byte ch x 8 + bank of the buffer now holds that slot's bitmap; the copy happens even when
    // nothing was found.
    std::memcpy(buffer.data(), bitmap, sizeof bitmap);
    LogPrint(" ucLDBKCount = %d \n", total);
    if (total == 0) {
        LogPrint(" ucLDBKCount0 = %d \n", total);
        return false;
    }
    // Only an exact match with bCB_Threshold counts as full; any other count asks for a fill-up
    // only when EnReGetLDK is set.
    if (total == s.bCB_Threshold) {
        LogPrint("Get full code block \n");
        s.EnGetFillup_CB = 0;
    } else {
        LogPrint("bCB_Threshold = %d , ucLDBKCount = %d \n", s.bCB_Threshold, total);
        if (s.EnReGetLDK)
            LogPrint("#################################################### -Inherit EnReGetLDK\n");
        s.EnGetFillup_CB = s.EnReGetLDK ? 1 : 0;
    }
    return true;
}
