/*
 * Builds the loader blocks' info page and writes it to the flash. BuildInfoPage fills the page at
 * fixed offsets: signatures and flash shifts, an ECC descriptor taken from the flash parameter
 * page, a config block pointing at the later tables, a position table that remaps the loader-block
 * map through the MP bank and channel lists, a code-page table, the page map and a record. The
 * code-page table lays out pages in order from kFirstCodePage: code parts, then code banks, the MP
 * setting page and the dummy file. While doing so it also writes the port's instance and the
 * shared settings. DummyBinStartPage repeats the dummy layout's page count without writing
 * anything. VP_FillInfoPage builds the page, copies it once per channel and writes it to
 * wPageMap[0].
 */
#include "zavuv/info_page.h"

#include "records/records.h"
#include "zavuv/ap_instance.h"
#include "zavuv/file_helpers.h"
#include "zavuv/le_bytes.h"
#include "zavuv/loader_page_writer.h"
#include "zavuv/log.h"
#include "zavuv/page_ops.h"
#include "zavuv/param_image.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// The flash list names this part "BOKB"; the loader texts write "B0KB". Both are taken.
bool IsB0kbType(std::string_view binType) {
    // Both spellings count as the same flash type.
    return binType == "BOKB" || binType == "B0KB";
}

// Makers 0, 1, 4 and 6 take the shift of the page count per block, less 1 for maker 4 with the
// B0KB type, or less 2 with the M26-to-N28 switch. Makers 2, 3 and 5 use all pages when the cell
// type is 1 and a third of them otherwise, so 768 pages pass 256. Any other maker gives 0.
uint8_t PageShift(const AP_INIState_T& s) {
    const AP_FlashSet_T& fs = AP_FlashSet;
    // The name field is read to at most four characters, so it needs no terminating NUL.
    const std::string_view binType(s.FlashUniName, strnlen(s.FlashUniName, 4));
    switch (fs.ucFlashMaker) {
    case 0:
    case 1:
    case 4:
    case 6: {
        uint8_t shift = CeilLog2(fs.wPages);
        if (fs.ucFlashMaker == 4 && IsB0kbType(binType)) {
            LogPrint("B0KB page_sft -1 \n");
            return static_cast<uint8_t>(shift - 1);
        }
        if (s.bEnIntelM26ToN28) {
            LogPrint("M26 to N28 page_sft -2 \n");
            return static_cast<uint8_t>(shift - 2);
        }
        LogPrint("page_sft \n");
        return shift;
    }
    case 2:
    case 3:
    case 5:
        return CeilLog2(fs.ucCellType == 1 ? fs.wPages : fs.wPages / 3u);
    default:
        return 0;
    }
}

void PutEntry(std::span<uint8_t> p, int index, uint16_t first, uint16_t last, uint32_t size, uint32_t third,
              uint32_t fourth) {
    // Entries are 16 bytes from offset 672, and an entry that would reach the page map at 928 is
    // dropped, so only indices 0-15 are written. Each entry holds the first and last page as
    // 16-bit values, then three 32-bit values: the size and two further words.
    const std::size_t at = kInfoCodeTableOffset + kInfoCodeEntrySize * static_cast<std::size_t>(index);
    if (index < 0 || at + kInfoCodeEntrySize > kInfoPageMapOffset)
        return;
    PutLe16(p, at, first);
    PutLe16(p, at + 2, last);
    PutLe32(p, at + 4, size);
    PutLe32(p, at + 8, third);
    PutLe32(p, at + 12, fourth);
}

uint16_t PagesOf(uint32_t bytes) {
    const std::size_t pageBytes = PageSlotBytes();
    // The page count is rounded up: 40000 bytes in 16384-byte slots take 3 pages. A zero slot size
    // gives 0.
    return static_cast<uint16_t>(pageBytes ? (bytes + pageBytes - 1) / pageBytes : 0);
}

} // namespace

uint32_t DummyBinPages(uint64_t kb) {
    // Each page holds sectors-per-page / 2 KB, rounded up: with 32 sectors per page, 100 KB takes
    // 7 pages. A zero sector count gives 0.
    const uint32_t perPage = AP_Flash.ucSectorPerPage / 2u;
    return perPage ? static_cast<uint32_t>((kb + perPage - 1) / perPage) : 0;
}

