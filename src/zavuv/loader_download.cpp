/*
 * Downloads firmware to one port. VP_PROC_DownloadProgram refuses uncarried SPI commands and an
 * oversized spi.bin before writing, and checks the table pages' signatures in MP tool mode. It
 * then keeps FWDPD and erases the loader blocks on download-only MP runs, or clears the code
 * blocks otherwise. After the optional SPI boot header, VP_DownloadToLoaderBlock writes the page
 * sets in a fixed order and checks them unless the mode skips that, and spi.bin goes into the SPI
 * flash last. Replaceable steps come from DownloadServices, swapped and copied under
 * gServicesLock. A failure leaves a code in byte 0, a detail in byte 1 and the failing page from
 * byte 2.
 */
#include "zavuv/loader_download.h"

#include "platform/clock.h"
#include "platform/paths.h"
#include "records/records.h"
#include "tableformat/table_signature.h"
#include "zavuv/ap_instance.h"
#include "zavuv/code_pages.h"
#include "zavuv/die_location.h"
#include "zavuv/erase_ops.h"
#include "zavuv/file_helpers.h"
#include "zavuv/fwdpd_block.h"
#include "zavuv/info_page.h"
#include "zavuv/loader_block.h"
#include "zavuv/loader_page_writer.h"
#include "zavuv/log.h"
#include "zavuv/not_carried.h"
#include "zavuv/page_ops.h"
#include "zavuv/port_table_sets.h"
#include "zavuv/rdt_pattern_page.h"
#include "zavuv/side_pages.h"
#include "zavuv/spi_download.h"
#include "zavuv/table_pages_writer.h"
#include "zavuv/vendor_cmd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Only Services and SetDownloadServices touch gServices, each under gServicesLock.
std::mutex gServicesLock;
DownloadServices gServices;

// The installed services; the code-block erase, the error-count reset and the loader-block
// search default to this library's own.
DownloadServices Services() {
    // The copy is taken under the lock and defaults fill only the copy, so gServices keeps its
    // empty members and a later install still takes effect.
    DownloadServices s;
    {
        std::lock_guard guard(gServicesLock);
        s = gServices;
    }
    if (!s.clearCodeBlock)
        s.clearCodeBlock = [](uint8_t port) { return ClearCodeBlock(port, 0, 0); };
    if (!s.clearErrorCount)
        s.clearErrorCount = [](uint8_t port) { return ClearErrorCount(port); };
    if (!s.searchLoaderBlocks)
        s.searchLoaderBlocks = [](uint8_t port, std::span<uint8_t>) {
            std::vector<uint8_t> work(kLoaderWorkBufferSize, 0);
            return VP_SearchCodeBlock(port, work, false); // known mode: the blocks just written
        };
    return s;
}

// Compared as raw bytes over their characters only, 16 and 15 bytes, never the terminator.
constexpr char kPartialGoodSignature[] = "DVA770X_PAR_V000";
constexpr char kSystemPageMark[] = "SYSPDVA77A0V000";

// Closes on every early return; code that closes the file by hand must reset f so the destructor
// does not close it again.
struct FileCloser {
    std::FILE* f = nullptr;
    ~FileCloser() {
        if (f)
            std::fclose(f);
    }
};

// Byte 0 gets the code and byte 1 the detail; page, when given, is copied from byte 2 and cut to
// what fits. buffer needs at least two bytes.
void Fail(std::span<uint8_t> buffer, uint8_t code, uint8_t detail, std::span<const uint8_t> page = {}) {
    buffer[0] = code;
    buffer[1] = detail;
    if (!page.empty())
        std::memcpy(buffer.data() + 2, page.data(), std::min(page.size(), buffer.size() - 2));
}

