#pragma once
// The "Flash ID" list of the result window: the NAND ID of every die position, read through
// the vendor command set. Rows show the real channel and bank of bBank_Ch_Remap while the
// command addresses the logical channel and CE.
#include "records/ap_inistate.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct FlashIdRow {
    int number = 0;
    uint8_t channel = 0; // real channel (remap high nibble)
    std::string bankLun; // real bank, then "(LUN)"
    std::array<uint8_t, 7> id{};
    std::vector<std::string> Cells() const;
};

struct FlashIdList {
    std::vector<FlashIdRow> rows;
    // Empty when every die position was read; else the line shown under the list: where the
    // read failed, and that the list ends there.
    std::string cut;
};

// Reads the IDs (LUN outer, bank, channel inner); a failed read ends the list ("Command
// Error") with the rows read so far, and says where.
FlashIdList ReadFlashIdList(uint8_t port, const AP_INIState_T& ini, int channels, int banks, int diePerCe);
