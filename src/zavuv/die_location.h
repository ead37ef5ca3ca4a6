#pragma once
// Where a logical channel/CE slot lives on the drive. A slot is in use when its byte d of
// bBank_Ch_Remap is not 0xFF; its physical key is (low nibble of d) x 4 + (high nibble of d),
// and its write location is the position p of that key in the die map b_die_2_cech_GDP (the
// last match counts): write CE (bank) p / 4, write channel p mod 4. Every procedure that
// addresses a slot's pages goes through this helper.
#include <cstdint>
#include <optional>

struct AP_INIState_T;

struct DieLocation {
    uint8_t physCode = 0; // the bBank_Ch_Remap byte: channel in the high nibble
    uint8_t writeCh = 0;
    uint8_t writeCe = 0;
};

// True when the slot is in use (its bBank_Ch_Remap byte is not 0xFF).
bool SlotInUse(const AP_INIState_T& s, int ch, int bank);
// The slot's location; empty when the slot is not in use or its key is not in the die map.
std::optional<DieLocation> SlotWriteLocation(const AP_INIState_T& s, int ch, int bank);