// The table pages already on the drive must carry their signatures (MP tool mode).
bool CheckTables(uint8_t port, std::span<uint8_t> buffer, std::span<uint8_t> pages, bool downloadOnly) {
    const std::size_t slot = PageSlotBytes();
    // Logical page n sits at slot n - 3 of pages, e.g. page 7 starts 4 page slots in.
    auto page = [&](int logical) {
        return pages.subspan(static_cast<std::size_t>(logical - kTablePagesFirst) * slot, slot);
    };
    LogPrint("######### - Check Tables Before Download Code!!!!!!!!!!\n");
    WriteDumpFile("01_CP_all.raw", pages.data(), pages.size());
    platform::SleepMs(300);
    // For each channel up to four: defect table at page 3 + c, early table at 7 + c, and remap
    // table at 11 + c only with remapping on. The first missing signature fails with the channel
    // as detail and that page copied out.
    for (uint8_t c = 0; c < std::min<uint8_t>(AP_FlashSet.ucChannel, 4); ++c) {
        if (!HasSignature(page(3 + c).data(), *TableSignatureOf(kTableDefect))) {
            Fail(buffer, kDlNoDefectSignature, c, page(3 + c));
            return false;
        }
        if (!HasSignature(page(7 + c).data(), *TableSignatureOf(kTableEarly))) {
            Fail(buffer, kDlNoEarlySignature, c, page(7 + c));
            return false;
        }
        if (AP_Flash.RemapEnable && !HasSignature(page(11 + c).data(), *TableSignatureOf(kTableRemap))) {
            Fail(buffer, kDlNoRemapSignature, c, page(11 + c));
            return false;
        }
    }
    const AP_INIState_T& s = RunINIState();
    if (downloadOnly && s.bEnPartialGood) {
        // Partial-good page m is logical page 48 + m; it goes to slot 20 + m.
        DozTableSet& tables = PortTableSet(port);
        for (int m = 0; m < 4; ++m) {
            const auto p = page(48 + m);
            // Each page is stored in the port's table set before its signature is checked, so even
            // a failing page is kept there.
            const std::span<uint8_t> dst = tables.Slot(kTablePartialGood + static_cast<std::size_t>(m));
            std::memcpy(dst.data(), p.data(), std::min(slot, dst.size()));
            LogPrint("p[0]=%X,p[1]=%X,p[2]=%X,p[3]=%X \n", p[0], p[1], p[2], p[3]);
            if (std::memcmp(p.data(), kPartialGoodSignature, 16) != 0) {
                Fail(buffer, kDlNoPartialGoodSignature, 0, p);
                return false;
            }
        }
    }
    // Page 19 is changed in place in pages, which the caller later hands to the table writers.
    auto system = page(19);
    if (std::memcmp(system.data(), kSystemPageMark, 15) == 0) {
        LogPrint("######### - abLDBK_SysPageMark\n");
        // No setting fills the four mark bytes: they are zero.
        std::fill_n(system.begin() + 20, 4, uint8_t{0});
    }
    return true;
}

