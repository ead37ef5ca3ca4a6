/*
 * Builds a TableGeometry in which every channel and CE-by-die slot asked for is filled in the die
 * map, with 32 sectors per page and a firmware bank set of 0 to 7.
 */
#pragma once
// A small table geometry for tests: every slot of the given channels and banks present.
#include <cstring>

#include "tableformat/table_geometry.h"

inline TableGeometry MakeTestGeometry(int channels, int ces, int dies, int planes, int blocksPerCE, int extend = 0,
                                      int dieOffset = 0, bool superDie = false) {
    TableGeometry g;
    g.ucChannel = static_cast<uint8_t>(channels);
    g.ucBank = static_cast<uint8_t>(ces);
    g.ucDiePerCE = static_cast<uint8_t>(dies);
    g.ucPlanes = static_cast<uint8_t>(planes);
    g.ucSectorPerPage = 32;
    g.wBlocks = static_cast<uint16_t>(blocksPerCE);
    g.wExtendBlock = static_cast<uint16_t>(extend);
    g.wDieOffset = static_cast<uint16_t>(dieOffset);
    g.bSuperDie = superDie;
    // Slots that the loop below does not fill keep 0xFF.
    std::memset(g.dieMap, 0xFF, sizeof g.dieMap);
    for (int c = 0; c < channels; ++c)
        for (int s = 0; s < ces * dies; ++s)
            g.dieMap[c + 4 * s] = static_cast<uint8_t>((s / ces) << 5 | (s % ces) << 2 | c);
    for (int i = 0; i < 8; ++i)
        g.fwBankSet[i] = static_cast<uint8_t>(i);
    return g;
}
