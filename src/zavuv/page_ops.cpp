/*
 * Turns page-level requests into vendor commands. Reads gather one page per channel into
 * consecutive slots of the caller's buffer. Writes split a run of whole pages into chunks of at
 * most 128 sectors, each with a bitmap of the slots it fills. System-firmware reads place slots at
 * fixed offsets of a 128 KB buffer. Sizes come from the selected flash's sectors per page, and the
 * page read, write and system read refuse when that is zero. The remaining functions wrap one
 * command each and turn its answer of 1 into true.
 */
#include "zavuv/page_ops.h"

#include "records/records.h"
#include "zavuv/log.h"
#include "zavuv/std_cmd.h"
#include "zavuv/vendor_cmd.h"
#include "zavuv/vendor_exec.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Cap on the sectors sent or read in one command.
constexpr uint32_t kChunkSectors = 128;
constexpr uint8_t kSysAllChannels = 0xFF;
// IDENTIFY words 27-46: the 40-byte model number field.
constexpr std::size_t kModelOffset = 54;
constexpr std::size_t kModelBytes = 40;

VcPageAddr Addr(uint8_t channel, uint8_t bank, uint16_t block, uint16_t page, uint8_t ecc, uint8_t scramble,
                uint8_t pageSize, uint32_t address) {
    VcPageAddr a;
    a.channel = channel;
    a.bank = bank;
    a.block = block;
    a.page = page;
    a.eccMode = ecc;
    a.option1 = scramble;
    a.option2 = pageSize;
    a.value = address;
    return a;
}

// Logs and returns true when the buffer cannot hold need bytes; callers then return false before
// sending anything.
bool TooSmall(uint8_t port, const char* op, std::size_t have, std::size_t need) {
    if (have >= need)
        return false;
    LogPrint("Port(%d) %s: buffer of %zu bytes, %zu needed\n", port + 1, op, have, need);
    return true;
}

} // namespace

std::size_t PageSlotBytes() {
    return static_cast<std::size_t>(AP_Flash.ucSectorPerPage) * 512;
}

bool VA_ReadPage(uint8_t port, uint8_t channel, uint8_t bank, uint16_t block, uint16_t page, uint8_t eccMode,
                 uint8_t scramble, std::span<uint8_t> buffer, uint32_t /*sectors*/, uint8_t pageSize, bool alternate) {
    LogPrint("Read page ucCh = %02x,ucBank = %02x,wBlockNo = %02x,wPageNo = %02x ,bECCmode = %d\n", channel, bank,
             block, page, eccMode);
    const uint32_t spp = AP_Flash.ucSectorPerPage;
    const uint8_t count = AP_FlashSet.ucChannel;
    // A channel equal to the channel count selects every channel: with 4 channels, channel 4 reads
    // channels 0-3 into slots 0-3.
    const bool all = channel == count;
    const uint8_t first = all ? 0 : channel;
    const uint8_t last = all ? static_cast<uint8_t>(count == 0 ? 0 : count - 1) : channel;
    // The buffer is sized to the last slot touched. A read of channel 2 alone still needs three
    // slots, since its page lands at 2 x slot bytes.
    if (spp == 0 || (all && count == 0) ||
        TooSmall(port, "VA_ReadPage", buffer.size(), (static_cast<std::size_t>(last) + 1) * PageSlotBytes()))
        return false;
    for (uint32_t c = first; c <= last; ++c) {
        const VcPageAddr a = Addr(static_cast<uint8_t>(c), bank, block, page, eccMode, scramble, pageSize, 0);
        uint8_t* slot = buffer.data() + c * PageSlotBytes();
        // alternate picks the diagnostic-program read instead of the loader read. The first
        // failing channel ends the loop, and the slots already read stay filled.
        const int r = alternate ? VC_GDP_ReadPage(port, a, slot, spp) : VC_LDR_ReadPage(port, a, slot, spp);
        if (r != 1)
            return false;
    }
    return true;
}

bool VA_ReadPageCh(uint8_t port, uint8_t channel, uint8_t bank, uint16_t block, uint16_t page, uint8_t eccMode,
                   uint8_t scramble, std::span<uint8_t> buffer, uint32_t sectors, uint8_t pageSize) {
    if (TooSmall(port, "VA_ReadPageCh", buffer.size(), static_cast<std::size_t>(sectors) * 512))
        return false;
    // The address carries the channel in steps of 0x8000: channel 2 gives 0x10000.
    const VcPageAddr a = Addr(channel, bank, block, page, eccMode, scramble, pageSize, channel * 0x8000u);
    return VC_GDP_ReadPageCh(port, a, buffer.data(), sectors) == 1;
}

