#pragma once
// The firmware's remap lookup (2048 buckets of four entries), simulated so that every
// replacement the passes record can be found by the firmware.
#include <array>
#include <cstdint>

#include "tableformat/vector_info.h"

// The counters of one remap process: one per bucket in the first 2048 bytes of an 8192-byte
// buffer, cleared before the first pass and shared by the passes of that process only.
struct RemapHashCounters {
    std::array<uint8_t, 8192> bytes{};
};

// 1 when the replacement of (channel, slot, plane) at key unit fits a bucket (and is
// counted), 0 when both buckets are full; a full counter stops at 255 instead of wrapping.
int RemapHashCheck(int channel, int slot, int plane, uint16_t keyBU, RemapHashCounters& counters,
                   const _VectorInfo& vi);
// The hash key unit of a cell: the SBU's unit, raised by wDieOffset for a LUN 1 slot in
// the super-die form.
uint16_t RemapHashKeyBU(uint16_t bu, int slot, const TableGeometry& geo);
