/*
 * Decodes the result pages a die's run writes: the bad-block table's signature and count, the mark
 * page, the end page, the whole-info page and the 16-byte raw error records. Multi-byte fields are
 * read little-endian through ResultU16 and ResultU32, which give 0 when a field would end past the
 * page. A raw record is first split into its bit fields by DecodeRawErrorRecord. DecodeErrorRecord
 * then turns it into the packed RDT_error_record, using UnitBlocks for its blocks, ErrorTimeText
 * for its time, and the drive's bank and plane counts.
 */
#include "results/result_pages.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

namespace {

// A page shorter than the text fails the match instead of being read past its end.
bool Starts(std::span<const uint8_t> page, const char* text, std::size_t n) {
    return page.size() >= n && std::memcmp(page.data(), text, n) == 0;
}

// Copies exactly 16 bytes with no length check of its own; the page must reach at + 16.
void CopyText(std::span<const uint8_t> page, std::size_t at, std::array<char, 16>& out) {
    std::memcpy(out.data(), page.data() + at, out.size());
}

} // namespace

bool HasBBSignature(std::span<const uint8_t> page) {
    return Starts(page, kSortBBText, sizeof kSortBBText);
}

uint16_t BBNumOf(std::span<const uint8_t> page) {
    return ResultU16(page, kSortBBCountOffset);
}

std::optional<SortingMarkPage> DecodeMarkPage(std::span<const uint8_t> page) {
    // The tag bytes below are read by direct index, so they depend on this minimum-size check.
    if (page.size() < kResultPageMinBytes)
        return std::nullopt;
    SortingMarkPage m;
    m.signature = Starts(page, kSortText, sizeof kSortText);
    for (int i = 0; i < 5; ++i)
        m.summary[i] = ResultU32(page, kMarkSummaryOffset + 4 * static_cast<std::size_t>(i));
    // Each index entry is 4 bytes and only its upper half-word, bytes 2-3, is kept: entry 1 is
    // read from kMarkPageIndexOffset + 6.
    for (int i = 0; i < kMarkPageIndexEntries; ++i)
        m.RdtPageIndex[static_cast<std::size_t>(i)] =
            ResultU16(page, kMarkPageIndexOffset + 4 * static_cast<std::size_t>(i) + 2);
    m.ucTagBK = page[kMarkTagBKOffset];
    m.ucTagCH = page[kMarkTagCHOffset];
    m.ucTagDie = page[kMarkTagDieOffset];
    m.ucMarkMaxBBDie = page[kMarkMaxBBDieOffset];
    return m;
}

bool MarkTagsValid(const SortingMarkPage& mark, std::size_t dieInfoNum) {
    // All four tests must hold. The die tag is also bounded by the number of die-info records
    // actually read, so it can index them.
    return mark.ucTagCH < 4 && mark.ucTagBK < kFactoryBanksPerChannel && mark.ucTagDie < whole_info::kBResultDies &&
           mark.ucTagDie < dieInfoNum;
}

bool EndPageFinished(std::span<const uint8_t> page) {
    return Starts(page, kSortText, sizeof kSortText);
}