// Download-only runs keep the drive's FWDPD block: read from the system head page of a
// loader block, kept in the port's own record, then the loader blocks are erased.
bool KeepFwDpdAndErase(uint8_t port, std::span<uint8_t> work) {
    const AP_INIState_T& s = RunINIState();
    AP_Instance_T& inst = AP_Instance[port];
    const std::size_t slot = PageSlotBytes();
    LogPrint("[DownloadOnly erase use code block]CH%d, BK%d \n", AP_FlashSet.ucChannel, AP_FlashSet.ucBank);
    // Reset first, so the check after the loops shows whether any read on this call succeeded.
    inst.hasKeptFWDPD = false;
    // Every read targets the first code page's physical number from wPageMap.
    const uint16_t page = wPageMap[kFirstCodePage];
    for (uint8_t c = 0; c < std::min<uint8_t>(AP_FlashSet.ucChannel, 4); ++c)
        for (uint8_t e = 0; e < std::min<uint8_t>(AP_FlashSet.ucBank, 8); ++e) {
            // Unused slots are skipped; a used slot with no die-map entry stops the procedure
            // before its blocks are erased, though earlier slots may already be erased.
            if (s.bBank_Ch_Remap[c][e] == 0xFF) {
                LogPrint("continue ChNo %d,BankNo %d\t \n", c, e);
                continue;
            }
            const auto loc = SlotWriteLocation(s, c, e);
            if (!loc) {
                LogPrint("Port(%d) channel %d CE %d: no entry in the die map\n", port + 1, c, e);
                return false;
            }
            std::vector<uint16_t> blocks;
            // The two lowest set bits among blocks 0-3 of the slot's byte, e.g. 0x0A gives blocks
            // 1 and 3.
            for (uint16_t k = 0; k < 4 && blocks.size() < 2; ++k)
                if (inst.bLoaderBlockMap[c][e] & (1u << k))
                    blocks.push_back(k);
            // Only the first successful read across the whole scan is kept; a failed read moves on
            // to the slot's next block.
            for (uint16_t block : blocks) {
                if (inst.hasKeptFWDPD)
                    break;
                if (!VA_ReadPage(port, loc->writeCh, loc->writeCe, block, page, 1, 0, work, AP_Flash.ucSectorPerPage,
                                 AP_Flash.ucSectorPerPage, false)) {
                    LogPrint("Read C:%d B:%d Page:%d Status Fail\n", loc->writeCh, loc->writeCe, page);
                    continue;
                }
                // The page for this die starts writeCh page slots into work, e.g. channel 2 at 2 x
                // slot.
                const uint8_t* head = work.data() + loc->writeCh * slot;
                std::memcpy(inst.KeptFWDPD, head + kFwDpdOffset, kFwDpdSize);
                // Kept both in the port's record and in the run's FWDPD field.
                std::memcpy(RunINIState().FWDPD, head + kFwDpdOffset, kFwDpdSize);
                inst.hasKeptFWDPD = true;
                // Dumps up to 1280 bytes, 16 per line, never past the end of one page slot.
                for (std::size_t at = 0; at < 1280 && at + 16 <= slot; at += 16) {
                    const uint8_t* b = head + at;
                    LogPrint(
                        "%08zX - %02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x\n", at,
                        b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                        b[15]);
                }
                LogPrint("SYS_DPD_PARAM_START = %x \n ", static_cast<unsigned>(kFwDpdOffset));
                LogPrint("Read C:%d B:%d Page:%d FW DPD\n", loc->writeCh, loc->writeCe, page);
            }
            // Every chosen block is erased whether or not its read succeeded; an erase failure
            // ends the procedure at once.
            for (uint16_t block : blocks) {
                LogPrint("ChNo %d, BankNo %d, aLoaderBlockNo %d \n", loc->writeCh, loc->writeCe, block);
                if (VC_LDR_EraseBlock(port, loc->writeCh, loc->writeCe, block, 0, 0) != 1) {
                    LogPrint("Port(%d) erase of loader block %d failed\n", port + 1, block);
                    return false;
                }
                LogPrint("VA BlockErase  Pass \n");
            }
        }
    // Erases may already have happened when this fails.
    if (!inst.hasKeptFWDPD) {
        LogPrint("######### - download only , get FW DPD fail\n");
        return false;
    }
    return true;
}

// Erases the SPI part, writes the boot header zero-padded in a 512-byte sector at offset 0, then
// writes the single IPC configuration byte at kSpiIpcConfigOffset; the first step to fail sets its
// code in buffer.
bool WriteSpiHeader(uint8_t port, std::span<uint8_t> buffer) {
    LogPrint("######### - Enable SPI\n");
    if (!VP_GDP_EraseSPI(port)) {
        LogPrint("######### - Error - Erase SPI!\n");
        Fail(buffer, kDlSpiErase, 0);
        return false;
    }
    std::vector<uint8_t> sector(512, 0);
    const auto header = SpiBootHeader();
    std::copy(header.begin(), header.end(), sector.begin());
    if (VC_GDP_WriteSPI(port, 0, kSpiBootHeaderBytes, sector.data(), 1) != 1) {
        LogPrint("######### - Error - Write SPI!\n");
        Fail(buffer, kDlSpiWrite, 0);
        return false;
    }
    std::fill(sector.begin(), sector.end(), uint8_t{0});
    sector[0] = AP_FwSet.SPI_IPC_Config;
    if (VC_GDP_WriteSPI(port, kSpiIpcConfigOffset, 1, sector.data(), 1) != 1) {
        LogPrint("######### - Error - Write SPI SPI_IPC_CONFIG!\n");
        Fail(buffer, kDlSpiWrite, 0);
        return false;
    }
    return true;
}

