/*
 * Builds the RDT pattern page and writes it, with the pages after it, into the loader block; it
 * also reads the page back to check it. AssembleRdtPatternPage lays four parts into one page slot
 * filled with 0xAA: the SORT record from AP_RDT_Param and the run's INI state, the retry table,
 * the tag header and the DRAM configuration. VP_WritePatternPages copies that slot to every
 * channel and writes logical pages 5 to 9. It then fills pages up to 53 with 0x5A or, when
 * EnK1K2K3 is set, first with the K 1 settings text, the firmware size and the firmware pages. The
 * K 1 checks are the same ones VP_CheckK1Pages runs.
 */
#include "zavuv/rdt_pattern_page.h"

#include "platform/clock.h"
#include "records/fixed_text.h"
#include "records/records.h"
#include "zavuv/ap_instance.h"
#include "zavuv/die_location.h"
#include "zavuv/file_helpers.h"
#include "zavuv/identity_marks.h"
#include "zavuv/ini_engine.h"
#include "zavuv/le_bytes.h"
#include "zavuv/loader_block.h"
#include "zavuv/loader_page_writer.h"
#include "zavuv/log.h"
#include "zavuv/page_ops.h"
#include "zavuv/retry_tables.h"
#include "zavuv/str_printf.h"

#include "platform/paths.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

