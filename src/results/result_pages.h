#pragma once
// Decoders of the result pages a die's sorting / burn-in run leaves: each takes one page slot
// (or a run's collection) and checks every length, count and index against it before use.
#include "tableformat/result_page_layout.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

inline uint16_t ResultU16(std::span<const uint8_t> p, std::size_t at) {
    return at + 2 <= p.size() ? static_cast<uint16_t>(p[at] | p[at + 1] << 8) : 0;
}
inline uint32_t ResultU32(std::span<const uint8_t> p, std::size_t at) {
    return at + 4 <= p.size() ? static_cast<uint32_t>(p[at] | p[at + 1] << 8 | p[at + 2] << 16 |
                                                      static_cast<uint32_t>(p[at + 3]) << 24)
                              : 0;
}

// SortingBBTablePage.
struct BBTableEntry {
    uint16_t unit = 0;
    uint8_t mask = 0; // bit p = plane p of the unit is bad
};
bool HasBBSignature(std::span<const uint8_t> page);
uint16_t BBNumOf(std::span<const uint8_t> page);

// SortingMarkPage (page of at least kResultPageMinBytes).
struct SortingMarkPage {
    bool signature = false;                                     // "SORT" at 0
    uint32_t summary[5] = {};                                   // bytes 8-27: TBB, ECC, PF, EF, FBB
    std::array<uint16_t, kMarkPageIndexEntries> RdtPageIndex{}; // wPageCount of each entry
    uint8_t ucTagBK = 0;
    uint8_t ucTagCH = 0;
    uint8_t ucTagDie = 0;
    uint8_t ucMarkMaxBBDie = 0;
};
// Empty for a page smaller than kResultPageMinBytes.
std::optional<SortingMarkPage> DecodeMarkPage(std::span<const uint8_t> page);
// The tags can index the firmware's tables: ucTagCH < 4, ucTagBK < 16, ucTagDie < 64 and
// below the die-info record count.
bool MarkTagsValid(const SortingMarkPage& mark, std::size_t dieInfoNum);

// SortingEndPage: "SORT" at 0 when the die's run finished.
bool EndPageFinished(std::span<const uint8_t> page);

// The whole-info page (page of at least kResultPageMinBytes).
struct RdtWholeInfo {
    uint8_t FlashTestResult = 0;
    uint32_t runTicks = 0;
    uint16_t maxBBPerPlane = 0, maxBBPerDie = 0, maxReadFailPerPlane = 0;
    std::string serial;          // bytes 16-63 up to the first NUL, at most 48
    std::string fwVersion;       // 6..9 characters
    bool fwVersionEnded = false; // 0xAA found at 70..73
    std::array<uint8_t, whole_info::kBResultDies> bResult{};
    uint8_t errBitTh = 0, slcErrBitTh = 0;
    uint16_t maxPFPerPlane = 0, maxEFPerPlane = 0;
    uint16_t tsad = 0;
    uint8_t openCardTemp = 0, maxSRIndex = 0, lastLoopFail = 0;
    uint16_t maxBBPerDrive = 0, maxPFPerDrive = 0, maxEFPerDrive = 0;
    bool inherited = false;
    struct Sfr {
        uint8_t index = 0;
        uint16_t value = 0;
    };
    std::array<Sfr, whole_info::kSfrEntries> sfr{};
    uint8_t scanFactoryBad = 0, eraseAll = 0, nandTestLoop = 0;
    uint32_t totalLoops = 0;
    uint16_t enTProgTh = 0;
    uint8_t fastSort = 0;
    uint16_t nonSlcReadLoops = 0, slcLoops = 0;
    uint8_t skipProgStatus = 0, scanEraseStatus = 0;
    uint16_t tProgSlcTh = 0, tProgNonSlcTh = 0, slcReadLoops = 0;
    uint8_t blockWR = 0, retryType = 0;
    std::array<char, 16> dozVersion{}, gdpVersion{}, thirdText{};
};
std::optional<RdtWholeInfo> DecodeWholeInfo(std::span<const uint8_t> page);

