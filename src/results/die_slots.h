#pragma once
// The dies of a drive in visiting order (channel outer, die index inner) from the die map,
// each with its screen position and the result slot that selects its block. A slot outside
// the 4 x 16 result table has no block.
#include "results/sort_results.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// How the port runs: the result slots differ between the RDT firmware and the GDP program.
enum class ResultMode : uint8_t { Neither, Gdp, Rdt };

struct DiePosition {
    uint8_t c = 0;       // channel of the visit
    uint8_t d = 0;       // die index inside the channel
    uint8_t mapByte = 0; // entry d x 4 + c of the die map
    uint8_t ucUICH = 0;  // mapByte & 3
    uint8_t ucUIBK = 0;  // (mapByte >> 2) & 7
    uint8_t ucUIDie = 0; // LUN, (mapByte >> 5) & 3
};

struct ResultSlot {
    bool valid = false; // inside the 4 x 16 table
    uint8_t ch = 0;
    uint8_t bank = 0;
};

// Every present die (map byte not 0xFF; positions past the map are not present).
std::vector<DiePosition> EnumerateDies(std::span<const uint8_t> dieMap, int channels, int ces, int diePerCe);
// The die as the stopped-work markers name it: "CH%d BK%d LUN%d" of its screen position.
std::string DieName(const DiePosition& die);
// Position decoded from one map byte.
DiePosition PositionOf(uint8_t c, uint8_t d, uint8_t mapByte);
// The highest ucUIBK of the dies (0 for none).
uint8_t MaxUiBank(std::span<const DiePosition> dies);
// The die's result slot. RDT: (mapByte & 3, ucUIBK, or ucUIBK + maxTagBK + 1 for LUN not 0);
// GDP and neither: (c, d).
ResultSlot SlotOf(const DiePosition& die, ResultMode mode, uint8_t maxTagBK);
// The block of a slot, 0 for none or a slot outside the table.
uint16_t SlotBlock(const ResultBlockTable& table, const ResultSlot& slot);
// In RDT mode, dies whose LUN is 2 or 3 share the slot of LUN 1 (the firmware's numbering
// has one slot above the highest bank); true when two present dies share a slot.
bool HasSlotCollision(std::span<const DiePosition> dies, ResultMode mode, uint8_t maxTagBK);
