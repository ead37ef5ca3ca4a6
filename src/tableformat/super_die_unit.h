#pragma once
// The one rule by which the super-die form of the defect, remap and virtual-remap pages
// tells the second die (LUN 1) of a CE from the first. Writers raise a LUN 1 unit by
// wDieOffset; a stored unit is LUN 1 when it is at or above both the total unit count of a
// die (no LUN 0 unit reaches it) and wDieOffset (every raised unit does). With wDieOffset at
// or above the die's unit count the rule is exact, LUN 1 unit 0 included; below it the two
// ranges overlap and the overlap reads as LUN 0. Generators, parsers and verifications all
// go through these functions.
#include <cstdint>

#include "tableformat/table_geometry.h"

struct SuperDieValue {
    uint16_t value; // the unit (or block) inside its die
    bool lun1;
};

// Smallest stored unit that reads as LUN 1.
uint32_t Lun1UnitFloor(const TableGeometry& geo);
// A stored block unit.
SuperDieValue LoadSuperDieUnit(const TableGeometry& geo, uint16_t stored);
// A stored physical block (unit x planes + plane): the unit part decides.
SuperDieValue LoadSuperDieBlock(const TableGeometry& geo, uint16_t stored);
// The stored form of a unit (or block) of the given LUN (16-bit, as the page holds it).
uint16_t StoreSuperDieUnit(const TableGeometry& geo, uint16_t unit, bool lun1);
uint16_t StoreSuperDieBlock(const TableGeometry& geo, uint16_t block, bool lun1);
