/*
 * Simulates the firmware's remap hash so a replacement is recorded only where the firmware can
 * later find it. Each cell's channel, CE code, die and block are packed into a key, and the key
 * picks one of 2048 byte counters. A second bucket is tried when the first already holds four.
 */
#include "flashtables/remap_hash.h"

#include "zavuv/log.h"

namespace {

uint32_t Bucket(uint32_t key) {
    // Folds key bits 13..25 onto bits 0..12 and keeps 11 bits, so the result is below 2048; e.g.
    // key 0x2005 gives 1 ^ 5 = 4.
    return (((key & 0x3FFE000u) >> 13) ^ (key & 0x1FFFu)) & 0x7FFu;
}

} // namespace

uint16_t RemapHashKeyBU(uint16_t bu, int slot, const TableGeometry& geo) {
    if (geo.bSuperDie && slot >= geo.ucBank)
        return static_cast<uint16_t>(bu + geo.wDieOffset);
    return bu;
}

int RemapHashCheck(int channel, int slot, int plane, uint16_t keyBU, RemapHashCounters& counters,
                   const _VectorInfo& vi) {
    // An unset unit is accepted without touching any counter.
    if (keyBU == 0xFFFF)
        return 1;
    const TableGeometry& geo = vi.geo;
    const int ces = geo.ucBank > 0 ? geo.ucBank : 1;
    const uint32_t ceCode = geo.fwBankSet[(slot % ces) & 7];
    // E.g. 2 planes, key unit 10, plane 1 gives block 21; in the second branch below, a wDieOffset
    // of 100 raises it to 221.
    auto block = static_cast<uint16_t>(keyBU * geo.ucPlanes + plane);
    uint32_t die = 0;
    // The firmware's own die rule, kept as it is (a LUN 1 unit 0 of the super-die form
    // counts as die 0 here).
    if (geo.bSuperDie) {
        die = keyBU > geo.wDieOffset ? 1 : 0;
    } else if (geo.wDieOffset != 0 && slot >= geo.ucBank) {
        die = 1;
        block = static_cast<uint16_t>(block + geo.wDieOffset * geo.ucPlanes);
    }
    uint32_t key =
        (uint32_t(block >> 14) << 24) | (die << 21) | (((ceCode << 3) | uint32_t(channel)) << 14) | (block & 0x3FFFu);
    key &= 0x37FFFFFu;
    uint8_t* count = counters.bytes.data();
    uint32_t bucket = Bucket(key);
    if (count[bucket] < 4) {
        ++count[bucket];
        return 1;
    }
    // The mask above cleared bit 23, which lands on bit 10 of the bucket, so the second bucket is
    // always the first one XOR 0x400.
    key |= 0x800000u;
    bucket = Bucket(key);
    if (count[bucket] < 4) {
        ++count[bucket];
        return 1;
    }
    if (count[bucket] < 0xFF)
        ++count[bucket]; // saturates: a wrapped counter would accept a fifth entry
    LogPrint("=====================================================\n");
    LogPrint("Fail: CH=%x, CE=%x, DIE=%x, BLK=%2x, Entry=%4d (%d) \n", unsigned(channel), unsigned(ceCode),
             unsigned(die), unsigned(block), int(bucket), int(count[bucket]));
    return 0;
}