bool VA_WritePage(uint8_t port, uint8_t channel, uint8_t bank, uint16_t block, uint16_t page, uint8_t eccMode,
                  uint8_t scramble, std::span<uint8_t> buffer, uint32_t sectors, uint8_t pageSize) {
    // In auto-test mode the write reports success without sending anything.
    if (RunINIState().EnAutoTestMode)
        return true;
    const uint32_t spp = AP_Flash.ucSectorPerPage;
    if (spp == 0 || TooSmall(port, "VA_WritePage", buffer.size(), static_cast<std::size_t>(sectors) * 512))
        return false;
    // The controller programs whole page slots only: a part of a page would carry an empty
    // slot bitmap and be written nowhere, so it is refused before anything is sent.
    if (sectors == 0 || sectors % spp != 0) {
        LogPrint("Port(%d) VA_WritePage: %u sectors are not whole pages of %u sectors\n", port + 1, sectors, spp);
        return false;
    }
    uint32_t slot = 0;
    uint32_t sent = 0;
    while (sent < sectors) {
        // Example with 32 sectors per page and 256 sectors: the first chunk of 128 covers slots
        // 0-3 (bitmap 0x0F, address 0). The second covers slots 4-7 (bitmap 0xF0, address 4 x 32 x
        // 512 = 65536).
        const uint32_t chunk = std::min(sectors - sent, kChunkSectors);
        uint32_t bitmap = 0;
        for (uint32_t k = slot; k < slot + chunk / spp; ++k)
            bitmap |= 1u << (k % 32);
        const VcPageAddr a = Addr(channel, bank, block, page, eccMode, scramble, pageSize, slot * spp * 512);
        // The bitmap travels as one byte: slots 8 and up do not appear in it.
        if (VC_LDR_WritePage(port, a, static_cast<uint8_t>(bitmap),
                             buffer.data() + static_cast<std::size_t>(sent) * 512, chunk) != 1)
            return false;
        slot += chunk / spp;
        sent += chunk;
    }
    return true;
}

bool VA_SysReadPage(uint8_t port, uint8_t firstSlot, uint8_t bank, uint16_t blockUnit, uint16_t block, uint16_t page,
                    uint8_t eccMode, uint8_t scramble, std::span<uint8_t> buffer, uint32_t sectors) {
    LogPrint("### VA_SysReadPage -  ucChMap = %d ,ucBank = %d ,wBlockUnit = %x,wBlock = %x,wPageNo = %x,bECCmode = "
             "%d,bScramble = %d \n",
             firstSlot, bank, blockUnit, block, page, eccMode, scramble);
    if (TooSmall(port, "VA_SysReadPage", buffer.size(), kSysPageBufferBytes))
        return false;
    std::fill_n(buffer.begin(), kSysPageBufferBytes, uint8_t{0});
    const uint32_t spp = AP_Flash.ucSectorPerPage;
    if (spp == 0)
        return false;
    const uint32_t slotBytes = spp * 512;
    // Odd blocks start in a second area: with 32 sectors per page the base is 32 x 4096 = 131072.
    const uint32_t base = (block & 1) ? spp * 4096 : 0;
    uint32_t slot = firstSlot;
    uint32_t done = 0;
    bool ok = true;
    while (done < sectors) {
        const uint32_t chunk = std::min(sectors - done, kChunkSectors);
        const std::size_t at = static_cast<std::size_t>(slot) * slotBytes;
        // A chunk that would run past the 128 KB buffer ends the whole read at once. A failed
        // read, by contrast, is logged and skipped, so later chunks still run.
        if (at + static_cast<std::size_t>(chunk) * 512 > kSysPageBufferBytes) {
            LogPrint("Port(%d) VA_SysReadPage: slot %u lies past the buffer\n", port + 1, slot);
            return false;
        }
        // Every chunk is asked of all channels (0xFF). firstSlot and the slot counter only choose
        // the device address and the buffer position.
        if (VC_SYS_ReadPage(port, kSysAllChannels, bank, blockUnit, page, eccMode, scramble, base + slot * slotBytes,
                            buffer.data() + at, chunk) != 1) {
            LogPrint("Port(%d) VA_SysReadPage: read of slot %u failed\n", port + 1, slot);
            ok = false;
        }
        slot += chunk / spp;
        done += chunk;
    }
    return ok;
}