namespace {

// Hands SelectRetryTable the fixed-size retry-table window of the page and returns the TLC and SLC
// shift counts it chose.
RetryShiftCounts Select(uint8_t port, std::span<uint8_t> page) {
    return SelectRetryTable(port, page.subspan(kRdtRetryTableOffset).first<kRetryTableBytes>());
}

void TagHeader(std::span<uint8_t> page) {
    // Layout of the 104 bytes: the 15-byte marker; at byte 15, the name's length as one byte; from
    // byte 16, up to 32 bytes of the full flash name; then the DOZ version, GDP version and MP
    // time at 48, 64 and 80 (16 bytes each); and the 8-byte package ID at 96.
    const std::span<uint8_t> h = page.subspan(kRdtTagHeaderOffset, 104);
    std::memcpy(h.data(), "AUTOGETNANDINFO", 15);
    const std::string_view name = settings::FieldText(AP_FlashSet.FlashFullName);
    h[15] = static_cast<uint8_t>(name.size());
    std::memcpy(h.data() + 16, name.data(), std::min<std::size_t>(name.size(), 32));
    std::memcpy(h.data() + 48, AP_OtSet.sDOZVer, 16);
    std::memcpy(h.data() + 64, AP_OtSet.sGDPVer, 16);
    std::memcpy(h.data() + 80, AP_OtSet.sMPTime, 16);
    std::memcpy(h.data() + 96, RunINIState().PackageID, 8);
}

void DramConfig(std::span<uint8_t> page) {
    const AP_INIState_T& s = RunINIState();
    // The 25 bytes are the 13 single DRAM settings in order, then three little-endian words at 13,
    // 17 and 21: the parameter type, the clock, and the clock divided by the DM ratio (e.g. 800 /
    // 2 = 400).
    const std::span<uint8_t> d = page.subspan(kRdtDramConfigOffset, 25);
    const uint8_t bytes[13] = {s.bDramProfile,   s.bDRAM_LPD_TYPE,  s.bDRAM_BURST_TYPE, s.bDRAM_ENV_TYPE,
                               s.bDRAM_DM_RATIO, s.bDRAM_SYNC_TYPE, s.bDRAM_DEN_SIZE,   s.bDRAM_DQ_WIDTH,
                               s.bDRAM_CSB_NUM,  s.bDRAM_INIT_TIME, s.bDRAM_ODT_SET,    s.bDRAM_RTT_SET,
                               s.bDRAM_ODI_SET};
    std::memcpy(d.data(), bytes, 13);
    PutLe32(d, 13, s.dwDRAM_PARA_TYPE);
    PutLe32(d, 17, s.dwDRAM_MCLK_FREQ);
    // A DM ratio of 0 gives a quotient of 0 (never a division by zero).
    PutLe32(d, 21, s.bDRAM_DM_RATIO ? s.dwDRAM_MCLK_FREQ / s.bDRAM_DM_RATIO : 0);
}

// Writes one page of the K1 firmware file (the last one partial, rest 0x5A) at logical page;
// false when the file gave fewer than the expected bytes.
bool WriteRawFilePage(uint8_t port, std::span<uint8_t> buffer, std::FILE* f, int logical, std::size_t expected) {
    const std::size_t slot = PageSlotBytes();
    // The whole slot is set to 0x5A first, so a last page shorter than the slot is padded with
    // 0x5A after the file's bytes.
    std::fill_n(buffer.begin(), slot, uint8_t{0x5A});
    if (std::fread(buffer.data(), 1, expected, f) != expected) {
        LogPrint("read bin file fail at page %d\n", logical);
        return false;
    }
    LogPrint("######### - Write code page - 0x%04X  , %d(10)\n", wPageMap[logical], wPageMap[logical]);
    return WriteLogicalPage(port, logical, 1, buffer, AP_Flash.ucSectorPerPage);
}

// The K 1 settings text that SetK1SettingsText stores and K1SettingsText hands back.
HandedSettingsText gK1Text;

// What K 2 will refuse of the K 1 pages, logged; "" when they can be written.
std::string K1PagesRefusal(uint8_t port, std::string& text, std::string& firmware, std::uint64_t& size) {
    const std::size_t slot = PageSlotBytes();
    // The text, path and size are returned through the out-parameters, so the writer uses exactly
    // the text and file that passed these checks. Ports appear one-based in the log.
    text = K1SettingsText();
    if (std::string why = K1SettingsTextRefusal(text.size(), slot); !why.empty()) {
        LogPrint("Port(%d) K 1 %s\n", port + 1, why.c_str());
        return why;
    }
    firmware = std::string(settings::FieldText(AP_Param.sK1FwBin));
    if (std::string why = K1FirmwareRefusal(firmware, slot, size); !why.empty()) {
        LogPrint("Port(%d) K 1 firmware '%s' %s\n", port + 1, firmware.c_str(), why.c_str());
        return why;
    }
    return {};
}

bool FillerPages(uint8_t port, std::span<uint8_t> buffer, int from) {
    LogPrint("[write dummy page][S] Pattern page dummy  0x5A page  %d -> %d\n", from, 54);
    // Writes pages from through 53 inclusive as 0x5A pages, e.g. 44 pages when from is 10. A from
    // past 53 writes nothing and returns true, and the first failed write stops the loop.
    for (int i = from; i <= 53; ++i) {
        std::fill_n(buffer.begin(), PageSlotBytes(), uint8_t{0x5A});
        if (!WriteLogicalPage(port, i, 1, buffer, AP_Flash.ucSectorPerPage))
            return false;
    }
    LogPrint("[write dummy page][E] Pattern page dummy \n");
    return true;
}

} // namespace

std::size_t K1SettingsRoom(std::size_t pageBytes) {
    // The settings page holds at most kK1SettingsPageBytes, and never more than one page slot.
    return std::min(pageBytes, kK1SettingsPageBytes);
}

std::string K1SettingsTextRefusal(std::size_t textBytes, std::size_t pageBytes) {
    const std::size_t room = K1SettingsRoom(pageBytes);
    // The check is strictly less, so the terminating NUL also lands in the room: with 4096 bytes
    // of room, a 4095-byte text passes and a 4096-byte text is refused.
    if (textBytes < room)
        return {};
    return StrPrintf("settings text of %zu bytes does not fit with its end into the %zu bytes of the settings page",
                     textBytes, room);
}

