/*
 * Reads a produced drive's tables back through its system firmware and checks them, keeping what
 * each drive yields in that port's SysFwPortRecords. ReadRamMap resets the port's records, reads
 * the firmware's RAM image and unpacks its parameter area into them. FindLoaderPage then scans the
 * image's loader map for a block whose page 0 carries the loader signature, and records the
 * location, the page map and the loader blocks in AP_Instance. Later reads go through
 * ReadLoaderPage, which translates logical pages with that page map, so VP_SysGetTable and
 * FW_CheckTables depend on a search having run first on the same port.
 */
#include "flashtables/sysfw_table_checks.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "records/run_state.h"
#include "records/switches.h"
#include "tableformat/table_pages.h"
#include "tableformat/table_signature.h"
#include "zavuv/ap_instance.h"
#include "zavuv/flash_helpers.h"
#include "zavuv/fwdpd_block.h"
#include "zavuv/log.h"
#include "zavuv/mode_control.h"
#include "zavuv/page_ops.h"
#include "zavuv/sysfw_steps.h"
#include "zavuv/vendor_cmd.h"

namespace {

// One record set per port. Every out-of-range port shares gScratch, so their writes land in the
// same record.
std::array<SysFwPortRecords, kApPortCount> gPorts;
SysFwPortRecords gScratch;

// The entry points refuse buffers under kSysCodeBlockBufferBytes (0x20000), which keeps the 64 KB
// fills and dumps of the caller's buffer in bounds.
constexpr std::size_t kSysRamDumpBytes = 0x10000;
constexpr std::size_t kPageDumpBytes = 0x10000;
constexpr std::size_t kIniPageLogBytes = 0x4000;
constexpr uint32_t kLoaderPageSectors = 8;
// The table-page buffers hold four channel slots, so Channels never exceeds 4. The bank count of
// the utility geometry never exceeds 16.
constexpr int kMaxChannels = 4;
constexpr int kMaxBanks = 16;
constexpr char kLdpcTable1[] = "LDBK LDPC TABLE1";
constexpr char kLdpcTable2[] = "LDBK LDPC TABLE2";

// The code is copied into bytes 0 to 3 in the host's byte order; a buffer shorter than 4 bytes is
// left alone.
void StoreCode(std::span<uint8_t> buffer, uint32_t code) {
    if (buffer.size() >= 4)
        std::memcpy(buffer.data(), &code, 4);
}

int Channels(const SysFwPortRecords& r) {
    return std::min<int>(r.flashSet.ucChannel, kMaxChannels);
}

// The lower bound of 1 keeps the block / Planes divisions from dividing by zero when the records
// give zero planes.
int Planes(const SysFwPortRecords& r) {
    return std::clamp<int>(r.flashSet.ucPlanes, 1, 4);
}

// Only the low seven bits count: 0x88 gives 8 sectors, a 4096-byte page.
uint32_t SectorsPerPage(const SysFwPortRecords& r) {
    return r.flash.ucSectorPerPage & 0x7F;
}

std::size_t PageBytes(const SysFwPortRecords& r) {
    return std::min<std::size_t>(std::size_t{SectorsPerPage(r)} * 512, kTablePageSlotSize);
}

// Logs 16 bytes at offset as one hex line.
void LogHexLine(const uint8_t* p, std::size_t offset) {
    LogPrint("%08X - %02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X \n",
             static_cast<unsigned>(offset), p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11],
             p[12], p[13], p[14], p[15]);
}

// Only whole 16-byte lines are logged: 40 bytes give lines at offsets 0 and 16, and the last 8
// bytes are left out.
void LogHexLines(std::span<const uint8_t> bytes) {
    for (std::size_t at = 0; at + 16 <= bytes.size(); at += 16)
        LogHexLine(bytes.data() + at, at);
}

