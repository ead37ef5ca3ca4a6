/*
 * Holds the signature of each table kind and answers kind-code lookups, copies, page checks and
 * tag-pair writes. Every signature but the partial-good one is four kind-specific bytes followed
 * by the same 12-byte tail.
 */
#include "tableformat/table_signature.h"

#include <cstring>

namespace {

constexpr TableSignature Make(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    return TableSignature{{b0, b1, b2, b3, 'D', 'V', 'A', '7', '7', 'A', '0', 'V', '0', '0', '0', 0}};
}

constexpr TableSignature kDefect = Make(0xE9, 0x86, 0xAA, 0x55);
constexpr TableSignature kEarly = Make(0x45, 0x79, 0xAA, 0x55);
constexpr TableSignature kRemap = Make(0x9E, 0x68, 0x55, 0xAA);
constexpr TableSignature kVirtRemap = Make(0x41, 0x56, 0xAA, 0x55);
constexpr TableSignature kSystem = Make('S', 'Y', 'S', 'P');
constexpr TableSignature kPartialGood = {
    {'D', 'V', 'A', '7', '7', '0', 'X', '_', 'P', 'A', 'R', '_', 'V', '0', '0', '0'}};

} // namespace

const TableSignature kLaterBadSignature = Make(0xE8, 0xDC, 0x55, 0xAA);
const TableSignature kOpalSignature = Make(0xCA, 0xE5, 0xBB, 0x7A);

// Only the six kind codes return a signature; kLaterBadSignature and kOpalSignature are never
// returned here.
const TableSignature* TableSignatureOf(int kind) {
    switch (kind) {
    case kTableDefect:
        return &kDefect;
    case kTableEarly:
        return &kEarly;
    case kTableRemap:
        return &kRemap;
    case kTableVirtRemap:
        return &kVirtRemap;
    case kTableSystem:
        return &kSystem;
    case kTablePartialGood:
        return &kPartialGood;
    default:
        return nullptr;
    }
}

// An unknown kind leaves dest untouched, so the caller sees whatever the buffer held before.
void GetTableSignature(uint8_t* dest, int kind) {
    if (const TableSignature* sig = TableSignatureOf(kind))
        std::memcpy(dest, sig->bytes, sizeof sig->bytes);
}

// Reads exactly 16 bytes from page, so page must have that many readable.
bool HasSignature(const uint8_t* page, const TableSignature& sig) {
    return std::memcmp(page, sig.bytes, sizeof sig.bytes) == 0;
}

// Writes little-endian byte by byte whatever the host order: first 0x1234 and second 0xABCD give
// 34 12 CD AB.
void PutTagPair(uint8_t* dest, uint16_t first, uint16_t second) {
    dest[0] = static_cast<uint8_t>(first);
    dest[1] = static_cast<uint8_t>(first >> 8);
    dest[2] = static_cast<uint8_t>(second);
    dest[3] = static_cast<uint8_t>(second >> 8);
}