std::string K1FirmwareRefusal(const std::filesystem::path& path, std::size_t pageBytes, std::uint64_t& size) {
    // The size is cleared first, so a refusal before the size is known leaves 0. The error_code
    // overloads report failures through ec instead of throwing, and a path that cannot be examined
    // counts as not a file.
    size = 0;
    std::error_code ec;
    if (path.empty())
        return "is not chosen (no SYS firmware file was selected)";
    if (!std::filesystem::is_regular_file(path, ec))
        return "is not a file";
    size = std::filesystem::file_size(path, ec);
    if (ec)
        return "cannot be read";
    if (size == 0)
        return "is empty";
    // Pages are rounded up: 20000 bytes in 16384-byte slots take 2 pages. The byte limit is
    // checked on whole pages because the last page is written as a full slot.
    const std::uint64_t pages = (size + pageBytes - 1) / pageBytes;
    if (pages > static_cast<std::uint64_t>(kK1FirmwareLastPage - kK1FirmwareFirstPage + 1))
        return StrPrintf("of %llu bytes does not fit logical pages %d-%d", static_cast<unsigned long long>(size),
                         kK1FirmwareFirstPage, kK1FirmwareLastPage);
    if (pages * pageBytes > kK1FirmwareMaxBytes)
        return StrPrintf("of %llu bytes takes %llu pages of %zu bytes, more than the %llu bytes K 2 takes",
                         static_cast<unsigned long long>(size), static_cast<unsigned long long>(pages), pageBytes,
                         static_cast<unsigned long long>(kK1FirmwareMaxBytes));
    return {};
}

void SetK1SettingsText(std::optional<std::string> text) {
    gK1Text.Set(std::move(text));
}

std::string K1SettingsText() {
    return gK1Text.Get();
}

// Runs the same K 1 checks as the writer, including their log line, and keeps only whether
// anything was refused.
bool VP_CheckK1Pages(uint8_t port) {
    std::string text, firmware;
    std::uint64_t size = 0;
    return K1PagesRefusal(port, text, firmware, size).empty();
}