// Reads logical page `page` of the loader block (at the physical page the port's page map
// gives) through the system firmware and moves the channel's slot to the start of the
// buffer. False when the read failed.
bool ReadLoaderPage(uint8_t port, const SysFwPortRecords& r, uint8_t channel, uint8_t bank, uint16_t block,
                    uint16_t page, uint8_t eccMode, uint32_t sectors, std::span<uint8_t> buffer) {
    // The unit is the block divided by the plane count, so block 3 with 2 planes is unit 1. Pages
    // inside the map are translated; larger page numbers are used as physical pages as they stand.
    const auto unit = static_cast<uint16_t>(block / Planes(r));
    const uint16_t physical = page < kPageMapEntries ? r.flashSet.wPageMap[page] : page;
    if (!VA_SysReadPage(port, channel, bank, unit, block, physical, eccMode, 1, buffer, sectors))
        return false;
    // The read leaves each channel's data in its own slot of ucSectorPerPage sectors, so the
    // wanted channel is moved to the front. With 8 sectors per page, channel 2 starts at 8192.
    // Channel 0 is already in place, and a slot that would run past the buffer is not moved.
    const std::size_t slot = std::size_t{SectorsPerPage(r)} * 512;
    const std::size_t from = channel * slot;
    const std::size_t bytes = std::size_t{sectors} * 512;
    if (from != 0 && from + bytes <= buffer.size())
        std::memmove(buffer.data(), buffer.data() + from, bytes);
    return true;
}

bool StartsWith(std::span<const uint8_t> page, const char (&text)[17]) {
    return page.size() >= 16 && std::memcmp(page.data(), text, 16) == 0;
}

// The loader page search of VP_SysGetCodeBlock and FW_CheckMPToolIni over the RAM image's
// loader map.
bool FindLoaderPage(uint8_t port, SysFwPortRecords& r, std::span<const uint8_t> ram, std::span<uint8_t> buffer,
                    bool codeBlockForm) {
    // Each of the 32 map bytes stands for one die, 8 banks per channel, so byte 19 is channel 2,
    // bank 3. Its low four bits mark candidate blocks 0 to 3, tried lowest first.
    for (int d = 0; d < static_cast<int>(kSysRamLdrBlkBytes); ++d) {
        const uint8_t map = ram[kSysRamLdrBlkOffset + static_cast<std::size_t>(d)];
        if (map == 0)
            continue;
        LogPrint("ldrblk[%d]=%d\n", d, map);
        const auto channel = static_cast<uint8_t>(d / 8);
        const auto bank = static_cast<uint8_t>(d % 8);
        for (int j = 0; j < 4; ++j) {
            if ((map & (1u << j)) == 0)
                continue;
            if (codeBlockForm)
                LogPrint(" CHNo=%d,BankNo=%d,BLK=%d  \n", channel, bank, j);
            else
                LogPrint(" CHNo=%d,BankNo=%d,BLK=%d\t\n", channel, bank, j);
            // Clearing first keeps a failed read from leaving the previous candidate's page in the
            // buffer for the signature compare below, which runs whether or not the read
            // succeeded.
            std::fill_n(buffer.begin(), kPageDumpBytes, uint8_t{0});
            if (ReadLoaderPage(port, r, channel, bank, static_cast<uint16_t>(j), 0, 0, kLoaderPageSectors, buffer)) {
                if (codeBlockForm)
                    LogHexLines(buffer.first(32));
                WriteDumpFile("sysreadpage.raw", buffer.data(), kPageDumpBytes);
            }
            if (std::memcmp(buffer.data(), r.flash.LoaderBlocksSignature, 16) != 0) {
                LogPrint("SYS FW Get Loader page  Fail !!!\n");
                continue;
            }
            // The first candidate whose page 0 matches ends the search, so later map bytes are
            // never examined.
            r.ucLdBKBKlocation = bank;
            r.ucLdBKCHlocation = channel;
            r.located = true;
            // The settings record keeps receiving the last location found.
            RunINIState().ucLdBKBKlocation = bank;
            RunINIState().ucLdBKCHlocation = channel;
            LogPrint("SYS FW Get Loader page,  LDBLK location = CH%d,BK%d\n", channel, bank);
            // From here on ReadLoaderPage translates pages with this loader page's map. The page 0
            // reads above used the map the port's records held before.
            UnpackSysPageWordTable(buffer.first(kPageDumpBytes), r.flashSet.wPageMap);
            UnpackSysPageReserved();
            AP_Instance_T& inst = AP_Instance[port];
            // The loader blocks are the lowest two set bits of the whole map byte, not only the
            // candidate that matched. Map 0b1010 gives blocks 1 and 3, and map 0b0011 gives blocks
            // 0 and 1 even when block 0's page failed the compare.
            uint8_t n = 0;
            for (uint16_t bit = 0; bit < 4 && n < 2; ++bit)
                if (map & (1u << bit))
                    inst.wLoaderBlock[n++] = bit;
            inst.ucLoaderBlockNum = n;
            if (n == 2) {
                LogPrint("aLoaderBlockNo[0] = %d \n", inst.wLoaderBlock[0]);
                LogPrint("aLoaderBlockNo[1] = %d \n", inst.wLoaderBlock[1]);
            }
            return true;
        }
    }
    return false;
}

