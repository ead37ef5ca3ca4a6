#pragma once
// The filters that admit a bad plane cell to a remap pass.
#include <cstdint>

#include "tableformat/vector_info.h"

// PartialRemapPolicy 2: count below LunNumCount x planes; 1: count above RmpPartialTHR;
// any other policy: 1.
int RemapPolicyAllows(uint16_t badCount, const _VectorInfo& vi);
// 1 when the cell (state code, unit, SBU bad count, pass threshold, plane) is to be replaced.
int ShouldRemapPlane(uint8_t code, uint16_t bu, uint16_t badCount, uint16_t threshold, const _VectorInfo& vi,
                     int plane);
// The same for the virtual pass (a donor cell, code 5, may be replaced too).
int ShouldRemapPlanePartial(uint8_t code, uint16_t bu, uint16_t badCount, uint16_t threshold, const _VectorInfo& vi,
                            int plane);