// Writes the SORT record over the first kRdtPatternRecordSize bytes of page. Each field is packed
// at its byte offset with no alignment and multi-byte values little-endian; bytes it does not set
// stay 0xAA. It also writes back to AP_RDT_Param: zero read loops become 1 and BlockUnitStageWR is
// lowered to the block quotient.
void BuildRdtPatternRecord(uint8_t port, std::span<uint8_t> page, std::string_view serial,
                           const RetryShiftCounts& shift) {
    AP_INIState_T& s = RunINIState();
    AP_RDT_Param_T& r = AP_RDT_Param;
    const std::span<uint8_t> p = page.first(kRdtPatternRecordSize);
    std::fill(p.begin(), p.end(), uint8_t{0xAA});
    std::memcpy(p.data(), "SORT", 4);
    // The "Test factory bad blocks" and "Skip tested bad blocks" boxes of the SORT settings page
    // and the word after them.
    p[4] = r.bTestFactoryBB;
    p[5] = r.bSkipTestBB;
    PutLe16(p, 6, r.wTestBBReserved);
    PutLe16(p, 8, r.wRdtMaxBadBlockPerPlane);
    PutLe16(p, 10, r.wRdtMaxBadBlockPerDie);
    p[12] = r.EnRDTTask;
    p[13] = r.EnScanFactoryBad;
    // Cell type 1 counts as MLC unless the first four characters of FlashUniName are L06B. This
    // choice picks the LDPC thresholds at bytes 14 and 142.
    const bool mlc =
        AP_FlashSet.ucCellType == 1 && std::string_view(s.FlashUniName, strnlen(s.FlashUniName, 4)) != "L06B";
    PutLe16(p, 14, mlc ? r.LDPCMLCThreshold : r.LDPCTLCThreshold);
    p[16] = r.EnRDTSetRunTime ? 1 : 0;
    // The run time is written only when its flag is enabled; otherwise the flag and the time are
    // both 0.
    PutLe16(p, 17, r.EnRDTSetRunTime ? r.NANDTestTime : 0);
    // The serial at bytes 19 to 66 is zeroed first and then gets at most 48 bytes, so a shorter
    // serial is zero-padded.
    std::fill_n(p.begin() + 19, 48, uint8_t{0});
    std::memcpy(p.data() + 19, serial.data(), std::min<std::size_t>(serial.size(), 48));
    PutLe16(p, 67, r.wRdtMaxReadFailBlock);
    p[69] = r.EnEraseAll;
    p[70] = r.NANDTestLoops ? r.EnNANDTest : 0;
    p[71] = r.DRAMTestTime > 0 ? 1 : 0;
    p[72] = r.LED_Feature;
    // SLC (cell type 0) always takes the SLC loop count. Other cells take NANDTestLoops only when
    // EnNANDTest is set, else 0.
    const uint32_t loops = AP_FlashSet.ucCellType == 0 ? r.NANDSLCTestLoops : (r.EnNANDTest ? r.NANDTestLoops : 0);
    PutLe32(p, 73, loops);
    PutLe16(p, 77, r.DRAMTestTime > 0 ? r.DRAMTestTime : 0);
    const uint16_t led[] = {r.RunLightOn_10MilliSec,   r.RunLightOff_10MilliSec, r.PassLightOn_10MilliSec,
                            r.PassLightOff_10MilliSec, r.FailLightOn_10MilliSec, r.FailLightOff_10MilliSec};
    for (std::size_t i = 0; i < 6; ++i)
        PutLe16(p, 79 + 2 * i, led[i]);
    PutLe16(p, 91, r.wRdtPgFailPerPlane);
    PutLe16(p, 93, r.wRdtEraseFailPerPlane);
    const uint16_t patterns[] = {r.Test_Pattern_Value1, r.Test_Pattern_Value2, r.Test_Pattern_Value3,
                                 r.Test_Pattern_Value4, r.Test_Pattern_Value5};
    // Only the patterns whose bit is set in bPattern_Index4UI are packed, in bit order from byte
    // 95: bits 0b10101 put values 1, 3 and 5 at 95, 97 and 99, and bytes 101 to 104 stay 0xAA.
    std::size_t slotIndex = 0;
    for (int b = 0; b < 5; ++b)
        if (r.bPattern_Index4UI & (1u << b))
            PutLe16(p, 95 + 2 * slotIndex++, patterns[b]);
    PutLe16(p, 105, r.wSpecialTestCase);
    p[107] = r.Pattern_Feature;
    p[108] = r.FastRDTSort;
    PutLe16(p, 109, r.RdtMaxFactoryBadBlockPerDie);
    p[111] = r.bLED_OP;
    // This changes the settings themselves, not only the page: a zero loop count becomes 1 and
    // stays 1.
    if (r.ReadLoop == 0)
        r.ReadLoop = 1;
    if (r.SLCReadLoop == 0)
        r.SLCReadLoop = 1;
    PutLe16(p, 112, AP_FlashSet.ucCellType == 0 ? r.SLCReadLoop : r.ReadLoop);
    PutLe16(p, 114, r.NANDSLCTestLoops);
    p[116] = r.SkipProgStatus;
    p[117] = r.SkipEraseStatus;
    p[118] = r.ShowNandStatus;
    PutLe16(p, 119, r.tProgThreshold);
    p[121] = shift.tlc;
    p[122] = shift.slc;
    PutLe16(p, 123, r.TLCtProgThreshold);
    PutLe16(p, 125, r.LED_AddLoopThFail_LightOn);
    PutLe16(p, 127, r.LED_AddLoopThFail_LightOff);
    PutLe16(p, 129, r.LED_OnlyLoopThFail_LightOn);
    PutLe16(p, 131, r.LED_OnlyLoopThFail_LightOff);
    p[133] = r.LED_lastLoopCheck;
    PutLe16(p, 134, r.TLCtProgThAssigmPage);
    PutLe16(p, 136, r.TLCtProgPageStart);
    PutLe16(p, 138, r.TLCtProgPageEnd);
    PutLe16(p, 140, r.SLCReadLoop);
    p[142] = static_cast<uint8_t>(mlc ? r.LDPCSLC_MThreshold : r.LDPCSLCThreshold);
    PutLe16(p, 143, port < kApPortCount ? AP_Instance[port].wThermalTS : 0);
    // A value above 2 leaves byte 145 at 0xAA.
    if (r.Block_RW <= 2)
        p[145] = r.Block_RW;
    p[146] = s.bInternalThermal;
    p[147] = r.EnDummyRead;
    p[148] = r.Retrytype;
    p[149] = r.EnPECycle;
    PutLe16(p, 150, r.PEBlockUStart);
    PutLe16(p, 152, r.PEBlockUEnd);
    PutLe16(p, 154, r.SLC_CustomPageLevel);
    PutLe16(p, 156, r.TLC_CustomPageLevel);
    PutLe16(p, 158, r.CustomFullBlockUStar);
    PutLe16(p, 160, r.CustomFullBlockUEnd);
    p[162] = r.FBB_Level;
    p[163] = r.PowerThrottle;
    p[164] = r.MarkCacheFailDie;
    // Zero dies or planes count as 1. For example, 1000 IC blocks with 2 dies and 4 planes give
    // 125, and a BlockUnitStageWR of 200 is then lowered to 125 in AP_RDT_Param before it is
    // packed.
    const unsigned dies = AP_FlashSet.ucDiePerCE ? AP_FlashSet.ucDiePerCE : 1;
    const unsigned planes = AP_FlashSet.ucPlanes ? AP_FlashSet.ucPlanes : 1;
    const auto quotient = static_cast<uint16_t>(AP_Flash.wICBlock / dies / planes);
    if (quotient < r.BlockUnitStageWR)
        r.BlockUnitStageWR = quotient;
    PutLe16(p, 165, r.BlockUnitStageWR);
    p[167] = r.EnFastBlockCheck;
    PutLe16(p, 168, r.FastBlockCheckLoop);
    p[170] = r.FastBlock_CSBits;
    p[171] = r.StepTestCheck;
    p[172] = r.N18ReclaimCheck;
    PutLe16(p, 173, r.DelaySectoRun);
    p[175] = r.RecordLastLoop;
    p[176] = r.RecordMinErrBit;
    p[177] = r.EnableUartLog;
    p[178] = r.BadBlockOverstop;
    p[179] = r.SkipCheckFlashID;
    // Without partial good, the three per-drive bad-block limits are written as 0.
    const bool pg = s.bEnPartialGood != 0;
    PutLe16(p, 180, pg ? r.wRDTBadperDrive : 0);
    PutLe16(p, 182, pg ? r.ProgramBadperDrive : 0);
    PutLe16(p, 184, pg ? r.EraseBadperDrive : 0);
    p[186] = r.EnableCache;
    PutLe16(p, 187, s.RmpPartialTHR);
    // Only the low 16 bits of dwMinNeedSLC fit the field.
    PutLe16(p, 189, static_cast<uint16_t>(r.dwMinNeedSLC));
    p[191] = s.bInternalMinThermal;
    p[192] = s.bInternalMaxThermal;
    p[193] = s.bInternalScale;
}