// Reads the RAM image of the system firmware (memory type 3) into the buffer's first 4 KB.
bool ReadSysRam(uint8_t port, std::span<uint8_t> buffer) {
    // The full 64 KB is cleared and dumped although only kSysRamImageSectors sectors are read, so
    // the dump holds zeros past the image. VC_LDR_ReadRAM reports success with 1.
    std::fill_n(buffer.begin(), kSysRamDumpBytes, uint8_t{0});
    if (VC_LDR_ReadRAM(port, 3, 0, buffer.data(), kSysRamImageSectors) != 1)
        return false;
    WriteDumpFile("sysreadram.raw", buffer.data(), kSysRamDumpBytes);
    return true;
}

using RamMap = std::array<uint8_t, kSysRamLdrBlkOffset + kSysRamLdrBlkBytes>;

// The port's records taken afresh, the firmware's RAM image read, its parameter area unpacked
// into the port's records, and the image up to the loader map kept.
bool ReadRamMap(uint8_t port, std::span<uint8_t> buffer, RamMap& ram) {
    // Resetting first means the drive's parameter area overwrites values taken from the settings,
    // not an earlier drive's. FillFlashGeometry runs after the unpack, on the records it filled.
    ResetSysFwPort(port);
    if (!ReadSysRam(port, buffer))
        return false;
    // The image start is kept apart because FindLoaderPage reuses the same buffer for its page
    // reads while it scans the loader map.
    std::memcpy(ram.data(), buffer.data(), ram.size());
    // The drive's parameter area goes into the port's own records only.
    SysFwPortRecords& r = SysFwPort(port);
    const std::span<const uint8_t> image(buffer.data(), kSysRamDumpBytes);
    PickLoaderBlocks(AP_Instance[port], image.subspan(kFwDpdOffset, kFwDpdSize));
    UnpackSysParamPage(AP_Instance[port], image, SysParamRecords{&r.flashSet, &r.flash, &r.fwSet, r.FwChannelSet});
    FillFlashGeometry(r.flashSet, r.flash);
    return true;
}

void LogLoaderLines(const SysFwPortRecords& r, uint8_t port, int index, const char* tail) {
    const AP_Instance_T& inst = AP_Instance[port];
    LogPrint("ucLdBKBK = %d ,ucLdBKCH = %d, ucLoaderBlockCount = %d%s", r.ucLdBKBKlocation, r.ucLdBKCHlocation,
             inst.ucLoaderBlockNum, tail);
    const uint16_t block = inst.wLoaderBlock[index];
    LogPrint("VP_PROC CheckTables  Index =%d ,  codeBlockUnit = %d, codeBlock = %d  \n", index, block / Planes(r),
             block);
}

} // namespace

SysFwPortRecords& SysFwPort(int port) {
    if (port < 0 || port >= kApPortCount)
        return gScratch;
    return gPorts[static_cast<std::size_t>(port)];
}

// The settings records are copied and the loader location is forgotten; the four table-page
// buffers are left as they are.
void ResetSysFwPort(int port) {
    SysFwPortRecords& r = SysFwPort(port);
    r.flashSet = AP_FlashSet;
    r.flash = AP_Flash;
    r.fwSet = AP_FwSet;
    std::memcpy(r.FwChannelSet, RunINIState().FwChannelSet, sizeof r.FwChannelSet);
    r.ucLdBKBKlocation = 0;
    r.ucLdBKCHlocation = 0;
    r.located = false;
}