// Copies f in 512-byte chunks from offset 0. remain is length rounded up to whole chunks, e.g.
// 1300 bytes gives 3 writes of 512, 512 and 276 bytes; a short read writes only what it got, and
// an empty read ends the loop early.
bool CopySpiBin(uint8_t port, std::span<uint8_t> buffer, std::FILE* f, uint64_t length) {
    const uint64_t remain = (length + 511) / 512;
    LogPrint("######### - RemainPage is %llu\n", static_cast<unsigned long long>(remain));
    std::vector<uint8_t> block(512, 0);
    // The first 512 bytes must read back before the erase is attempted.
    if (VC_GDP_ReadSPI(port, 0, 512, block.data(), 1) != 1) {
        LogPrint("######### - Error - Read SPI!\n");
        Fail(buffer, kDlSpiRead, 0);
        return false;
    }
    if (!VP_GDP_EraseSPI(port)) {
        LogPrint("######### - Error - Erase SPI!\n");
        Fail(buffer, kDlSpiErase, 0);
        return false;
    }
    uint32_t offset = 0;
    for (uint64_t i = 0; i < remain; ++i) {
        // Refilled before each read, so a short chunk's tail is 0xFF in the buffer, though only
        // the bytes read are written.
        std::fill(block.begin(), block.end(), uint8_t{0xFF});
        const std::size_t got = std::fread(block.data(), 1, 512, f);
        if (got == 0)
            break;
        if (VC_GDP_WriteSPI(port, offset, static_cast<uint32_t>(got), block.data(), 1) != 1) {
            Fail(buffer, kDlSpiWrite, 0);
            return false;
        }
        LogPrint("######### - SpiDstAddrOffset is 0x%04X, ReadCnt is %zu\n", offset, got);
        offset += static_cast<uint32_t>(got);
    }
    return true;
}

} // namespace

// Swaps under the lock; the caller receives the previously installed set through the swapped
// parameter.
DownloadServices SetDownloadServices(DownloadServices services) {
    std::lock_guard guard(gServicesLock);
    std::swap(gServices, services);
    return services;
}