bool AssembleRdtPatternPage(uint8_t port, std::span<uint8_t> page, std::string_view serial) {
    // A page smaller than kRdtPatternPageMin is refused without being touched; otherwise the whole
    // page, not just the record, starts as 0xAA.
    if (page.size() < kRdtPatternPageMin)
        return false;
    std::fill(page.begin(), page.end(), uint8_t{0xAA});
    // This first call supplies the shift counts the record stores at bytes 121 and 122.
    const RetryShiftCounts shift = Select(port, page);
    BuildRdtPatternRecord(port, page, serial, shift);
    Select(port, page); // the record filled the table's place
    TagHeader(page);
    DramConfig(page);
    return true;
}

bool VP_WritePatternPages(uint8_t port, std::string_view serial, std::span<uint8_t> buffer) {
    const std::size_t slot = PageSlotBytes();
    // The buffer must hold one slot per channel, and at least one slot, because the assembled slot
    // is copied into each.
    if (slot < kRdtPatternPageMin || buffer.size() < slot * std::max<std::size_t>(AP_FlashSet.ucChannel, 1))
        return false;
    LogPrint("sizeof(RDT_PATTERN_PAGE) = %d \n ", static_cast<int>(kRdtPatternRecordSize));
    AssembleRdtPatternPage(port, buffer.first(slot), serial);
    ReplicatePage(buffer, slot, AP_FlashSet.ucChannel);
    // Only the first slot is dumped.
    WriteDumpFile("05_Write_Pattern.raw", buffer.data(), slot);
    MarkIdentitySent(port, kMarkSerial); // the pattern pages carry the serial number
    platform::SleepMs(200);
    // Logical pages 5 to 9 go through the loader block at the physical pages wPageMap gives, each
    // carrying the same replicated buffer.
    for (int i = 5; i <= 9; ++i) {
        if (DozLogOn(kDozLogDetail))
            LogPrint("======================================================================================== wPageNo "
                     "= %d\t, wPageMap[bIndex]=%02X\n",
                     i, wPageMap[i]);
        if (!VP_WriteDataToLoaderBlock(port, wPageMap[i], 0, 0, buffer, AP_Flash.ucSectorPerPage,
                                       AP_Flash.ucSectorPerPage))
            return false;
    }
    // Without K 1/K 2/K 3, pages 10 to 53 are all 0x5A.
    if (!RunINIState().EnK1K2K3)
        return FillerPages(port, buffer, 10);

    // The settings text ends with its NUL inside the bytes K 2 reads; the firmware is what
    // K 2 takes. Anything else is refused before the K 1 pages are written.
    std::string ini, path;
    uint64_t size = 0;
    if (!K1PagesRefusal(port, ini, path, size).empty())
        return false;
    // The slot is zero-filled first, so the byte after the text is its terminating NUL; the
    // refusal check made sure that byte fits.
    std::fill_n(buffer.begin(), slot, uint8_t{0});
    std::memcpy(buffer.data(), ini.data(), ini.size());
    LogPrint("DOZ ini page =============== wPageMap[bIndex]=%02X\n", wPageMap[10]);
    if (!WriteLogicalPage(port, 10, 1, buffer, AP_Flash.ucSectorPerPage))
        return false;
    LogPrint("DOZ FW code page =============== wPageMap[bIndex]=%02X\n", wPageMap[11]);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        LogPrint("open bin file '%s' fail\n", path.c_str());
        return false;
    }
    LogPrint("open bin file '%s' OK\n", path.c_str());
    LogPrint("bin file Size %llu\n", static_cast<unsigned long long>(size));
    // The K 1 firmware's size goes to page 11 only: the code map keeps the SORT image's size,
    // which the info page of every later download describes its code with.
    const uint64_t pages = (size + slot - 1) / slot;
    // Page 11 layout: bytes 0 to 3 hold the size, most significant byte first (20000 gives 00 00
    // 4E 20); byte 4 holds the value 12; byte 5 holds the low 8 bits of the page count; the rest
    // is 0x5A.
    std::fill_n(buffer.begin(), slot, uint8_t{0x5A});
    for (int i = 0; i < 4; ++i)
        buffer[static_cast<std::size_t>(i)] = static_cast<uint8_t>(size >> (24 - 8 * i));
    buffer[4] = 12;
    buffer[5] = static_cast<uint8_t>(pages);
    LogPrint("[write Bin size at page %d\n", 11);
    LogPrint("bin file Size '%llu\n", static_cast<unsigned long long>(size));
    bool ok = WriteLogicalPage(port, 11, 1, buffer, AP_Flash.ucSectorPerPage);
    LogPrint("######### - K1 FW CodePart FirstPage  %d\n", 12);
    LogPrint("######### - RemainPage(wCodePartPageLength)   %llu\n", static_cast<unsigned long long>(pages));
    // Each pass reads a full slot except the last, e.g. 20000 bytes in 16384-byte slots are read
    // as 16384 then 3616. A failed page 11 write skips the loop, and next ends one past the last
    // firmware page, which is where the filler starts.
    int next = kK1FirmwareFirstPage;
    for (uint64_t k = 0; ok && k < pages; ++k)
        ok = WriteRawFilePage(port, buffer, f, next++,
                              static_cast<std::size_t>(std::min<uint64_t>(slot, size - k * slot)));
    // The file is closed after any outcome of the loop and before the filler pages are written.
    std::fclose(f);
    return ok && FillerPages(port, buffer, next);
}