// The six model bytes are copied from the RAM image and terminated. VP_CheckBadBlockTables later
// decides from this text whether to cross-check the bad lists.
bool VP_SysGetCodeBlock(uint8_t port, std::span<uint8_t> buffer) {
    if (port >= kApPortCount || buffer.size() < kSysCodeBlockBufferBytes)
        return false;
    SysFwPortRecords& r = SysFwPort(port);
    RamMap ram{};
    if (!ReadRamMap(port, buffer, ram))
        return false;
    std::memcpy(r.fwSet.ControllerModel, ram.data() + kSysRamModelOffset, kSysRamModelBytes);
    r.fwSet.ControllerModel[kSysRamModelBytes] = 0;
    return FindLoaderPage(port, r, ram, buffer, true);
}

// Success rests only on the jump, the RAM read and the loader search. The INI page is read from
// the first loader block that returns it, and up to 16 KB of it is logged; when neither block
// returns it the call still succeeds.
bool FW_CheckMPToolIni(uint8_t port, std::span<uint8_t> buffer) {
    if (port >= kApPortCount || buffer.size() < kSysCodeBlockBufferBytes)
        return false;
    std::array<uint8_t, 512> identify{};
    if (JumpToSystemFirmware(port, identify.data()) != 1) {
        StoreCode(buffer, kSysTablesJumpFailed);
        LogPrint("######### - VP_JumpToSystemfail!\n");
        return false;
    }
    LogPrint(" ============================  Jump To System pass  Port(%d)\tGo FW CheckMPToolIni\n", port + 1);
    SysFwPortRecords& r = SysFwPort(port);
    RamMap ram{};
    if (!ReadRamMap(port, buffer, ram))
        return false;
    if (!FindLoaderPage(port, r, ram, buffer, false))
        return false;
    const AP_Instance_T& inst = AP_Instance[port];
    for (int i = 0; i < inst.ucLoaderBlockNum && i < 2; ++i) {
        LogLoaderLines(r, port, i, "\t\n");
        if (ReadLoaderPage(port, r, r.ucLdBKCHlocation, r.ucLdBKBKlocation, inst.wLoaderBlock[i], kLdrPageMpToolIni, 1,
                           SectorsPerPage(r), buffer)) {
            LogHexLines(buffer.first(std::min(kIniPageLogBytes, std::size_t{SectorsPerPage(r)} * 512)));
            break;
        }
    }
    return true;
}

