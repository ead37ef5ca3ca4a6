#pragma once
// The one translation from a logical (channel, CE) slot of the settings to the physical
// die that holds it: the physical code of the slot's remap byte and the channel and CE at
// which that code sits in the diagnostic program's die map. Every procedure that
// addresses loader-block pages goes through it.
#include <cstdint>
#include <optional>

#include "records/ap_inistate.h"

struct DieLocation {
    uint8_t phChCe = 0;  // (remap & 0x0F) x 4 | (remap >> 4)
    uint8_t writeCh = 0; // die-map index & 3
    uint8_t writeCe = 0; // die-map index >> 2
};

// The remap byte 0xFF (slot not used), or a physical code with no entry in the die map:
// empty ("none"). Two entries with the code: the later index decides.
std::optional<DieLocation> LocateChannelCe(const AP_INIState_T& s, uint8_t channel, uint8_t ce);