std::optional<RdtWholeInfo> DecodeWholeInfo(std::span<const uint8_t> page) {
    using namespace whole_info;
    if (page.size() < kResultPageMinBytes)
        return std::nullopt;
    RdtWholeInfo w;
    w.FlashTestResult = page[kFlashTestResult];
    w.runTicks = ResultU32(page, kRunTicks);
    w.maxBBPerPlane = ResultU16(page, kMaxBBPerPlane);
    w.maxBBPerDie = ResultU16(page, kMaxBBPerDie);
    // The serial: bounded copy of its 48 bytes, up to the first NUL.
    const auto* s = reinterpret_cast<const char*>(page.data() + kSerial);
    // strnlen stops at kSerialBytes, so a serial without a NUL still ends inside its field.
    w.serial.assign(s, strnlen(s, kSerialBytes));
    // The firmware version: 6 characters, or up to the first 0xAA at 70..73.
    std::size_t len = 6;
    for (std::size_t at = 70; at <= 73; ++at)
        if (page[at] == 0xAA) {
            len = at - kFwVersion;
            w.fwVersionEnded = true;
            break;
        }
    w.fwVersion.assign(reinterpret_cast<const char*>(page.data() + kFwVersion), len);
    w.maxReadFailPerPlane = ResultU16(page, kMaxReadFailPerPlane);
    // bResult gets one byte per die, copied as a single block of kBResultDies bytes.
    std::memcpy(w.bResult.data(), page.data() + kBResult, w.bResult.size());
    w.errBitTh = page[kErrBitTh];
    w.maxPFPerPlane = ResultU16(page, kMaxPFPerPlane);
    w.maxEFPerPlane = ResultU16(page, kMaxEFPerPlane);
    w.tsad = ResultU16(page, kTsad);
    w.openCardTemp = page[kOpenCardTemp];
    w.slcErrBitTh = page[kSlcErrBitTh];
    w.maxSRIndex = page[kMaxSRIndex];
    w.lastLoopFail = page[kLastLoopFail];
    w.maxBBPerDrive = ResultU16(page, kMaxBBPerDrive);
    w.maxPFPerDrive = ResultU16(page, kMaxPFPerDrive);
    w.maxEFPerDrive = ResultU16(page, kMaxEFPerDrive);
    // Only the exact kInheritMark byte counts as inherited; any other value reads as false.
    w.inherited = page[kInherit] == kInheritMark;
    for (int i = 0; i < kSfrEntries; ++i) {
        // SFR entries are 3 bytes each, an index byte followed by a little-endian 16-bit value:
        // entry 2 starts at kSfr + 6.
        const std::size_t at = kSfr + 3 * static_cast<std::size_t>(i);
        w.sfr[static_cast<std::size_t>(i)] = {page[at], ResultU16(page, at + 1)};
    }
    w.scanFactoryBad = page[kScanFactoryBad];
    w.eraseAll = page[kEraseAll];
    w.nandTestLoop = page[kNandTestLoop];
    w.totalLoops = ResultU32(page, kTotalLoops);
    w.enTProgTh = ResultU16(page, kEnTProgTh);
    w.fastSort = page[kFastSort];
    w.nonSlcReadLoops = ResultU16(page, kNonSlcReadLoops);
    w.slcLoops = ResultU16(page, kSlcLoops);
    w.skipProgStatus = page[kSkipProgStatus];
    w.scanEraseStatus = page[kScanEraseStatus];
    w.tProgSlcTh = ResultU16(page, kTProgSlcTh);
    w.tProgNonSlcTh = ResultU16(page, kTProgNonSlcTh);
    w.slcReadLoops = ResultU16(page, kSlcReadLoops);
    w.blockWR = page[kBlockWR];
    w.retryType = page[kRetryType];
    CopyText(page, kDozVersion, w.dozVersion);
    CopyText(page, kGdpVersion, w.gdpVersion);
    CopyText(page, kThirdText, w.thirdText);
    return w;
}

RawErrorRecord DecodeRawErrorRecord(std::span<const uint8_t, kErrorRawBytes> r) {
    RawErrorRecord e;
    // Byte 0 packs the chip bank in its low nibble and the channel in bits 4-6, dropping bit 7.
    // Byte 1 holds the plane mask low and the error type high. For example, 0x35 and 0x2B give
    // chip bank 5, channel 3, mask 0xB and type 2.
    e.chipBank = r[0] & 0x0F;
    e.channel = (r[0] >> 4) & 0x07;
    e.planeMask = r[1] & 0x0F;
    e.errorType = (r[1] >> 4) & 0x0F;
    e.page = static_cast<uint16_t>(r[2] | r[3] << 8);
    e.unit = static_cast<uint16_t>(r[4] | r[5] << 8);
    e.eccInfo = r[6];
    // Byte 7 holds the action in its low nibble and the SLC flag in bit 7; bits 4-6 are not used.
    e.action = r[7] & 0x0F;
    e.slc = (r[7] & 0x80) != 0;
    e.readLoop = r[8];
    e.thermal = r[9];
    e.errorLoop = static_cast<uint16_t>(r[10] | r[11] << 8);
    // The tick count is little-endian over bytes 12-15; the top byte is widened to uint32_t before
    // its shift.
    e.ticks = static_cast<uint32_t>(r[12] | r[13] << 8 | r[14] << 16 | static_cast<uint32_t>(r[15]) << 24);
    return e;
}