// Returns false without touching buffer on a bad port or a short buffer. Otherwise every failing
// step writes its detail code in byte 1 through step, and byte 0 is left to the caller.
bool VP_DownloadToLoaderBlock(uint8_t port, std::span<uint8_t> buffer, std::string_view serial,
                              std::span<const uint8_t> tablePages, std::string_view wwn, std::string_view psid) {
    LogPrint("######### - [%d]VP DownloadToLoaderBlock\n", port);
    if (port >= kApPortCount || buffer.size() < kDownloadBufferBytes)
        return false;
    // The writers work from byte 2 on: a failing page is then where the result wants it.
    const std::span<uint8_t> work = buffer.subspan(2, kDownloadWorkBytes);
    // Only the work area is zeroed; bytes 0 and 1 keep what the caller put there.
    std::fill(work.begin(), work.end(), uint8_t{0});
    AP_INIState_T& s = RunINIState();
    // bToolMode 0 selects MP tool mode; every other value takes the non-MP branches.
    const bool mp = s.bToolMode == 0;
    auto step = [&](bool ok, uint8_t code) {
        if (!ok)
            buffer[1] = code;
        return ok;
    };
    // Sort mode 3 outside MP mode takes the SPI download and returns before the info page or any
    // other page step.
    if (!mp && AP_RDT_Param.bRDTSortMode == 3) {
        LogPrint("Write SORT FW to SPI  \n");
        return step(VP_DownloadCodeToSPI(port, work, serial, wwn), kDlSortToSpi);
    }
    // The K 1 pages are checked before anything is written: a drive is not downloaded in vain.
    if (!mp && !s.EnBinEraseBuild && s.EnK1K2K3 && !step(VP_CheckK1Pages(port), kDlK1Pages))
        return false;
    LogPrint("WWWWW - Write Info Page in page 0\n");
    if (!step(VP_FillInfoPage(port, work), kDlInfoPage))
        return false;
    LogPrint("WWWWW - Write LDPC table (VP WriteLDPCPage) in page 1,2\n");
    if (!step(VP_WriteLDPCPage(port, work), kDlLdpcPages))
        return false;
    // With EnBinEraseBuild outside MP mode, only the info, LDPC and code pages are written, with
    // no K 1 check and no verification.
    if (!mp && s.EnBinEraseBuild) {
        LogPrint("WWWWW - Bin Erase Build Write SYS_S.bin Codes\n");
        return step(VP_DownloadCodeToFlash(port, work, serial, wwn), kDlCodePages);
    }
    // MP runs write tables, NAND tables, the partial-good page and the INI page; other runs write
    // the RDT LDPC and pattern pages. The partial-good and RDT LDPC steps share detail 164.
    if (mp) {
        LogPrint("WWWWW - Write Tables\n");
        if (!step(VP_WriteTables(port, work, tablePages, psid, serial, wwn), kDlTablePages))
            return false;
        LogPrint("WWWWW - Write NAND table\n");
        if (!step(VP_WriteNandTablePage(port, work), kDlNandTables))
            return false;
        if (!step(VP_WritePartialGoodPage(port), kDlPartialGoodOrRdtLdpc))
            return false;
        LogPrint("WWWWW - Write MPTool ini table\n");
        if (!step(VP_WriteMPToolIniPage(port, work), kDlIniPages))
            return false;
    } else {
        LogPrint("WWWWW - Write LDPC table for RDT FW use in page 3,4\n");
        if (!step(VP_WriteRdtLDPCPage(port, work), kDlPartialGoodOrRdtLdpc))
            return false;
        LogPrint("WWWWW - Pattern Page in page 5,6,7,8,9\n");
        if (!step(VP_WritePatternPages(port, serial, work), kDlPatternPages))
            return false;
    }
    LogPrint("WWWWW - Write Codes\n");
    if (!step(VP_DownloadCodeToFlash(port, work, serial, wwn), kDlCodePages))
        return false;
    if (s.bEnWriteDummyBin) {
        LogPrint("WWWWW - write dummy bin page\n");
        if (!step(VP_WriteDummyBinPage(port, work), kDlDummyBin))
            return false;
    }
    // Auto test mode stops after the writes, with no verification.
    if (s.EnAutoTestMode)
        return true;
    // MP runs verify by searching the loader blocks just written and then reading the system code
    // back.
    if (mp) {
        const auto search = Services().searchLoaderBlocks;
        if (!step(search && search(port, work), kDlLoaderSearch))
            return false;
        LogPrint("Search LDBK OK!!!\n");
        if (!step(VP_CheckFWCodeFromFlash(port, work, serial, wwn), kDlSysCodeCheck))
            return false;
        LogPrint("Check SYS FW bin OK\n");
        return true;
    }
    // Non-MP runs verify only with CheckRDTCode set: pattern pages first, then the code.
    if (!AP_RDT_Param.CheckRDTCode) {
        LogPrint("No Check pattern page, SORT FW bin /n");
        return true;
    }
    LogPrint("Check Pattern    Page\n");
    if (!step(VP_CheckPatternPage(port, serial, work), kDlPatternCheck))
        return false;
    LogPrint("Check SORT FW bin\n");
    return step(VP_CheckCodeFromFlash(port, work, serial, wwn), kDlSortCodeCheck);
}