bool VA_ReadReg(uint8_t port, uint32_t address, uint8_t* value) {
    return VC_LDR_ReadReg(port, address, value) == 1;
}

uint8_t VA_GetGPIO(uint8_t port, uint8_t bit) {
    uint8_t value = 0;
    // The input byte is at kGpioInputAddress + bit/8 and the mask is bit%8. Bit 10 reads address +
    // 1 and masks 0x04, so a high input answers 0x04, not 1.
    if (!VA_ReadReg(port, kGpioInputAddress + bit / 8, &value)) {
        LogPrint("Port(%d) VA_GetGPIO: register read failed, input %d taken as low\n", port + 1, bit);
        return 0;
    }
    return static_cast<uint8_t>(value & (1u << (bit % 8)));
}

bool VA_GetFlashParam(uint8_t port, uint8_t* sector, uint8_t param1, uint8_t param2) {
    return VC_GDP_GetFlashParam(port, param1, param2, sector) == 1;
}

bool VA_CheckVID(uint8_t port, uint8_t* sector, uint8_t param1, uint8_t param2) {
    return VC_GDP_CheckVID(port, param1, param2, sector) == 1;
}

bool VA_ReadFlashModule(uint8_t port, uint8_t* buffer, uint32_t sectors) {
    return VC_GDP_ReadFlashModule(port, buffer, sectors) == 1;
}

bool VA_ReadFlashID(uint8_t port, uint8_t channel, uint8_t bank, uint8_t* buffer, uint32_t sectors, uint8_t option1,
                    uint8_t option2) {
    return VC_LDR_ReadFlashID(port, channel, bank, option1, option2, buffer, sectors) == 1;
}

bool VA_GetExecResult(uint8_t port, uint8_t* buffer, uint32_t sectors) {
    return VC_GDP_GetPreCheckResult(port, buffer, sectors) == 1;
}

bool VA_SetPLD(uint8_t port, uint8_t value) {
    return VC_SYS_SetPLD(port, value) == 1;
}

bool VA_GetErrorCount(uint8_t port, uint8_t* buffer4) {
    // The first byte is zeroed before the command is sent.
    buffer4[0] = 0;
    return VC_GDP_GetErrorCount(port, buffer4, 4) == 1;
}

bool VA_Identify(uint8_t port, uint8_t* buffer, uint32_t sectors) {
    return VC_STD_Identify(port, buffer, sectors) == 1;
}

bool VA_SATA_ReadCmd(uint8_t port, uint8_t* buffer, uint32_t sectors, bool ext48, uint8_t lbaLow) {
    return VC_SATA_ReadCmd(port, buffer, sectors, ext48, lbaLow) == 1;
}

bool VA_GetFwBadList(uint8_t port, uint8_t* buffer, uint32_t sectors, uint8_t die, uint8_t param) {
    return VC_SYS_GetFwBadList(port, die, param, 0, buffer, sectors) == 1;
}

bool VA_EraseAll(uint8_t port) {
    return VC_SYS_EraseAll(port) == 1;
}

bool ReadModelText(uint8_t port, char (&model)[kModelTextSize]) {
    std::memset(model, 0, sizeof model);
    std::array<uint8_t, 512> id{};
    if (!VA_Identify(port, id.data(), 1))
        return false;
    // ATA strings hold two characters per word with the first in the high byte, so each pair is
    // swapped. i stops at 38, which covers all 40 bytes; the rest of the 80-byte text stays zero.
    for (std::size_t i = 0; i + 1 < kModelBytes; i += 2) {
        model[i] = static_cast<char>(id[kModelOffset + i + 1]);
        model[i + 1] = static_cast<char>(id[kModelOffset + i]);
    }
    return true;
}

bool ReadProductText(uint8_t port, char (&product)[kProductTextSize]) {
    std::memset(product, 0, sizeof product);
    std::array<uint8_t, 40> inq{};
    if (VC_STD_Inquiry(port, inq.data()) != 1)
        return false;
    // Copies 24 bytes from offset 8 (vendor, then product, in the INQUIRY data). The last byte of
    // the text keeps the zero from memset.
    std::memcpy(product, inq.data() + 8, kProductTextSize - 1);
    return true;
}