uint32_t DummyBinStartPage() {
    const AP_INIState_T& s = RunINIState();
    // Matches codeCount in BuildInfoPage's dummy branch: code parts 1 to count-1 come after entry
    // 0, which is the dummy file.
    const int codeCount = s.bToolMode == 0 ? AP_FwSet.bCodeCount + 1 : 2;
    uint32_t P = kFirstCodePage;
    for (int k = 1; k < codeCount && k < kMaxCodeParts; ++k)
        P += PagesOf(AP_FwSet.dwLenth[k - 1]);
    // With the 8K-page switch on, each bank takes two pages, as in the bank loop of BuildInfoPage.
    if (s.bEnCodeBank)
        P += static_cast<uint32_t>(std::min<int>(AP_FwSet.bCodeBankCount, kSysBinCodeMapEntries)) *
             (s.bEnWrite8KpageDummyBin ? 2u : 1u);
    if (s.bToolMode == 0 && s.EnSaveMPSetting)
        ++P;
    return P;
}

bool BuildInfoPage(uint8_t port, std::span<uint8_t> page, std::optional<uint64_t> dummyFileBytes) {
    if (port >= kApPortCount || page.size() < kInfoPageBytes)
        return false;
    AP_INIState_T& s = RunINIState();
    AP_Instance_T& inst = AP_Instance[port];
    const AP_FlashSet_T& fs = AP_FlashSet;
    const bool detail = DozLogOn(kDozLogDetail);
    LogPrint("FlashBINType = %.4s\t   bOPCmdType = %d \n", s.FlashUniName, AP_Flash.bOPCmdType);
    // The whole page starts as 0xFF, then the first 176 header bytes are set to 0, so any header
    // field left unwritten reads as 0.
    std::fill(page.begin(), page.end(), uint8_t{0xFF});
    std::fill_n(page.begin(), 176, uint8_t{0});
    std::memcpy(page.data(), AP_Flash.LoaderBlocksSignature, 16);
    // Shift of the blocks per die; a die count of 0 gives 0 and avoids a division.
    page[16] = fs.ucDiePerCE ? CeilLog2(fs.wBlocks / fs.ucDiePerCE) : 0;
    LogPrint("flash_cnfg.blk_sft = %d(10),%x(16) \n ", page[16], page[16]);
    page[17] = PageShift(s);
    LogPrint("flash_cnfg.page_sft = %d(10),%x(16) \n ", page[17], page[17]);
    page[18] = 5;
    // Fixed header values, written the same way for every port and every setting.
    for (std::size_t at : {24u, 26u, 28u, 30u})
        PutLe16(page, at, 500);
    PutLe16(page, 32, 512);
    page[34] = 4;
    page[41] = page[42] = page[43] = 1;
    page[46] = 1;
    const uint16_t words[] = {3333, 333, 33, 0, 50, 100, 200, 255};
    for (std::size_t i = 0; i < 8; ++i)
        PutLe16(page, 48 + 2 * i, words[i]);
    // At most two loader blocks are listed, at bytes 64 and 66.
    for (int i = 0; i < std::min<int>(inst.ucLoaderBlockNum, 2); ++i)
        PutLe16(page, 64 + 2 * static_cast<std::size_t>(i), inst.wLoaderBlock[i]);
    PutLe16(page, 68, static_cast<uint16_t>(AP_Flash.ucSectorPerPage / 8));
    const bool dummy = s.bEnWriteDummyBin || s.bEnWrite8KpageDummyBin;
    uint16_t codeCount;
    if (s.bToolMode == 0) {
        codeCount = static_cast<uint16_t>(AP_FwSet.bCodeCount + (dummy ? 1 : 0));
    } else {
        // A SORT download is one bin; the file check left that count in the code map (read
        // here, never written: every port's worker builds this page at the same time).
        codeCount = dummy ? 2 : 1;
    }
    PutLe16(page, 70, codeCount);
    PutLe16(page, 72, 1);
    page[74] = 1;
    page[75] = s.bFastBootTime;
    PutLe32(page, 76, 300000000);
    // The ECC layout descriptor of the flash parameter page (its 72-159), 8 bytes later. The
    // build also rebuilds the MP channel and CE lists that the position table needs.
    std::array<uint8_t, kFlashParamPageSize> fpp{};
    BuildFlashParamPage(port, fpp);
    // Bytes 72-159 of the parameter page land at 80-167, still inside the 176 header bytes that
    // were set to 0.
    std::memcpy(page.data() + 80, fpp.data() + 72, 88);

    // The config block at 512 holds the signature and then the offsets of the four tables that
    // follow, so the boot loader finds each table through it.
    std::memcpy(page.data() + kInfoConfigOffset, AP_Flash.LoaderConfigSignature, 16);
    PutLe32(page, kInfoConfigOffset + 16, kInfoCodeTableOffset);
    PutLe32(page, kInfoConfigOffset + 20, kInfoPageMapOffset);
    PutLe32(page, kInfoConfigOffset + 24, kInfoRecordOffset);
    PutLe32(page, kInfoConfigOffset + 28, kInfoPositionTableOffset);

    std::memcpy(inst.LdrBlkStatusCopy, inst.bLoaderBlockMap, 32);
    // The table has 32 positions of 4 bytes, each holding two 16-bit entries; 0xAA marks every
    // position no block map fills.
    std::fill_n(page.begin() + kInfoPositionTableOffset, 128, uint8_t{0xAA});
    for (int c = 0; c < 4; ++c)
        for (int e = 0; e < 8; ++e) {
            const uint8_t b = inst.bLoaderBlockMap[c][e];
            // A byte of 0x0F, or one whose low nibble is 0, places no block at this channel and
            // CE.
            if (b == 0x0F || (b & 0x0F) == 0)
                continue;
            // An unmapped CE or channel fails the whole build, and the page is left partly
            // written.
            if (s.MPFwBankSet[e] == 0xFF || s.MPFwBankSet[e] >= 8) {
                LogPrint("die CE map lg remap to ph fail  \n");
                return false;
            }
            if (s.MPFwChannelSet[c] == 0xFF || s.MPFwChannelSet[c] >= 4) {
                LogPrint("die CH map lg remap to ph fail  \n");
                return false;
            }
            // pos is 4 * bank + channel, from 0 to 31: bank 2 and channel 3 give position 11, at
            // byte 588.
            const std::size_t pos = 4u * s.MPFwBankSet[e] + s.MPFwChannelSet[c];
            int m = 0;
            // Records the indices of the first two set bits among the low four: 0x06 gives 1 and
            // 2, and 0x0B gives 0 and 1, dropping bit 3.
            for (uint16_t k = 0; k < 4 && m < 2; ++k)
                if (b & (1u << k))
                    PutLe16(page, kInfoPositionTableOffset + 4 * pos + 2 * static_cast<std::size_t>(m++), k);
        }

    // Only entries 0 and 1 start at 0; any entry that PutEntry does not write stays 0xFF.
    std::fill_n(page.begin() + kInfoCodeTableOffset, 32, uint8_t{0});
    // The port's copy of the bin code map: the banks' pages are laid out below.
    std::copy(std::begin(AP_FwSet.SysBinCodeMap), std::end(AP_FwSet.SysBinCodeMap), inst.SysBinCodeMap.begin());
    uint16_t P = kFirstCodePage;
    // A map index outside the code-part range is skipped, so only real code parts get page
    // records.
    auto recordPart = [&](int mapIndex, uint16_t first, uint16_t pages) {
        if (mapIndex >= 0 && mapIndex < kMaxCodeParts) {
            inst.wCodeFirstPage[static_cast<std::size_t>(mapIndex)] = first;
            inst.wCodePageCount[static_cast<std::size_t>(mapIndex)] = pages;
        }
    };
    // Example: with codeCount 3 and parts of 3 and 2 pages, entry 1 spans P to P+2 and entry 2
    // spans P+3 to P+4. The banks, the MP setting page and the dummy file then follow from P+5.
    if (dummy) {
        // Entry k (1..) is code part k, the code map's entry k-1; entry 0 is the dummy file.
        for (int k = 1; k < codeCount && k < kMaxCodeParts; ++k) {
            const uint32_t size = AP_FwSet.dwLenth[k - 1];
            const uint16_t pages = PagesOf(size);
            PutEntry(page, k, P, static_cast<uint16_t>(P + pages - 1), size, AP_FwSet.dwOffset[k - 1], 0xFFFFFFFF);
            recordPart(k - 1, P, pages);
            if (detail) {
                LogPrint("WriteDummyBin FirstPage[%d] = 0x%X\n", k, P);
                LogPrint("WriteDummyBin LastPage[%d] = 0x%X\n", k, P + pages - 1);
            }
            P = static_cast<uint16_t>(P + pages);
        }
        if (s.bEnCodeBank) {
            // The bank entry has no size or offset; every bank then gets its own page, or two with
            // the 8K switch on, as first == last in the port's code map.
            PutEntry(page, codeCount, P, P, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
            if (detail) {
                LogPrint("Code Bank FirstPage[%d] = 0x%X\n", codeCount, P);
                LogPrint("Code Bank LastPage[%d] = 0x%X\n", codeCount, P);
                LogPrint("AP_FwSet.bCodeBankCount = 0x%X\n", AP_FwSet.bCodeBankCount);
            }
            for (int b = 0; b < AP_FwSet.bCodeBankCount && b < kSysBinCodeMapEntries; ++b) {
                inst.SysBinCodeMap[static_cast<std::size_t>(b)].wFirstPage =
                    inst.SysBinCodeMap[static_cast<std::size_t>(b)].wLastPage = P;
                P = static_cast<uint16_t>(P + (s.bEnWrite8KpageDummyBin ? 2 : 1));
            }
        }
        if (s.bToolMode == 0 && s.EnSaveMPSetting) {
            if (detail)
                LogPrint("MPSetting = 0x%X\n", P);
            ++P;
        }
        // The start is kept in both the port instance and the shared settings, cut to 8 bits.
        inst.bDummyBinStartPage = static_cast<uint8_t>(P);
        s.bDummyBinStartPage = static_cast<uint8_t>(P);
        const std::string dummyPath(AP_Param.sDummyBin, strnlen(AP_Param.sDummyBin, kHostPathSize));
        // Given bytes are rounded up to whole KB, so 1025 bytes count as 2 KB; with no bytes given
        // and no file named, the count is 0.
        const uint64_t kb = dummyFileBytes      ? *dummyFileBytes / 1024 + (*dummyFileBytes % 1024 != 0 ? 1 : 0)
                            : dummyPath.empty() ? 0
                                                : GetFileLengthKB(dummyPath);
        const uint32_t pages = DummyBinPages(kb);
        // With the 8K switch on, entry 0 always names pages 96-127, whatever P is, although P
        // still advances by the file's pages.
        const uint16_t first = s.bEnWrite8KpageDummyBin ? 96 : P;
        const uint16_t last = s.bEnWrite8KpageDummyBin ? 127 : static_cast<uint16_t>(P + pages - 1);
        // The size is written as whole KB times 1024, not the file's exact length.
        PutEntry(page, 0, first, last, static_cast<uint32_t>(kb * 1024), 0, 0xFFFFFFFF);
        if (detail) {
            LogPrint("wFirstPage[0] = 0x%X\n", first);
            LogPrint("wLastPage[0] = 0x%X\n", last);
        }
        P = static_cast<uint16_t>(P + pages);
    } else {
        // Without a dummy file, entry k is code part k itself; one extra page for the code bank,
        // recorded as map entry 0, follows at index codeCount.
        for (int k = 0; k < codeCount && k < kMaxCodeParts; ++k) {
            const uint32_t size = AP_FwSet.dwLenth[k];
            const uint16_t pages = PagesOf(size);
            PutEntry(page, k, P, static_cast<uint16_t>(P + pages - 1), size, AP_FwSet.dwOffset[k], 0xFFFFFFFF);
            recordPart(k, P, pages);
            P = static_cast<uint16_t>(P + pages);
        }
        inst.SysBinCodeMap[0].wFirstPage = inst.SysBinCodeMap[0].wLastPage = P;
        PutEntry(page, codeCount, P, P, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
        ++P;
    }
    // The range covers every page from the first code page up to the last one laid out above.
    inst.gCodePageRange[0] = {kFirstCodePage, static_cast<uint16_t>(P - kFirstCodePage)};

    for (int i = 0; i < kPageMapEntries; ++i)
        PutLe16(page, kInfoPageMapOffset + 2 * static_cast<std::size_t>(i), wPageMap[i]);
    PutLe32(page, kInfoRecordOffset, 0xF0000100);
    PutLe32(page, kInfoRecordOffset + 4, 0x00080000);
    PutLe32(page, kInfoRecordOffset + 8, 0);
    PutLe32(page, kInfoRecordOffset + 12, 0xFFFFFFFF);
    // Bytes 1200 to the end become 0xAA, which keeps the 16 record bytes at 1184-1199.
    std::fill(page.begin() + 1200, page.begin() + kInfoPageBytes, uint8_t{0xAA});
    return true;
}

bool VP_FillInfoPage(uint8_t port, std::span<uint8_t> buffer, std::optional<uint64_t> dummyFileBytes) {
    const std::size_t slot = PageSlotBytes();
    // The scratch page holds at least kInfoPageBytes so that BuildInfoPage accepts it even when a
    // slot is smaller; only the first slot's bytes are copied out.
    std::vector<uint8_t> page(std::max<std::size_t>(kInfoPageBytes, slot), 0);
    // A zero slot size, or a buffer with too little room for one slot per channel, fails before
    // any build.
    if (slot == 0 || buffer.size() < slot * AP_FlashSet.ucChannel || !BuildInfoPage(port, page, dummyFileBytes))
        return false;
    std::memcpy(buffer.data(), page.data(), slot);
    ReplicatePage(buffer, slot, AP_FlashSet.ucChannel);
    // The dump covers the slot once per channel, the same span that is then written.
    WriteDumpFile("InfoPage.raw", buffer.data(), slot * AP_FlashSet.ucChannel);
    // Written whole: a page-sized write (the info page fits 8 KB; past it is only fill).
    if (!VP_WriteDataToLoaderBlock(port, wPageMap[0], 0, 0, buffer, AP_Flash.ucSectorPerPage,
                                   AP_Flash.ucSectorPerPage)) {
        LogPrint("VP DownloadToLoaderBlock Fail - VP FillInfoPage\n");
        return false;
    }
    return true;
}