// Returns 1 on success and 0 on failure with codes in buffer; the first kDownloadBufferBytes are
// zeroed first, so no earlier code survives into the result.
int VP_PROC_DownloadProgram(uint8_t port, std::span<uint8_t> buffer, std::string_view serial, int /*reserved1*/,
                            std::string_view wwn, std::string_view psid, std::string_view /*reserved2*/,
                            int /*reserved3*/) {
    LogPrint("######### - [%d]VP PROC_DownloadProgram\n", port);
    if (port >= kApPortCount || buffer.size() < kDownloadBufferBytes)
        return 0;
    std::fill_n(buffer.begin(), kDownloadBufferBytes, uint8_t{0});
    const AP_INIState_T& s = RunINIState();
    // The SPI writes would answer success unsent on a bridge path: refused before the code
    // blocks are cleared, so the drive keeps what it boots.
    const bool sortToSpi = s.bToolMode != 0 && AP_RDT_Param.bRDTSortMode == 3;
    // The refusal codes differ: a sort-to-SPI run reports 217 with detail 168, any other run 225.
    if ((s.bEnSPI || s.bDownloadSPI || sortToSpi) && RefuseNotCarried(port, "Download", {kCmdWriteSpi})) {
        if (sortToSpi)
            Fail(buffer, kDlPageSetFailed, kDlSortToSpi);
        else
            Fail(buffer, kDlSpiWrite, 0);
        return 0;
    }
    // One copy of the services serves the whole run, so a concurrent SetDownloadServices does not
    // change it midway.
    const DownloadServices services = Services();
    FileCloser spi;
    uint64_t spiLength = 0;
    // spi.bin is opened and sized before anything is written and stays open until the copy at the
    // end.
    if (s.bDownloadSPI) {
        const std::filesystem::path path = platform::ProgramDir() / "spi.bin";
        spi.f = std::fopen(path.string().c_str(), "rb");
        if (!spi.f) {
            LogPrint("######### - Can't open spi.bin!\n");
            return 0;
        }
        spiLength = GetFileLength(path);
        // Refused before anything is written: the file must fit the SPI flash.
        if (spiLength > kSpiFlashBytes) {
            LogPrint("Port(%d) spi.bin of %llu bytes is larger than the SPI flash\n", port + 1,
                     static_cast<unsigned long long>(spiLength));
            Fail(buffer, kDlSpiWrite, 0);
            return 0;
        }
    }
    const bool downloadOnly = IsDownloadOnlyRun();
    const std::size_t slot = PageSlotBytes();
    std::vector<uint8_t> tablePages;
    // MP mode fetches logical pages 3-53 through getTables, which must be installed, and then
    // checks them; a page slot size of 0 also fails.
    if (s.bToolMode == 0) {
        tablePages.assign(kTablePagesCount * slot, 0);
        std::vector<uint8_t> pageBuffer(4 * slot, 0);
        if (slot == 0 || !services.getTables || !services.getTables(port, pageBuffer, tablePages))
            return 0;
        if (!CheckTables(port, buffer, tablePages, downloadOnly))
            return 0;
    }
    const std::span<uint8_t> work = buffer.subspan(2, kDownloadWorkBytes);
    // Download-only MP runs keep FWDPD and erase just the loader blocks instead of clearing the
    // code blocks.
    if (s.bToolMode == 0 && downloadOnly) {
        if (!KeepFwDpdAndErase(port, work))
            return 0;
    } else if (!services.clearCodeBlock || !services.clearCodeBlock(port)) {
        LogPrint("######### - ClearCodeBlock fail\n");
        return 0;
    }
    LogPrint("######### - Before download VP PROC_ClearCodeBlock\n");
    if (s.bEnSPI && !WriteSpiHeader(port, buffer))
        return 0;
    // A bus mode of 1 becomes 2, but the bridge flag then forces 1 whatever the mode was.
    if (gWorkingSataBusMode == 1)
        gWorkingSataBusMode = 2;
    if (gBridgeModeFlag)
        gWorkingSataBusMode = 1;
    // The error-count reset's result is ignored.
    if (services.clearErrorCount)
        services.clearErrorCount(port);
    // A page-set failure sets byte 0 to 217 and keeps the detail in byte 1.
    if (!VP_DownloadToLoaderBlock(port, buffer, serial, tablePages, wwn, psid)) {
        buffer[0] = kDlPageSetFailed;
        return 0;
    }
    if (!s.bDownloadSPI)
        return 1;
    // spi.bin goes in only after the flash pages; its size was checked against the SPI flash
    // earlier.
    if (!CopySpiBin(port, buffer, spi.f, spiLength))
        return 0;
    // Closed by hand and cleared, so FileCloser does not close it a second time.
    std::fclose(spi.f);
    spi.f = nullptr;
    platform::SleepMs(1000);
    return 1;
}
