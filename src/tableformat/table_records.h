#pragma once
// The records every part of the table engine shares: the 32-bit bad-block list entry, the
// defect, remap and super-block records, the plane state codes and the remap counters.
#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "table records are little-endian");

// Bad-block list entry: bits 0-15 block unit, 16-23 plane byte (bit p clear = plane p bad;
// 0x80 top-up, 0x40 later bad, 0x20 earlier results), 24-31 channel << 6 | die slot.
// A list is an array of these ending at the first zero word.
using BadBlockRec = uint32_t;

inline constexpr uint8_t kBadFlagTopUp = 0x80;
inline constexpr uint8_t kBadFlagLaterBad = 0x40;
inline constexpr uint8_t kBadFlagEarlier = 0x20;

constexpr uint16_t BadRecUnit(BadBlockRec r) {
    return static_cast<uint16_t>(r & 0xFFFF);
}
constexpr uint8_t BadRecPlanes(BadBlockRec r) {
    return static_cast<uint8_t>(r >> 16);
}
constexpr uint8_t BadRecChBank(BadBlockRec r) {
    return static_cast<uint8_t>(r >> 24);
}
constexpr int BadRecChannel(BadBlockRec r) {
    return int(r >> 30);
}
constexpr int BadRecSlot(BadBlockRec r) {
    return int((r >> 24) & 0x3F);
}
constexpr BadBlockRec MakeBadBlockRec(uint8_t chBank, uint8_t planeByte, uint16_t unit) {
    return (BadBlockRec(chBank) << 24) | (BadBlockRec(planeByte) << 16) | unit;
}
constexpr uint8_t ChBankByte(int channel, int slot) {
    return static_cast<uint8_t>((channel << 6) | (slot & 0x3F));
}

#pragma pack(push, 1)
// One defect entry of a die.
struct DozDefRecord {
    uint16_t wBlockUnit;
    uint8_t bGid;    // plane byte of the list entry, unchanged
    uint8_t bChBank; // channel << 6 | slot
    uint8_t bReserved[2];
};
static_assert(sizeof(DozDefRecord) == 6);
static_assert(offsetof(DozDefRecord, bGid) == 2 && offsetof(DozDefRecord, bChBank) == 3);

// One remap, virtual-remap or reserve entry. Remap and reserve entries hold block units,
// virtual-remap entries block numbers (unit x planes + plane).
struct RmpRecord {
    uint16_t wGoodBlock;   // GB, the replacement
    uint16_t wDefectBlock; // DB, the replaced block; 0xFFFF for a reserve entry
    uint8_t bChBank;
    uint8_t bPlane;
};
static_assert(sizeof(RmpRecord) == 6);
static_assert(offsetof(RmpRecord, wDefectBlock) == 2 && offsetof(RmpRecord, bChBank) == 4 &&
              offsetof(RmpRecord, bPlane) == 5);

// State of one super block unit: a code per channel, die slot and plane.
struct SuperBlockBadInfo {
    uint16_t wBlockUnit;
    uint16_t wBadCount;
    uint8_t bState[4][16][4];
    uint16_t wBadCountL0; // super-die form only
    uint16_t wBadCountL1;
};
static_assert(sizeof(SuperBlockBadInfo) == 264);
static_assert(offsetof(SuperBlockBadInfo, bState) == 4 && offsetof(SuperBlockBadInfo, wBadCountL0) == 260);
#pragma pack(pop)

inline constexpr uint16_t kReserveDefectBlock = 0xFFFF;

// Plane state codes of bState.
enum PlaneState : uint8_t {
    kPlaneBad = 0,               // bad, not replaced
    kPlaneGood = 1,              // good, free
    kPlaneRemapped = 2,          // replaced by a good plane of another SBU
    kPlaneExtRemapped = 3,       // replaced by an extended block
    kPlaneVirtRemapped = 4,      // replaced through the virtual remap table
    kPlaneDonor = 5,             // given away as a replacement
    kPlaneVirtDonor = 6,         // given away as a virtual replacement
    kPlaneHashReject = 7,        // replacement found but refused by the remap hash
    kPlaneDonorVirtRemapped = 8, // donor that was itself virtually replaced
    kPlaneReserve = 12,          // good plane of a bad SBU taken into the reserve pool
};

// True for the codes the recount and the table generators count as bad.
constexpr bool IsBadPlaneState(uint8_t code) {
    return code == kPlaneBad || code == kPlaneDonor || code == kPlaneVirtDonor || code == kPlaneHashReject;
}

// Entry counts the remap and virtual-remap page generators fill for the amount check.
struct RemapCounts {
    uint16_t w[12]; // [0] valid remap, [1] reserve remap, [2..5] reserve remap per channel,
                    // [6] valid virtual, [7] reserve virtual, [8..11] reserve virtual per channel
};
static_assert(sizeof(RemapCounts) == 24);
