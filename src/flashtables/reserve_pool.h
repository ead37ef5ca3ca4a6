#pragma once
// Reserve pools, later-reserve picks, the virtual-plane map and the entry counts the page
// generators budget with.
#include <cstdint>

#include "tableformat/vector_info.h"

// Reserve entries (DB 0xFFFF) from the free cells of bad SBUs (they become code 12) and of
// the extended units.
void CollectReserveBlocks(_VectorInfo& vi);
// Later-reserve units from the top of the normal area: units without an SBUInfo entry, at
// most 64 (the size of wLaterReserveBU), never unit 2 or below.
void PickLaterReserveBUs(_VectorInfo& vi);
// bVirtualPlaneMap from VRmpVec (one bit per SBU that holds a virtual replacement); false,
// with a line, when a replaced unit lies beyond the map's 16,384 units.
bool MarkVirtualPlanes(_VectorInfo& vi);
// Spare entries per plane the generators may add: (8064 - remap - virtual entries) divided
// over the die slots and planes; 0 when the entries already exceed 8064.
uint16_t GetMaxReservedRemapPerPlane(_VectorInfo& vi);
// Entries the channel's remap (virtual-remap) page will carry: its valid entries plus the
// reserve count of RemapCounts.
uint16_t CountChannelRemap(int channel, _VectorInfo& vi, const RemapCounts& counts);
uint16_t CountChannelVirtRemap(int channel, _VectorInfo& vi, const RemapCounts& counts);
// Largest number of bad blocks of one plane (one die) in DefVec.
uint16_t MaxPlaneBadCount(_VectorInfo& vi);
uint16_t MaxDieBadCount(_VectorInfo& vi);
