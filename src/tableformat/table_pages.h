#pragma once
// Byte layouts of the table pages: the tags of each kind, the fixed headers and records,
// and where the pages sit in a loader block. Everything after the signature is
// little-endian; readers go through LoadU16 so no field is read unaligned.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tableformat/table_signature.h"

inline constexpr std::size_t kTablePageSlotSize = 16384; // one DozTableSet slot, the largest page
inline constexpr std::size_t kTableEntriesOffset = 16;   // first entry after the signature

// One table page as the engine hands it over: the signature, then the kind's entries.
#pragma pack(push, 1)
struct FlashTablePage {
    TableSignature signature;
    uint8_t body[kTablePageSlotSize - sizeof(TableSignature)];
};
#pragma pack(pop)
static_assert(sizeof(FlashTablePage) == kTablePageSlotSize && offsetof(FlashTablePage, body) == 16);

// Defect page: 4-byte entries (u16, byte, byte).
inline constexpr uint16_t kDefectBankTag = 0xA0FB; // byte 2 bank, byte 3 channel
inline constexpr uint16_t kDefectEndTag = 0xD1FE;  // byte 2 bank count, byte 3 channel

// Early page: 16-bit words.
inline constexpr uint16_t kEarlyBankTag = 0xFB00; // + bank
inline constexpr uint16_t kEarlyEndTag = 0xFE00;  // + bank count

// Remap page: (u16, u16) pairs.
inline constexpr uint16_t kRemapBankTag = 0xEBA0;
inline constexpr uint16_t kRemapDieTag = 0xEDE0;
inline constexpr uint16_t kRemapPlaneTag = 0xEAE0;
inline constexpr uint16_t kRemapEndTag = 0xEED1;

// Virtual remap page: (u16, u16) pairs.
inline constexpr uint16_t kVirtRemapBankTag = 0xABCD;
inline constexpr uint16_t kVirtRemapEndTag = 0xDCBA;

// DB values of remap and virtual-remap entries.
inline constexpr uint16_t kSpareDefectBlock = 0xFFFF;   // spare entry
inline constexpr uint16_t kSkippedDefectBlock = 0xEEEE; // entry the readers skip
inline constexpr uint16_t kBadGoodBlock = 0xDDDD;       // the remap's GB has gone bad

#pragma pack(push, 1)
struct DefectPageEntry {
    uint16_t wUnit; // block unit or tag
    uint8_t bGid;   // GID, bank or bank count
    uint8_t bChannel;
};
static_assert(sizeof(DefectPageEntry) == 4 && offsetof(DefectPageEntry, bGid) == 2);

struct TagPairEntry {
    uint16_t wFirst;  // tag or DB
    uint16_t wSecond; // argument or GB
};
static_assert(sizeof(TagPairEntry) == 4 && offsetof(TagPairEntry, wSecond) == 2);

// System page: header, then clean block units from byte 34, closed by kSystemListEnd.
struct SystemPageHeader {
    TableSignature signature;
    uint8_t bZero0[12];
    uint16_t wHSPDBound; // the port's wHSPD_BLK_Qnty_Count
    uint8_t bZero1[2];
    uint16_t wListStart; // kSystemListStart
};
static_assert(sizeof(SystemPageHeader) == 34 && offsetof(SystemPageHeader, wHSPDBound) == 28 &&
              offsetof(SystemPageHeader, wListStart) == 32);
inline constexpr uint16_t kSystemListStart = 0x5451;
inline constexpr uint16_t kSystemListEnd = 0x5154;

// Partial-good page: header, records at 32, bitmaps at PartialGoodBitmapOffset(n).
struct PartialGoodHeader {
    TableSignature signature;
    uint16_t wCount;
    uint8_t bZero[14];
};
static_assert(sizeof(PartialGoodHeader) == 32 && offsetof(PartialGoodHeader, wCount) == 16);

struct PartialGoodRecord {
    uint16_t wBlockUnit;
    uint16_t wBadCount;
};
static_assert(sizeof(PartialGoodRecord) == 4);

// Later-bad page: header, n records of 8 bytes at 32.
struct LaterBadHeader {
    TableSignature signature;
    uint16_t wCount;
    uint8_t bZero[14];
};
static_assert(sizeof(LaterBadHeader) == 32 && offsetof(LaterBadHeader, wCount) == 16);

struct LaterBadRecord {
    uint16_t wBlockUnit; // as the firmware addresses it, before remapping
    uint16_t wPage;      // page at which the block failed (logged only)
    uint8_t bUnused0;
    uint8_t bPlane;
    uint8_t bUnused1;
    uint8_t bChBank; // channel << 6 | bank
};
static_assert(sizeof(LaterBadRecord) == 8 && offsetof(LaterBadRecord, bPlane) == 5 &&
              offsetof(LaterBadRecord, bChBank) == 7);
#pragma pack(pop)

inline constexpr std::size_t kPartialGoodMaxRecords = 440;
inline constexpr std::size_t kPartialGoodBitmapSize = 32;
inline constexpr uint16_t kLaterBadEmptyMark = 0xABCD; // bytes CD AB at offset 32 of an empty page

// First byte of the partial-good bitmaps: the first multiple of 64 at or after 32 + 4n.
constexpr std::size_t PartialGoodBitmapOffset(std::size_t n) {
    return ((4 * n + 95) / 64) * 64;
}
static_assert(PartialGoodBitmapOffset(1) == 64 && PartialGoodBitmapOffset(440) == 1792);
static_assert(PartialGoodBitmapOffset(440) + 440 * kPartialGoodBitmapSize == 15872);

// Bit of a partial-good bitmap for a block: LUN x 128 + physical channel x 32 + physical
// CE x 4 + plane, the physical position taken from the bank's die-map byte.
// A die-map byte with LUN 2 or 3 gives a bit beyond the 256 of a map: callers check it.
constexpr int PartialGoodBit(uint8_t dieMapByte, int plane) {
    return ((dieMapByte >> 5) & 3) * 128 + (dieMapByte & 3) * 32 + ((dieMapByte >> 2) & 7) * 4 + plane;
}

// Logical page indexes of the table pages in a loader block (channel c at first + c).
inline constexpr int kLdrPageDefect = 3;
inline constexpr int kLdrPageEarly = 7;
inline constexpr int kLdrPageRemap = 11;
inline constexpr int kLdrPageVirtRemap = 15;
inline constexpr int kLdrPageSystem = 19;
inline constexpr int kLdrPageToolInfo = 23;
inline constexpr int kLdrPageEraseCount = 24;
inline constexpr int kLdrPageLaterBad = 26;
inline constexpr int kLdrPageOpal = 30;
inline constexpr int kLdrPagePartialGood = 48;
inline constexpr int kLdrPageMpToolIni = 52;

inline uint16_t LoadU16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void StoreU16(uint8_t* p, uint16_t v) {
    std::memcpy(p, &v, sizeof v);
}
