/*
 * Writes one logical loader page to the same physical page of the loader blocks of every mapped
 * channel/CE pair. WriteLogicalPage checks the logical page number, copies the first page slot
 * over each channel's slot, and turns the logical page into a physical one through wPageMap.
 * VP_WriteDataToLoaderBlock then walks channel by CE, skips unmapped pairs, and finds each pair's
 * write location. It reloads the port's wLoaderBlock pair from that pair's map byte, writes, and
 * can read the page back through Compare. Any failed lookup, write or compare ends the whole call.
 */
#include "zavuv/loader_page_writer.h"

#include "records/records.h"
#include "zavuv/ap_instance.h"
#include "zavuv/die_location.h"
#include "zavuv/log.h"
#include "zavuv/page_ops.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The loader blocks of a pair: the first two set bits among bits 0-3 of its map byte.
void TakeLoaderBlocks(AP_Instance_T& inst, uint8_t mapByte) {
    // 0xFFFF marks an empty entry: a map byte of 0b0100 gives {2, 0xFFFF}, and the write loop
    // skips the second. 0b1011 gives {0, 1}, ignoring bit 3.
    inst.wLoaderBlock[0] = inst.wLoaderBlock[1] = 0xFFFF;
    int m = 0;
    for (uint16_t k = 0; k < 4 && m < 2; ++k)
        if (mapByte & (1u << k))
            inst.wLoaderBlock[m++] = k;
}

bool Compare(uint8_t port, const DieLocation& loc, uint16_t block, uint16_t page, uint8_t eccMode,
             std::span<const uint8_t> written, std::size_t bytes, const char* failText) {
    const std::size_t slot = PageSlotBytes();
    // The read lands in the reading channel's slot, so four slots are allocated and only slot
    // writeCh is compared.
    std::vector<uint8_t> read(slot * 4, 0);
    if (!VA_ReadPage(port, loc.writeCh, loc.writeCe, block, page, eccMode, 0, read, AP_Flash.ucSectorPerPage,
                     AP_Flash.ucSectorPerPage, false))
        return false;
    const uint8_t* got = read.data() + loc.writeCh * slot;
    for (std::size_t i = 0; i < bytes; ++i)
        if (got[i] != written[i]) {
            // The text only picks the separator of the failure line.
            if (std::strcmp(failText, "tab") == 0)
                LogPrint("[Fail] VP WriteDataToLoaderBlock\tdwBufIndex = %zu \n", i);
            else
                LogPrint("[Fail] VP WriteDataToLoaderBlock   dwBufIndex = %zu \n", i);
            return false;
        }
    return true;
}

} // namespace

bool IsDownloadOnlyRun() {
    const AP_INIState_T& s = RunINIState();
    return s.enTestItemIndex[10] == 1 && s.enTestItemIndex[9] == 0;
}

void ReplicatePage(std::span<uint8_t> buffer, std::size_t pageBytes, int count) {
    for (int i = 1; i < count; ++i) {
        const std::size_t at = static_cast<std::size_t>(i) * pageBytes;
        // Replication stops at the first copy that would overrun: a three-slot buffer with count 4
        // fills slots 1 and 2 only.
        if (at + pageBytes > buffer.size())
            return;
        std::memcpy(buffer.data() + at, buffer.data(), pageBytes);
    }
}

