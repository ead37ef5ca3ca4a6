/*
 * Applies the super-die rule in both directions; the block forms scale wDieOffset by ucPlanes and
 * decide on the unit part, block / ucPlanes.
 */
#include "tableformat/super_die_unit.h"

#include <algorithm>

uint32_t Lun1UnitFloor(const TableGeometry& geo) {
    return std::max<uint32_t>(geo.TotalUnits(), geo.wDieOffset);
}

SuperDieValue LoadSuperDieUnit(const TableGeometry& geo, uint16_t stored) {
    // With TotalUnits 1000 and wDieOffset 1024 the floor is 1024: stored 1030 loads as LUN 1 unit
    // 6, and stored 999 as LUN 0 unit 999.
    if (stored >= Lun1UnitFloor(geo))
        return {static_cast<uint16_t>(stored - geo.wDieOffset), true};
    return {stored, false};
}

SuperDieValue LoadSuperDieBlock(const TableGeometry& geo, uint16_t stored) {
    if (uint32_t(stored / geo.ucPlanes) >= Lun1UnitFloor(geo))
        return {static_cast<uint16_t>(stored - uint32_t(geo.wDieOffset) * geo.ucPlanes), true};
    return {stored, false};
}

uint16_t StoreSuperDieUnit(const TableGeometry& geo, uint16_t unit, bool lun1) {
    return lun1 ? static_cast<uint16_t>(unit + geo.wDieOffset) : unit;
}

uint16_t StoreSuperDieBlock(const TableGeometry& geo, uint16_t block, bool lun1) {
    return lun1 ? static_cast<uint16_t>(block + uint32_t(geo.wDieOffset) * geo.ucPlanes) : block;
}