// SortingDieInfoRecord.
#pragma pack(push, 1)
struct SortingDieInfoRecord {
    uint8_t flags; // 0x80 = valid
    uint8_t flashId[7];
    uint16_t BadBlockCount;
    uint8_t reserved10[2];
    uint16_t Plane0BBs, Plane1BBs, Plane2BBs, Plane3BBs;
    uint16_t EccFailNum;
    uint16_t ProgramFailNum;
    uint16_t EraseFailNum;
    uint8_t factoryVerdict; // non-zero: factory bad blocks over spec
    uint16_t FactoryBadNum;
    uint8_t reserved29;
    uint16_t SLC_UNC_Num;
    uint8_t Erase_SLC;
    uint8_t Erase;
    uint16_t Prog_SLC;
    uint16_t Read_SLC;
    uint16_t Prog;
    uint16_t Read;
    uint8_t reserved42[6];
};
#pragma pack(pop)
static_assert(sizeof(SortingDieInfoRecord) == kDieInfoRecordBytes);
static_assert(offsetof(SortingDieInfoRecord, BadBlockCount) == 8 && offsetof(SortingDieInfoRecord, Plane0BBs) == 12 &&
              offsetof(SortingDieInfoRecord, Plane3BBs) == 18 && offsetof(SortingDieInfoRecord, EccFailNum) == 20 &&
              offsetof(SortingDieInfoRecord, ProgramFailNum) == 22 &&
              offsetof(SortingDieInfoRecord, EraseFailNum) == 24 &&
              offsetof(SortingDieInfoRecord, factoryVerdict) == 26 &&
              offsetof(SortingDieInfoRecord, FactoryBadNum) == 27 &&
              offsetof(SortingDieInfoRecord, SLC_UNC_Num) == 30 && offsetof(SortingDieInfoRecord, Erase_SLC) == 32 &&
              offsetof(SortingDieInfoRecord, Erase) == 33 && offsetof(SortingDieInfoRecord, Prog_SLC) == 34 &&
              offsetof(SortingDieInfoRecord, Read_SLC) == 36 && offsetof(SortingDieInfoRecord, Prog) == 38 &&
              offsetof(SortingDieInfoRecord, Read) == 40);

// A decoded RDT error record (the entries of pRDT_error_record).
#pragma pack(push, 1)
struct RDT_error_record {
    uint8_t reserved0[4];
    uint8_t ChipBank;
    uint8_t bank;
    uint8_t channel;
    uint8_t die;
    char planeText[10]; // plane 3 first, "0001" .. "1111"
    uint16_t unit;
    uint8_t planeMask;
    uint8_t reserved21;
    uint16_t blocks[4]; // 0xFFFF = none
    uint8_t errorType;
    uint8_t reserved31;
    uint16_t page;
    char timeText[100]; // " hh:mm:ss"
    uint8_t action;
    uint8_t reserved135;
    uint8_t eccInfo;
    uint8_t reserved137;
    uint16_t errorLoop;
    uint8_t readLoop;
    uint8_t reserved141;
    uint16_t thermal;
};
#pragma pack(pop)
static_assert(sizeof(RDT_error_record) == 144);
static_assert(offsetof(RDT_error_record, ChipBank) == 4 && offsetof(RDT_error_record, planeText) == 8 &&
              offsetof(RDT_error_record, unit) == 18 && offsetof(RDT_error_record, planeMask) == 20 &&
              offsetof(RDT_error_record, blocks) == 22 && offsetof(RDT_error_record, errorType) == 30 &&
              offsetof(RDT_error_record, page) == 32 && offsetof(RDT_error_record, timeText) == 34 &&
              offsetof(RDT_error_record, action) == 134 && offsetof(RDT_error_record, eccInfo) == 136 &&
              offsetof(RDT_error_record, errorLoop) == 138 && offsetof(RDT_error_record, readLoop) == 140 &&
              offsetof(RDT_error_record, thermal) == 142);

// A raw 16-byte error record's fields.
struct RawErrorRecord {
    uint8_t chipBank = 0, channel = 0, planeMask = 0, errorType = 0;
    uint16_t page = 0, unit = 0;
    uint8_t eccInfo = 0, action = 0;
    bool slc = false;
    uint8_t readLoop = 0, thermal = 0;
    uint16_t errorLoop = 0;
    uint32_t ticks = 0;
};
RawErrorRecord DecodeRawErrorRecord(std::span<const uint8_t, kErrorRawBytes> raw);
// bankCount: the drive's chip banks (bank = ChipBank mod bankCount); planes at most 4.
RDT_error_record DecodeErrorRecord(const RawErrorRecord& raw, int bankCount, int planes);

// Names in lists and the legend's codes.
const char* ErrorTypeName(uint8_t type); // "Undefine Type" past 10
const char* ActionName(uint8_t action);  // "Partial Read" past 10
// The bad blocks of a unit with a plane mask: unit x planes + p for each set bit below the
// plane count, ascending, in full width (a unit read as garbage gives a block past 16 bits,
// not a plausible one). A mask bit at or above the plane count would name a block of the next
// unit, so it lists nothing.
std::vector<uint32_t> UnitBlocks(uint16_t unit, uint8_t mask, int planes);
// The number of set bits of the low `planes` bits.
int BadPlanes(uint8_t mask, int planes);
// " %2.2d:%2.2d:%2.2d" of ticks of 1/400 second, hours kept to 8 bits.
std::string ErrorTimeText(uint32_t ticks);