// Checks run in this order: the jump (code 13 on failure), the loader search (code 14), then LDPC
// pages 1 and 2 read with ECC mode 0. After that comes one page per channel of the defect, early
// and, when RemapEnable is set, remap tables, read with ECC mode 1. Only the first loader block is
// checked, and the first failing page stops the check.
int FW_CheckTables(uint8_t port, std::span<uint8_t> buffer) {
    if (port >= kApPortCount || buffer.size() < kSysCodeBlockBufferBytes)
        return 0;
    LogPrint("FW CheckTables Port(%d)\n", port + 1);
    std::array<uint8_t, 512> identify{};
    if (JumpToSystemFirmware(port, identify.data()) != 1) {
        StoreCode(buffer, kSysTablesJumpFailed);
        LogPrint("######### - VP_JumpToSystemfail!\n");
        return 0;
    }
    LogPrint(" VP_Jump To System pass  Port(%d)  Go FW CheckTables\n", port + 1);
    if (!VP_SysGetCodeBlock(port, buffer)) {
        StoreCode(buffer, kSysTablesNoLoader);
        LogPrint("######### - VP_Sys GetCodeBlock Fail!\n");
        return 0;
    }
    const SysFwPortRecords& r = SysFwPort(port);
    const uint16_t block = AP_Instance[port].wLoaderBlock[0];
    LogLoaderLines(r, port, 0, "  \n");
    const uint32_t sectors = SectorsPerPage(r);
    auto read = [&](int page, uint8_t ecc) {
        return ReadLoaderPage(port, r, r.ucLdBKCHlocation, r.ucLdBKBKlocation, block, static_cast<uint16_t>(page), ecc,
                              sectors, buffer);
    };
    // A page passes when it was read and carries its signature. Otherwise the check fails with
    // the page's number: a drive whose table pages cannot be read back has not passed.
    auto passes = [&](int page, uint8_t ecc, bool logHead, auto&& carries) {
        const bool ok = read(page, ecc);
        if (logHead)
            LogHexLines(buffer.first(32));
        if (ok && carries())
            return true;
        // The page number goes in after the read, overwriting the page's first four bytes, and it
        // is kept to one byte.
        std::fill_n(buffer.begin(), 4, uint8_t{0});
        buffer[0] = static_cast<uint8_t>(page);
        if (ok)
            LogPrint("Port(%d) FW CheckTables: page %d carries no signature\n", port + 1, page);
        else
            LogPrint("Port(%d) FW CheckTables: page %d could not be read\n", port + 1, page);
        return false;
    };
    if (!passes(1, 0, false, [&] { return StartsWith(buffer, kLdpcTable1); }) ||
        !passes(2, 0, false, [&] { return StartsWith(buffer, kLdpcTable2); }))
        return 0;
    struct Kind {
        int firstPage;
        int table;
    };
    // A table's pages for channels 0, 1, ... follow one another from firstPage: with 4 channels
    // the defect table spans kLdrPageDefect to kLdrPageDefect + 3.
    const Kind kinds[] = {{kLdrPageDefect, kTableDefect}, {kLdrPageEarly, kTableEarly}, {kLdrPageRemap, kTableRemap}};
    for (const Kind& k : kinds) {
        if (k.table == kTableRemap && !r.flash.RemapEnable)
            continue;
        for (int c = 0; c < Channels(r); ++c)
            if (!passes(k.firstPage + c, 1, k.table == kTableDefect,
                        [&] { return HasSignature(buffer.data(), *TableSignatureOf(k.table)); }))
                return 0;
    }
    return 1;
}

// Pages are read into a local buffer, not the caller's. The loader location and blocks come from
// an earlier search on this port, and with no loader blocks recorded the call fails. A failed page
// 0 read ends the call at once, while a page 0 without the signature moves on to the second block.
bool VP_SysGetTable(uint8_t port, std::span<uint8_t> /*buffer*/) {
    if (port >= kApPortCount)
        return false;
    SysFwPortRecords& r = SysFwPort(port);
    const AP_Instance_T& inst = AP_Instance[port];
    const std::size_t pageBytes = PageBytes(r);
    std::vector<uint8_t> read(kSysPageBufferBytes);
    for (int i = 0; i < inst.ucLoaderBlockNum && i < 2; ++i) {
        const uint16_t block = inst.wLoaderBlock[i];
        LogPrint("### VP SysGetTable  ucLdBKCH = %d,ucLdBKBK = %d,codeBlockUnit = %d,codeBlock = %d  \n ",
                 r.ucLdBKCHlocation, r.ucLdBKBKlocation, block / Planes(r), block);
        if (!ReadLoaderPage(port, r, r.ucLdBKCHlocation, r.ucLdBKBKlocation, block, 0, 0, kLoaderPageSectors, read))
            return false;
        LogPrint("VP SysGetTable  VA SysReadPage  pass \n");
        if (std::memcmp(read.data(), r.flash.LoaderBlocksSignature, 16) != 0)
            continue;
        LogPrint("VP SysGetTable  IsValidLoaderPage  pass \n");
        LogPrint("### VP SysGetTable  ucLdBKCH = %d,ucLdBKBK = %d,codeBlockUnit = %d,codeBlock = %d  \n ",
                 r.ucLdBKCHlocation, r.ucLdBKBKlocation, block / Planes(r), block);
        LogPrint("VP SysGetTable    -   Defect table \n");
        struct Kind {
            int firstPage;
            const char* dump;
            std::vector<uint8_t>* pages;
        };
        const Kind kinds[] = {{kLdrPageDefect, "DefectTable_", &r.pSysDefectPage},
                              {kLdrPageEarly, "EarlyTable_", &r.pSysEarlyPage},
                              {kLdrPageRemap, "Remap_", &r.pSysRemapPage},
                              {kLdrPageVirtRemap, "VRemap_", &r.pSysVRemapPage}};
        for (const Kind& k : kinds) {
            // Each kind's buffer gets four zeroed slots of pageBytes each. Channel c's page is
            // copied into slot c, and channels past Channels(r) keep zeros.
            k.pages->assign(pageBytes * kMaxChannels, 0);
            for (int c = 0; c < Channels(r); ++c) {
                // A table page the drive does not give back fails the read: the cross-check never
                // passes on pages it did not get.
                if (!ReadLoaderPage(port, r, r.ucLdBKCHlocation, r.ucLdBKBKlocation, block,
                                    static_cast<uint16_t>(k.firstPage + c), 1, SectorsPerPage(r), read)) {
                    LogPrint("Port(%d) VP SysGetTable: page %d could not be read\n", port + 1, k.firstPage + c);
                    return false;
                }
                char name[32];
                std::snprintf(name, sizeof name, "%s%2.2d.raw", k.dump, c);
                WriteDumpFile(name, read.data(), read.size());
                std::memcpy(k.pages->data() + static_cast<std::size_t>(c) * pageBytes, read.data(), pageBytes);
            }
        }
        return true;
    }
    return false;
}

