#pragma once
// _VectorInfo: the work record of one remap process or inheritance step. It belongs to the
// call that builds it, together with the geometry and settings it was built with, so two
// ports building tables at once share nothing writable.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "tableformat/table_geometry.h"
#include "tableformat/table_records.h"
#include "tableformat/table_refusal.h"

inline constexpr int kLaterReserveSlots = 64;
inline constexpr int kVirtualPlaneMapBytes = 2048;

struct _VectorInfo {
    std::vector<DozDefRecord> DefVec[4][16];
    std::vector<DozDefRecord> ExtDefVec[4][16];
    std::vector<SuperBlockBadInfo> SBUInfo;
    std::vector<SuperBlockBadInfo> ExtSBUInfo;
    std::vector<RmpRecord> RmpVec[4][16][4];
    std::vector<RmpRecord> VRmpVec[4][16];
    std::vector<RmpRecord> RsvVec[4][16][4];
    uint8_t bVirtualPlaneMap[kVirtualPlaneMapBytes] = {};
    std::FILE* fpPftLog = nullptr;                     // the port's table log while DumpPftFile is on
    uint8_t bLdrBlock[2] = {};                         // low bytes of the port's loader blocks
    uint16_t wHSPDBound = 0;                           // HSPD bound of the drive's previous system table
    uint16_t wLaterReserveBU[kLaterReserveSlots] = {}; // 0 = empty slot
    TableRefusalNote refusal;                          // the first reason this call's tables were refused

    // What the call runs with.
    TableGeometry geo;
    TableSettings set;
};

// Empties SBUInfo, ExtSBUInfo and every DefVec, ExtDefVec, VRmpVec and plane vector of
// RmpVec and RsvVec (absent slots too: a damaged stored table may have filled one).
void ClearVectorInfo(_VectorInfo& vi);

// True when the table-trace lines are on (bit 0x01 of DisableDozLog clear).
inline bool TableTraceOn(const _VectorInfo& vi) {
    return (vi.set.wDisableDozLog & 0x01) == 0;
}
