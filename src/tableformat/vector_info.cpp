/*
 * Empties every vector of the work record over kTableChannels x kTableSlots (x kTablePlanes); the
 * map, log handle, loader bytes, reserve slots, refusal and settings keep their values.
 */
#include "tableformat/vector_info.h"

void ClearVectorInfo(_VectorInfo& vi) {
    vi.SBUInfo.clear();
    vi.ExtSBUInfo.clear();
    for (int c = 0; c < kTableChannels; ++c) {
        for (int s = 0; s < kTableSlots; ++s) {
            vi.DefVec[c][s].clear();
            vi.ExtDefVec[c][s].clear();
            vi.VRmpVec[c][s].clear();
            for (int p = 0; p < kTablePlanes; ++p) {
                vi.RmpVec[c][s][p].clear();
                vi.RsvVec[c][s][p].clear();
            }
        }
    }
}