RDT_error_record DecodeErrorRecord(const RawErrorRecord& raw, int bankCount, int planes) {
    RDT_error_record r{};
    // At least one bank avoids a division by zero. ChipBank splits into bank = ChipBank mod banks
    // and die = ChipBank / banks, so chip bank 5 with 2 banks gives bank 1, die 2.
    const int banks = std::max(bankCount, 1);
    r.ChipBank = raw.chipBank;
    r.bank = static_cast<uint8_t>(raw.chipBank % banks);
    r.channel = raw.channel;
    r.die = static_cast<uint8_t>(raw.chipBank / banks);
    // Plane 3 is written first, so mask 0xB gives "1011". The rest of planeText stays zero from
    // the value-initialised record, which ends the text.
    for (int p = 3, i = 0; p >= 0; --p, ++i)
        r.planeText[i] = (raw.planeMask >> p) & 1 ? '1' : '0';
    r.unit = raw.unit;
    r.planeMask = raw.planeMask;
    // All four blocks start as 0xFFFF, so slots without a bad plane read as none.
    std::fill(std::begin(r.blocks), std::end(r.blocks), uint16_t{0xFFFF});
    // The record keeps 16-bit blocks; a block past them stays "none".
    const auto blocks = UnitBlocks(raw.unit, raw.planeMask, planes);
    for (std::size_t i = 0; i < blocks.size() && i < 4; ++i)
        r.blocks[i] = blocks[i] < 0xFFFF ? static_cast<uint16_t>(blocks[i]) : uint16_t{0xFFFF};
    r.errorType = raw.errorType;
    r.page = raw.page;
    const std::string t = ErrorTimeText(raw.ticks);
    // snprintf cuts the text to the 100-byte field and always terminates it.
    std::snprintf(r.timeText, sizeof r.timeText, "%s", t.c_str());
    r.action = raw.action;
    // ECC information is kept only for error type 0 (ERR_BIT_OVER_F); every other type stores 0.
    r.eccInfo = raw.errorType == 0 ? raw.eccInfo : 0;
    r.errorLoop = raw.errorLoop;
    r.readLoop = raw.readLoop;
    r.thermal = raw.thermal;
    return r;
}

const char* ErrorTypeName(uint8_t type) {
    static const char* const kNames[] = {"ERR_BIT_OVER_F", "UNC_F",          "PROGRAM",   "ERASE",
                                         "EMPTY_PAGE",     "NOT_EMPTY_PAGE", "DATA_PATH", "PROGRAM_DMA",
                                         "READ_NAND",      "READ_DMA_DATA",  "T tPROGRAM"};
    // Eleven names cover types 0 through 10; any larger type gets the fallback text.
    return type < std::size(kNames) ? kNames[type] : "Undefine Type";
}

const char* ActionName(uint8_t action) {
    static const char* const kNames[] = {"Post Read",    "Program",      "Erase",     "Empty Read",
                                         "Partial Read", "Disture Read", "Page Read", "Data Path Test",
                                         "4P Program",   "4P Read",      "4P Erase"};
    // Actions past the eleven known ones get the same text as action 4.
    return action < std::size(kNames) ? kNames[action] : "Partial Read";
}

std::vector<uint32_t> UnitBlocks(uint16_t unit, uint8_t mask, int planes) {
    std::vector<uint32_t> out;
    // The plane count is clamped to 1..4, so a zero or negative count acts as one plane. The
    // product stays within uint32_t: 65535 x 4 + 3 fits.
    const int n = std::clamp(planes, 1, 4);
    for (int p = 0; p < n; ++p)
        if (mask >> p & 1)
            out.push_back(static_cast<uint32_t>(unit) * static_cast<uint32_t>(n) + static_cast<uint32_t>(p));
    return out;
}

int BadPlanes(uint8_t mask, int planes) {
    const int n = std::clamp(planes, 1, 4);
    // Bits at or above the plane count are masked off before counting: mask 0xF with 2 planes
    // gives 2.
    return std::popcount(static_cast<unsigned>(mask & ((1u << n) - 1)));
}

std::string ErrorTimeText(uint32_t ticks) {
    // One tick is 1/400 second, so 1,440,000 ticks are 3600 seconds and print as " 01:00:00".
    const uint32_t seconds = ticks / 400;
    char text[32];
    // Hours are kept to 8 bits, so 256 hours print as 00. The %2.2d precision pads each field to
    // two digits.
    std::snprintf(text, sizeof text, " %2.2d:%2.2d:%2.2d", static_cast<int>((seconds / 3600) & 0xFF),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    return text;
}
