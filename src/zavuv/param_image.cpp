/*
 * Assembles a drive's parameter area inside a firmware image. It writes the bank/channel remap and
 * die map from the run's settings, a flash parameter page built from the selected flash and
 * settings, and seven table files copied into fixed slots. The three public builders share these
 * steps through BuildArea. The GDP builder then updates the pair-page map, and the RDT builder
 * writes the image's first 128 KB to a dump file. Building a page also rewrites the run's MP
 * channel and CE lists, and in the system variant its maximum channel and CE numbers, so later
 * readers of the settings see the rebuilt values.
 */
#include "zavuv/param_image.h"

#include "platform/clock.h"
#include "platform/paths.h"
#include "records/records.h"
#include "zavuv/ap_instance.h"
#include "zavuv/file_helpers.h"
#include "zavuv/flash_helpers.h"
#include "zavuv/log.h"
#include "zavuv/port_timing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t kDumpBytes = 0x20000;

// Little-endian stores used for every multi-byte field of the page.
void Put16(std::span<uint8_t> b, std::size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(std::span<uint8_t> b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The MP channel and CE lists from the settings pages' boxes.
void RebuildMpLists(AP_INIState_T& s) {
    // Checked boxes are packed to the front in order: CE boxes 0 and 2 checked give MPFwBankSet 0,
    // 2. Entries from index MPBank (or MPChannel) on become 0xFF, even if more boxes were checked.
    int next = 0;
    for (int ce = 0; ce < 8; ++ce)
        if (s.bCEMP_CB[ce])
            s.MPFwBankSet[next++] = static_cast<uint8_t>(ce);
    next = 0;
    for (int ch = 0; ch < 4; ++ch)
        if (s.bCHMP_CB[ch])
            s.MPFwChannelSet[next++] = static_cast<uint8_t>(ch);
    for (int i = s.MPBank; i < 8; ++i)
        s.MPFwBankSet[i] = 0xFF;
    for (int i = s.MPChannel; i < 4; ++i)
        s.MPFwChannelSet[i] = 0xFF;
}

// Bits of the page address. Makers 2, 3 and 5 count a third of the pages unless the cell type is
// 1: 1152 pages with type 2 gives 384, which needs 9 bits. Unknown makers give 0.
uint8_t PageAddressBits(uint8_t vendor, uint8_t kind, uint16_t pages) {
    switch (vendor) {
    case 0:
    case 1:
    case 4:
    case 6:
        return CeilLog2(pages);
    case 2:
    case 3:
    case 5:
        return CeilLog2(kind == 1 ? pages : pages / 3u);
    default:
        return 0;
    }
}

void FillPage(uint8_t port, std::span<uint8_t, kFlashParamPageSize> page, AP_INIState_T& s, bool system) {
    std::fill(page.begin(), page.end(), uint8_t{0});
    RebuildMpLists(s);
    if (system) {
        const uint8_t channels = AP_FlashSet.ucChannel, ces = AP_FlashSet.ucBank;
        if (channels >= 1 && channels <= 4 && ces >= 1 && ces <= 8) {
            // Sets the highest MP channel and CE plus one: with 2 channels and MPFwChannelSet 0,
            // 2, bMaxChNum becomes 3. Out-of-range counts leave the previous values in the
            // settings.
            s.bMaxChNum = static_cast<uint8_t>(s.MPFwChannelSet[channels - 1] + 1);
            s.bMaxCENum = static_cast<uint8_t>(s.MPFwBankSet[ces - 1] + 1);
        } else {
            LogPrint("Port(%d) flash parameter page: %d channels, %d CEs out of range, bMaxChNum kept\n", port + 1,
                     channels, ces);
        }
    }
    const AP_FlashSet_T& fs = AP_FlashSet;
    const AP_Flash_T& fl = AP_Flash;
    std::span<uint8_t> p(page);
    p[0] = fs.ucFlashMaker;
    p[1] = fs.ucCellType;
    Put16(p, 2, fs.wBlocks);
    Put16(p, 4, s.enExtendBlock ? fl.wExtendBlock : 0);
    Put16(p, 6, fs.wPages);
    Put16(p, 8, fs.wPageSize);
    p[10] = fs.ucDiePerCE;
    p[11] = fs.ucPlanes;
    Put16(p, 12, fl.wDieOffset);
    p[14] = fs.ucLDPCMode;
    p[15] = fl.ucInterface;
    p[16] = s.bMaxChNum;
    p[17] = s.bMaxCENum;
    Put16(p, 18, s.DefRatio);
    // The loader block map is copied only for ports the instance table holds; otherwise those 32
    // bytes stay zero.
    if (port < kApPortCount)
        std::memcpy(p.data() + 20, AP_Instance[port].bLoaderBlockMap, 32);
    std::memcpy(p.data() + 52, s.bCwFormat, 7);
    p[59] = AP_RDT_Param.RunSortingMode;
    std::memcpy(p.data() + 60, s.MPFwChannelSet, 4);
    std::memcpy(p.data() + 64, s.MPFwBankSet, 8);
    Put16(p, 72, 2064);
    static constexpr uint16_t kEcc74[] = {256, 240, 224, 144};
    static constexpr uint16_t kEcc106[][3] = {{37, 73, 109}, {36, 72, 108}, {36, 72, 108}, {35, 70, 104}};
    // ECC fields are set only for LDPC modes 0-3; other modes leave them zero from the initial
    // fill.
    if (fs.ucLDPCMode < 4) {
        Put16(p, 74, kEcc74[fs.ucLDPCMode]);
        for (int i = 0; i < 3; ++i)
            Put16(p, 106 + 2 * i, kEcc106[fs.ucLDPCMode][i]);
    }
    Put16(p, 88, 1);
    Put16(p, 90, 1168);
    Put32(p, 92, 16);
    Put16(p, 96, 1);
    Put16(p, 98, 400);
    Put32(p, 100, 1184);
    Put16(p, 104, 30);
    Put16(p, 116, 0x5555);
    for (uint32_t i = 0; i < 4; ++i) {
        Put16(p, 120 + 8 * i, 2);
        Put16(p, 122 + 8 * i, 592);
        Put32(p, 124 + 8 * i, 16 + 592 * i);
    }
    Put16(p, 152, 1);
    Put16(p, 154, 1920);
    Put32(p, 156, 1584);
    PackNandTimingSet(p, kFppDefaultTimingOffset, PortDefaultTimingSet(port));
    PackNandTimingSet(p, kFppBestTimingOffset, AP_FwSet.timing_setting_after_setfeature[0]);
    // A nonzero bPatchNandmem overrides the flash's own op-command type.
    Put16(p, kFppOpCmdTypeOffset, s.bPatchNandmem ? s.bPatchNandmem : fl.bOPCmdType);
    // Blocks per die as a bit count. It is 0 when DiePerCE is zero, so the division never runs on
    // zero.
    p[491] = fs.ucDiePerCE ? CeilLog2(fs.wBlocks / fs.ucDiePerCE) : 0;
    p[492] = PageAddressBits(fs.ucFlashMaker, fs.ucCellType, fs.wPages);
    p[493] = s.bFunBitMap;
    p[494] = s.Channel;
    p[495] = s.Bank;
    p[496] = s.bforceNANDtype;
    // Sets one bit per channel and CE pair, at bit 8 x channel + CE: channel 1, CE 2 sets bit 10.
    // 0xFF entries and pairs past bit 31 are skipped.
    uint32_t ceMask = 0;
    for (uint8_t c : s.FwChannelSet)
        for (uint8_t e : s.FwBankSet)
            if (c != 0xFF && e != 0xFF && 8u * c + e < 32)
                ceMask |= 1u << (8 * c + e);
    Put32(p, kFppCeMaskOffset, ceMask);
    p[501] = s.bEnIntelB0KB;
    p[502] = s.beNandClassification;
    p[503] = fl.ucFlashParamByte;
    p[504] = s.bChangeSD_ID;
    p[505] = AP_RDT_Param.EnSuperDie ? 2 : 0;
    p[506] = s.bThrottleTHRD;
    p[507] = s.bThrottleDiv;
    p[508] = s.bEnIntelM26ToN28;
}

// Common build steps 1-4 of the three builders.
bool BuildArea(uint8_t port, std::span<uint8_t> image, bool gdp, std::span<const SlotFile, 7>* tables = nullptr) {
    if (image.size() < kParamAreaEnd) {
        LogPrint("Port(%d) parameter area: image of %zu bytes is too short\n", port + 1, image.size());
        return false;
    }
    AP_INIState_T& s = RunINIState();
    if (gdp)
        for (int ch = 0; ch < 4; ++ch) {
            const uint8_t* r = s.bBank_Ch_Remap[ch];
            LogPrint("340  CH%d %02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x \n", ch, r[0], r[1], r[2], r[3], r[4], r[5],
                     r[6], r[7]);
        }
    // The remap and die map are copied for every builder; only the GDP path logs them.
    std::memcpy(image.data() + kBankChRemapOffset, s.bBank_Ch_Remap, 32);
    if (gdp)
        for (int i = 0; i < 64; i += 4) {
            const uint8_t* d = s.b_die_2_cech_GDP + i;
            LogPrint("360 _die_2_cech_GDP[%04d] = %02x, %02x, %02x, %02x\n", i, d[0], d[1], d[2], d[3]);
        }
    std::memcpy(image.data() + kDieMapOffset, s.b_die_2_cech_GDP, 64);
    BuildFlashParamPage(port, image.subspan(kFlashParamPageOffset).first<kFlashParamPageSize>());
    const std::array<std::filesystem::path, 7> paths = ParamTablePaths();
    // Prepared tables, when given, replace the reads of the seven files named in the settings.
    // Slot i of kFileSlots receives table or file i.
    for (std::size_t i = 0; i < 7; ++i) {
        const FileSlot& slot = kFileSlots[i];
        if (tables != nullptr)
            PutSlotFile(image.subspan(slot.offset, slot.size), (*tables)[i], slot.offset);
        else
            LoadFileToSlot(image.subspan(slot.offset, slot.size), paths[i], slot.offset);
    }
    // Returns true once the size check passes, even if a table file could not be read; that slot
    // is left zero and logged.
    return true;
}

} // namespace

void PackNandTimingSet(std::span<uint8_t> b, std::size_t at, const NandTimingSet_T& t) {
    // Layout from at: 12 single bytes, five 16-bit words at +12 to +21, a zero word at +22, seven
    // groups of four 32-bit words at +24 to +135, then the PLL word at +136.
    const uint8_t bytes[] = {t.bData_IF,      t.bTiming_mode,           t.bDQS_n,        t.bRE,
                             t.bODT,          t.bOutput_Drive_Strength, t.bScramble,     t.bnops_rty_th0,
                             t.bnops_rty_th1, t.bnops_rty_th2,          t.bnops_rty_th3, t.bVref};
    std::copy(std::begin(bytes), std::end(bytes), b.begin() + static_cast<std::ptrdiff_t>(at));
    Put16(b, at + 12, t.wnops_tmr_unit0);
    Put16(b, at + 14, t.wnops_tmr_unit1);
    Put16(b, at + 16, t.wnops_tmr_unit2);
    Put16(b, at + 18, t.wnops_tmr_unit3);
    Put16(b, at + 20, t.wnifc_timing_set);
    Put16(b, at + 22, 0);
    // The record is packed: its word arrays are copied out, never read through a pointer that
    // may be misaligned.
    const void* groups[] = {&t.dnphy_io_tx,    &t.dnphy_io_rx,    &t.dnphy_io_delay,   &t.dnphy_delay_sel,
                            &t.dnifc_dps_mask, &t.dnphy_actl_con, &t.dnifc_cur_odt_ctl};
    for (std::size_t g = 0; g < std::size(groups); ++g) {
        uint32_t words[4];
        std::memcpy(words, groups[g], sizeof words);
        for (std::size_t i = 0; i < 4; ++i)
            Put32(b, at + 24 + 16 * g + 4 * i, words[i]);
    }
    Put32(b, at + 136, t.pll_flash_actl);
}

uint8_t CeilLog2(uint32_t value) {
    uint8_t bits = 0;
    // Finds the smallest n with 2^n >= value: 0 and 1 give 0, and 5 gives 3. Values above 2^31
    // stop at 32.
    while (bits < 32 && (uint64_t{1} << bits) < value)
        ++bits;
    return bits;
}

std::array<std::filesystem::path, 7> ParamTablePaths() {
    const char* fields[7] = {AP_Param.sOpTAL,      AP_Param.sSDRCmdTAL, AP_Param.sDDRCmdTAL, AP_Param.sDEFAULTOp,
                             AP_Param.sDEFAULTCmd, AP_Param.sBESTOp,    AP_Param.sBESTCmd};
    std::array<std::filesystem::path, 7> paths;
    // strnlen stops at kHostPathSize, so a field with no terminator gives a path of that length
    // rather than running on.
    for (std::size_t i = 0; i < 7; ++i)
        paths[i] = std::string(fields[i], strnlen(fields[i], kHostPathSize));
    return paths;
}

SlotFile ReadSlotFile(const std::filesystem::path& path, std::size_t slotSize) {
    SlotFile r;
    r.path = path;
    const std::string name = path.string();
    // An empty path is treated as a file that could not be opened.
    std::FILE* f = name.empty() ? nullptr : std::fopen(name.c_str(), "rb");
    if (!f)
        return r;
    r.opened = true;
    r.length = GetFileLength(path);
    // A longer file gives its first bytes; nothing reaches past the slot.
    r.bytes.resize(slotSize);
    // The bytes shrink to what was read, while length keeps the whole file's size for the
    // over-space check.
    r.bytes.resize(std::fread(r.bytes.data(), 1, slotSize, f));
    std::fclose(f);
    return r;
}

void PutSlotFile(std::span<uint8_t> slot, const SlotFile& file, std::size_t offset) {
    // The slot is cleared first, so a missing or short file leaves zeros. An oversized file is
    // logged but still copied up to the slot size.
    std::fill(slot.begin(), slot.end(), uint8_t{0});
    if (file.length > slot.size())
        LogPrint("######### Over Space - address : 0x%zx  - pFileName is %s , size = %zu , file size = %llu \n", offset,
                 file.path.string().c_str(), slot.size(), static_cast<unsigned long long>(file.length));
    if (!file.opened) {
        LogPrint("Read File fail \n");
        return;
    }
    std::copy_n(file.bytes.begin(), std::min(file.bytes.size(), slot.size()), slot.begin());
}

void LoadFileToSlot(std::span<uint8_t> slot, const std::filesystem::path& path, std::size_t offset) {
    const SlotFile file = ReadSlotFile(path, slot.size());
    PutSlotFile(slot, file, offset);
    // The 200 ms pause follows only files that opened.
    if (file.opened)
        platform::SleepMs(200);
}

void BuildFlashParamPage(uint8_t port, std::span<uint8_t, kFlashParamPageSize> page) {
    FillPage(port, page, RunINIState(), true);
}

void BuildFlashParamPageGdp(uint8_t port, std::span<uint8_t, kFlashParamPageSize> page) {
    FillPage(port, page, RunINIState(), false);
}

void Write_GDP_FW_DPD_Param(uint8_t port, std::span<uint8_t> image) {
    // The pair-page map (256 bytes at kPairPageMapOffset) is updated only when the area was built.
    if (BuildArea(port, image, true))
        UpdatePairPageGDP(image.subspan(kPairPageMapOffset, 256), AP_Flash.PairPageId);
}

void Write_GDP_FW_DPD_Param(uint8_t port, std::span<uint8_t> image, std::span<const SlotFile, 7> tables) {
    if (BuildArea(port, image, true, &tables))
        UpdatePairPageGDP(image.subspan(kPairPageMapOffset, 256), AP_Flash.PairPageId);
}

void Write_RDT_FW_DPD_Param(uint8_t port, std::span<uint8_t> image) {
    LogPrint("Write RDT_FW_DPD_Param\n");
    // At most 0x20000 bytes of the image go to RDTBinFlash.raw.
    if (BuildArea(port, image, false))
        WriteDumpFile("RDTBinFlash.raw", image.data(), std::min(kDumpBytes, image.size()));
}

void Write_RDTBIN_FW_DPD_Param(uint8_t port, std::span<uint8_t> image) {
    LogPrint("Write_RDTBIN_FW_DPD_Param\n");
    // Runs the same build without the dump; its result is not passed on.
    BuildArea(port, image, false);
}