bool VP_CheckPatternPage(uint8_t port, std::string_view serial, std::span<uint8_t> buffer) {
    const std::size_t slot = PageSlotBytes();
    if (port >= kApPortCount || slot < kRdtPatternPageMin ||
        buffer.size() < slot * std::max<std::size_t>(AP_FlashSet.ucChannel, 1))
        return false;
    // Rebuilds the expected page exactly as the writer does, so serial must be the one that was
    // written.
    AssembleRdtPatternPage(port, buffer.first(slot), serial);
    ReplicatePage(buffer, slot, AP_FlashSet.ucChannel);
    WriteDumpFile("05_Check_Pattern.raw", buffer.data(), kRdtPatternRecordSize);
    const AP_INIState_T& s = RunINIState();
    const AP_Instance_T& inst = AP_Instance[port];
    // The read buffer has room for four channel slots, matching the loop's cap of four channels.
    // The data for the write channel sits writeCh slots in.
    std::vector<uint8_t> read(slot * 4);
    // Scans up to 4 channels and 8 banks, skipping unmapped (0xFF) remap entries and positions
    // without a write location.
    for (uint8_t c = 0; c < std::min<uint8_t>(AP_FlashSet.ucChannel, 4); ++c)
        for (uint8_t e = 0; e < std::min<uint8_t>(AP_FlashSet.ucBank, 8); ++e) {
            if (s.bBank_Ch_Remap[c][e] == 0xFF) {
                LogPrint("continue ChNo %d,BankNo %d  \n", c, e);
                continue;
            }
            const auto loc = SlotWriteLocation(s, c, e);
            if (!loc)
                continue;
            const uint8_t map = inst.bLoaderBlockMap[c][e];
            // Bits 0 to 3 of the loader block map mark loader blocks. Only the first two marked
            // blocks are tried, and a block that fails the yield check still counts as one of the
            // two.
            int taken = 0;
            for (uint16_t block = 0; block < 4 && taken < 2; ++block) {
                if (!(map & (1u << block)))
                    continue;
                ++taken;
                if (!VP_PROC_CheckCodeblockYield(port, c, e, static_cast<uint8_t>(block)))
                    continue;
                // Only the record bytes of each page are compared. The first exact match returns
                // true, while a failed read or a mismatch is logged and the next page is tried.
                for (int i = 5; i <= 9; ++i) {
                    const uint16_t page = wPageMap[i];
                    if (DozLogOn(kDozLogDetail))
                        LogPrint("CheckPatternPage ucCh = %02x,ucBank = %02x,wBlockNo = %02x,wPageMap[%d] = 0x%02X \n",
                                 loc->writeCh, loc->writeCe, block, i, page);
                    if (!VA_ReadPage(port, loc->writeCh, loc->writeCe, block, page, 0, 0, read,
                                     AP_Flash.ucSectorPerPage, AP_Flash.ucSectorPerPage, false)) {
                        LogPrint("Read C:%d B:%d BLK:%d Page:%d Status Fail\n", loc->writeCh, loc->writeCe, block,
                                 page);
                        continue;
                    }
                    const uint8_t* got = read.data() + loc->writeCh * slot;
                    WriteDumpFile("05_Check_Pattern.raw", got, kRdtPatternRecordSize);
                    platform::SleepMs(300);
                    LogPrint("Read C:%d B:%d BLK:%d Page:%d Success\n", loc->writeCh, loc->writeCe, block, page);
                    const auto diff = std::mismatch(got, got + kRdtPatternRecordSize, buffer.data());
                    if (diff.first == got + kRdtPatternRecordSize)
                        return true;
                    // at is the offset of the first differing byte; the log shows the expected
                    // value, then the value read.
                    const auto at = static_cast<std::size_t>(diff.first - got);
                    LogPrint("O:%x,R:%x", buffer[at], *diff.first);
                    LogPrint("######### - dwBufIndex = %zu \n", at);
                    LogPrint("######### - Read Pattern Page Fail - Block: %d(10), %x(16)\n", block, block);
                    LogPrint("######### - Read Pattern Page Fail - Page: %d(10), %x(16)\n", page, page);
                }
            }
        }
    // No page on any tried block matched.
    return false;
}