int VP_CheckBadBlockTables(uint8_t port, std::span<uint8_t> buffer, FwBadCounts& counts) {
    if (port >= kApPortCount)
        return 0;
    SysFwPortRecords& r = SysFwPort(port);
    // The four page buffers never keep a previous drive's pages.
    for (auto* pages : {&r.pSysDefectPage, &r.pSysEarlyPage, &r.pSysRemapPage, &r.pSysVRemapPage})
        pages->assign(pages->size(), 0);
    if (!VP_SysGetTable(port, buffer)) {
        LogPrint("Port(%d) VP CheckBadBlockTables: the table pages could not be read\n", port + 1);
        return 0;
    }
    const char* model = r.fwSet.ControllerModel;
    if (std::memcmp(model, "QH5513", 6) != 0 && std::memcmp(model, "QH5515", 6) != 0)
        return 1;

    _UtilityVectorInfo u;
    u.geo.ucChannel = static_cast<uint8_t>(Channels(r));
    u.geo.ucPlanes = static_cast<uint8_t>(Planes(r));
    // The utility geometry counts every die: 4 banks with 2 dies per CE give 8, capped at 16. The
    // bad lists below are read only for the ucBank die slots.
    u.geo.banks =
        static_cast<uint8_t>(std::min<int>(r.flashSet.ucBank * std::max<int>(1, r.flashSet.ucDiePerCE), kMaxBanks));
    u.geo.wBlocks = r.flashSet.wBlocks;
    const bool entryLines = DozLogOn(kDozLogEntryDumps);

    // The firmware's bad lists of every die slot.
    const int badBanks = std::min<int>(r.flashSet.ucBank, kMaxBanks);
    std::vector<uint8_t> list(kSysPageBufferBytes);
    for (int b = 0; b < badBanks; ++b) {
        std::fill(list.begin(), list.end(), uint8_t{0});
        // Each slot's list is cleared, read, dumped and parsed before ok is tested, so the log
        // shows the stated count, with command 2, even for a failed read. A failed read fails the
        // whole check.
        const bool ok = VA_GetFwBadList(port, list.data(), kFwBadListSectors, static_cast<uint8_t>(b), 0);
        char name[32];
        std::snprintf(name, sizeof name, "2T_SB_%2.2d.raw", b);
        WriteDumpFile(name, list.data(), list.size());
        uint16_t stated = 0;
        const std::vector<FwBadRecord> records =
            ReadFwBadList(std::span<const uint8_t>(list).first(kFwBadListBytes), &stated);
        LogPrint("Command:%d, Bad Count:%d\n", ok ? 1 : 2, stated);
        if (!ok) {
            ClearUtilityVectors(u);
            return 0;
        }
        // counts is only added to, never cleared here, so it keeps whatever the caller passed in.
        AddFwBadDie(u, b, records, counts, entryLines);
    }
    ClearUtilityVectors(u);
    LogPrint("==END FW BAD PROCESS==\n");
    LogPrint("EF CNT:%d\n", counts.EF);
    LogPrint("PF CNT:%d\n", counts.PF);
    LogPrint("UNC CNT:%d\n", counts.UNC);
    LogPrint("ECC CNT:%d\n", counts.ECC);

    const AP_INIState_T& s = RunINIState();
    const uint8_t funBits = s.CheckTableFunBit;
    if (funBits == 0)
        return 1;
    const std::size_t pageBytes = PageBytes(r);
    // An empty span stands for a channel whose slot lies past the buffer. carries rejects it
    // because it needs 16 bytes.
    auto page = [&](const std::vector<uint8_t>& pages, int c) {
        const std::size_t at = static_cast<std::size_t>(c) * pageBytes;
        if (at + pageBytes > pages.size())
            return std::span<const uint8_t>();
        return std::span<const uint8_t>(pages).subspan(at, pageBytes);
    };
    auto carries = [](std::span<const uint8_t> p, int kind) {
        return p.size() >= 16 && HasSignature(p.data(), *TableSignatureOf(kind));
    };
    for (int c = 0; c < u.geo.ucChannel; ++c) {
        WriteDumpFile("defect.raw", r.pSysDefectPage.data(), std::min(kPageDumpBytes, r.pSysDefectPage.size()));
        if (carries(page(r.pSysDefectPage, c), kTableDefect))
            WalkUtilDefectPage(u, c, page(r.pSysDefectPage, c));
    }
    // The defect pages build the SBU list, which is sorted by unit before the remap, virtual-remap
    // and early pages are walked into it. RecountSbuBad runs after every walk.
    BuildSbuFromDefect(u);
    SortSbuByUnit(u);
    LogPrint("==END DEFECT TBL PROCESS==\n");
    for (int c = 0; c < u.geo.ucChannel; ++c)
        if (carries(page(r.pSysRemapPage, c), kTableRemap))
            WalkUtilRemapPage(u, c, page(r.pSysRemapPage, c));
    for (int c = 0; c < u.geo.ucChannel; ++c)
        if (carries(page(r.pSysVRemapPage, c), kTableVirtRemap))
            WalkUtilVirtRemapPage(u, c, page(r.pSysVRemapPage, c));
    LogPrint("==END REMAP TBL PROCESS==\n");
    for (int c = 0; c < u.geo.ucChannel; ++c) {
        WriteDumpFile("early.raw", r.pSysEarlyPage.data(), std::min(kPageDumpBytes, r.pSysEarlyPage.size()));
        if (carries(page(r.pSysEarlyPage, c), kTableEarly))
            WalkUtilEarlyPage(u, page(r.pSysEarlyPage, c));
    }
    if (entryLines) {
        LogPrint("[EARLY BAD]\n");
        for (const uint16_t unit : u.EarlyList)
            LogPrint("U#%04X\n", unit);
    }
    LogPrint("==END EARLY BAD TBL PROCESS==\n");
    RecountSbuBad(u);

    int result = 1;
    if (funBits & 0x01) {
        // The partial-good threshold is the low byte of RmpPartialTHR, so 0x0132 gives 50. With
        // partial good off it is 0.
        const uint16_t threshold = s.bEnPartialGood ? static_cast<uint16_t>(s.RmpPartialTHR & 0xFF) : 0;
        const bool pass = CheckUtilEarlySync(u, threshold, !entryLines);
        LogPrint("Check Early Table Result:%d\n", pass ? 1 : 0);
        if (!pass)
            result = 0;
    }
    // Only channels whose remap page carries the signature are checked; the others neither pass
    // nor fail. Both checks run even when the first failed, and either failure makes the result 0.
    if (funBits & 0x02) {
        bool pass = true;
        for (int c = 0; c < u.geo.ucChannel; ++c)
            if (carries(page(r.pSysRemapPage, c), kTableRemap) &&
                !CheckUtilReservedBlocks(u, c, page(r.pSysRemapPage, c)))
                pass = false;
        LogPrint("==END REMAP TBL PROCESS==\n");
        LogPrint("Check Reserved Block Result:%d\n", pass ? 1 : 0);
        if (!pass)
            result = 0;
    }
    ClearUtilityVectors(u);
    return result;
}
