/*
 * Runs block erases through VC_LDR_EraseBlock, taking channel and bank bytes from the run's INI
 * state and flash settings, and runs the system firmware's erase-all through the vendor command
 * layer. The erase loops read their configuration from RunINIState(), AP_Flash and AP_FlashSet.
 * VP_EraseAllBlocks also reads and clears the controller's error count every ten erases.
 */
#include "zavuv/erase_ops.h"

#include "platform/clock.h"
#include "records/records.h"
#include "records/run_state.h"
#include "zavuv/log.h"
#include "zavuv/mode_control.h"
#include "zavuv/not_carried.h"
#include "zavuv/page_ops.h"
#include "zavuv/vendor_cmd.h"
#include "zavuv/vendor_exec.h"

#include <array>
#include <vector>

namespace {

constexpr int kCodeBlocks = 4;
constexpr int kEraseAllPolls = 21;
constexpr uint8_t kReplyLba = 0xFF;
constexpr std::size_t kErrorCountBytes = 6400;

uint8_t DiesPerCe() {
    // A die count of 0 is taken as 1, so the block divisions below never divide by zero.
    return AP_Flash.ucDieNum == 0 ? 1 : AP_Flash.ucDieNum;
}

// Bank byte of the all-banks erases: [FlashSetting] Bank x dies per CE.
uint8_t AllBanksByte() {
    // For example, Bank 4 with 2 dies per CE gives bank byte 8.
    return static_cast<uint8_t>(RunINIState().Bank * DiesPerCe());
}

} // namespace

bool ClearErrorCount(uint8_t port) {
    std::vector<uint8_t> buffer(kErrorCountBytes, 0);
    // If the read fills nothing, the zeroed buffer makes the log show 0.
    VA_GetErrorCount(port, buffer.data());
    LogPrint("Clear Error Count=%d\n", buffer[0]);
    return true;
}

bool ClearCodeBlock(uint8_t port, uint8_t /*unused1*/, uint8_t /*unused2*/) {
    const AP_INIState_T& s = RunINIState();
    // In AutoTestMode nothing is erased and the call reports success.
    if (s.EnAutoTestMode)
        return true;
    for (uint16_t block = 0; block < kCodeBlocks; ++block)
        if (VC_LDR_EraseBlock(port, s.bMaxChNum, AllBanksByte(), block, 0, 1) != 1)
            return false;
    return true;
}

bool VP_EraseAllBlocks(uint8_t port, uint8_t /*unused1*/, uint8_t /*unused2*/, uint32_t* failedErases) {
    const AP_INIState_T& s = RunINIState();
    const uint8_t dies = DiesPerCe();
    const uint8_t planes = AP_FlashSet.ucPlanes == 0 ? 1 : AP_FlashSet.ucPlanes;
    LogPrint("Erase Block Channel=%d,Bank=%d,bMaxDie=%d \n", s.Channel, s.Bank, dies);
    // Blocks are counted per die and stepped by the plane count: 2048 blocks, 2 dies and 2 planes
    // give end 1024 and 512 erases at blocks 0, 2, ... 1022.
    const uint32_t end = AP_Flash.wICBlock / dies;
    uint32_t erases = 0, failed = 0;
    for (uint32_t block = 0; block < end; block += planes, ++erases) {
        // The count is cleared before erases 0, 10, 20, ... and once more after the loop.
        if (erases % 10 == 0)
            ClearErrorCount(port);
        if (VC_LDR_EraseBlock(port, s.bMaxChNum, AllBanksByte(), static_cast<uint16_t>(block), planes, 0) != 1) {
            LogPrint("Erase Fail Block wBlockNo=%d \n", block);
            ++failed;
        }
        platform::SleepMs(s.werasedelaySec);
        // Drives with more than 32 LUNs wait twice the erase delay after each erase.
        if (s.bLunNumCount > 32)
            platform::SleepMs(s.werasedelaySec);
    }
    ClearErrorCount(port);
    if (failedErases)
        *failedErases = failed;
    return true;
}

bool VP_EraseResultBlocks(uint8_t port) {
    const AP_INIState_T& s = RunINIState();
    const int channels = std::min<int>(AP_FlashSet.ucChannel, 4);
    // The slot count is dies per CE times banks, capped at 16 (2 dies and 8 banks already reach
    // it); the slot number is passed as the bank byte of the erase.
    const int slots = std::min<int>(AP_FlashSet.ucDiePerCE * AP_FlashSet.ucBank, 16);
    for (int ch = 0; ch < channels; ++ch) {
        for (int slot = 0; slot < slots; ++slot) {
            const uint16_t block = s.wSortRsltBlk[ch][slot];
            if (block == 0) {
                LogPrint("CH%d BK%d no Sort result block !\n", ch, slot);
                continue;
            }
            LogPrint(" wRsltBlk[%d][%d]=%x \n", ch, slot, block);
            // The block came from the drive's scan: a code block or one past the die's blocks
            // is a garbled answer, never erased.
            if (block < kCodeBlocks || block >= AP_Flash.wICBlock / DiesPerCe()) {
                LogPrint("Sort result block %d is outside the data blocks\n", block);
                return false;
            }
            if (VC_LDR_EraseBlock(port, static_cast<uint8_t>(ch), static_cast<uint8_t>(slot), block, 0, 0) != 1) {
                LogPrint("Erase Fail Block wBlockNo=%d \n", block);
                return false;
            }
        }
    }
    return true;
}

int VP_EraseAllData(uint8_t port) {
    // On a bridge path the erase would answer success unsent and the drive keep its data.
    if (RefuseNotCarried(port, "Erase All Data", {kCmdEraseAll}))
        return 0;
    const uint64_t capacityMB = VP_GetCapacityMB(port);
    // Integer division: 1,999 MB gives 9 seconds, and anything under 200 MB gives no wait at all.
    const uint64_t waitMs = capacityMB / 200 * 1000;
    if (!VA_EraseAll(port))
        return 0;
    // The wait can be long (over 20 minutes on a large drive): it runs on the port's
    // interruptible clock, so the stop flag ends it.
    for (uint64_t left = waitMs; left > 0;) {
        const auto slice = static_cast<uint32_t>(std::min<uint64_t>(left, 60000));
        if (!platform::SleepMs(slice))
            return 0;
        left -= slice;
    }
    std::array<uint8_t, 512> reply{};
    // Each poll re-enables vendor commands and clears the reply first, so a reply left from an
    // earlier poll cannot match. The first poll has no sleep before it, so the polls span about 20
    // seconds.
    for (int attempt = 0; attempt < kEraseAllPolls; ++attempt) {
        if (attempt > 0 && !platform::SleepMs(1000))
            return 0;
        VP_EnableVendorCmd(port, true);
        reply.fill(0);
        if (VA_SATA_ReadCmd(port, reply.data(), 1, false, kReplyLba) && reply[0] == 0xE5 && reply[1] == 'Z' &&
            reply[2] == 'Q')
            return 1;
    }
    return 0;
}