bool VP_WriteDataToLoaderBlock(uint8_t port, uint16_t physicalPage, uint8_t eccMode, uint8_t pageKind,
                               std::span<uint8_t> buffer, uint32_t sectors, uint32_t sectors2) {
    if (port >= kApPortCount)
        return false;
    const AP_INIState_T& s = RunINIState();
    AP_Instance_T& inst = AP_Instance[port];
    const bool downloadOnly = IsDownloadOnlyRun();
    const std::size_t bytes = static_cast<std::size_t>(sectors) * 512;
    // Page 0 writes the block numbers into bytes 64 to 67, so shorter buffers are refused even
    // when sectors is small.
    if (buffer.size() < bytes || buffer.size() < 68)
        return false;
    const uint8_t channels = std::min<uint8_t>(AP_FlashSet.ucChannel, 4);
    const uint8_t ces = std::min<uint8_t>(AP_FlashSet.ucBank, 8);
    for (uint8_t i = 0; i < channels; ++i)
        for (uint8_t j = 0; j < ces; ++j) {
            const uint8_t d = s.bBank_Ch_Remap[i][j];
            if (d == 0xFF)
                continue;
            // Only logged: d = 0x21 gives (1 x 4) | 2 = 6.
            const auto ph = static_cast<uint8_t>(((d & 0x0F) * 4) | (d >> 4));
            LogPrint("********************************************************* AP_INIState.bBank_Ch_Remap[%d][%d] %d  "
                     "PhCHCE = %x \n",
                     i, j, d, ph);
            const auto loc = SlotWriteLocation(s, i, j);
            if (!loc) {
                // Never written to a made-up channel: the page write fails.
                LogPrint("Port(%d) channel %d CE %d: physical code %x has no entry in the die map\n", port + 1, i, j,
                         ph);
                return false;
            }
            LogPrint("*********************************************************   WriteCH = %d,WriteCE = %d \n",
                     loc->writeCh, loc->writeCe);
            TakeLoaderBlocks(inst, inst.bLoaderBlockMap[i][j]);
            // Recovery mode tries both entries whatever ucLoaderBlockNum says; empty entries are
            // still skipped.
            const uint8_t count = s.bRecoveryMode ? 2 : std::min<uint8_t>(inst.ucLoaderBlockNum, 2);
            for (uint8_t b = 0; b < count; ++b) {
                const uint16_t block = inst.wLoaderBlock[b];
                if (block == 0xFFFF)
                    continue;
                if (physicalPage == 0) {
                    // Both block numbers go in low byte first, rewritten for each pair because
                    // pairs can hold different blocks; an empty entry is stored as 0xFFFF.
                    buffer[64] = static_cast<uint8_t>(inst.wLoaderBlock[0]);
                    buffer[65] = static_cast<uint8_t>(inst.wLoaderBlock[0] >> 8);
                    buffer[66] = static_cast<uint8_t>(inst.wLoaderBlock[1]);
                    buffer[67] = static_cast<uint8_t>(inst.wLoaderBlock[1] >> 8);
                }
                LogPrint("WriteDataToLoaderBlock -CH%d,BK%d,BLK%d , wPageMap:0x%04X, LDPC:%d\n", loc->writeCh,
                         loc->writeCe, block, physicalPage, eccMode);
                if (!VA_WritePage(port, loc->writeCh, loc->writeCe, block, physicalPage, eccMode, pageKind, buffer,
                                  sectors, static_cast<uint8_t>(sectors2))) {
                    LogPrint("VA_WritePage  Fail CH%d,BK%d \n", loc->writeCh, loc->writeCe);
                    return false;
                }
                // With both a download-only run and En_CodeCompare, each page is read back and
                // compared twice.
                if (downloadOnly) {
                    LogPrint("CodeCompare CH%d,BK%d", loc->writeCh, loc->writeCe);
                    if (!Compare(port, *loc, block, physicalPage, eccMode, buffer, bytes, "tab"))
                        return false;
                }
                if (s.En_CodeCompare && !Compare(port, *loc, block, physicalPage, eccMode, buffer, bytes, "sp"))
                    return false;
            }
        }
    return true;
}

bool WriteLogicalPage(uint8_t port, int logicalPage, uint8_t eccMode, std::span<uint8_t> buffer, uint32_t sectors) {
    if (logicalPage < 0 || logicalPage >= kLoaderLogicalPages)
        return false;
    // Replication uses the configured channel count uncapped, while the write loop stops at four
    // channels.
    ReplicatePage(buffer, PageSlotBytes(), AP_FlashSet.ucChannel);
    return VP_WriteDataToLoaderBlock(port, wPageMap[logicalPage], eccMode, 0, buffer, sectors, sectors);
}
