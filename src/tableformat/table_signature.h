#pragma once
// The 16-byte signatures that open every table page, and the tag-pair writer.
#include <cstdint>

#pragma pack(push, 1)
struct TableSignature {
    uint8_t bytes[16];
};
#pragma pack(pop)
static_assert(sizeof(TableSignature) == 16);

// Kind codes: also the first DozTableSet slot of the kind.
enum TableKind : int {
    kTableDefect = 0,
    kTableEarly = 4,
    kTableRemap = 8,
    kTableVirtRemap = 12,
    kTableSystem = 16,
    kTablePartialGood = 20,
};

// The two pages of the same signature form that GetTableSignature does not produce.
extern const TableSignature kLaterBadSignature;
extern const TableSignature kOpalSignature;

// Copies the signature of kind code 0, 4, 8, 12, 16 or 20 to dest; other codes write nothing.
void GetTableSignature(uint8_t* dest, int kind);
// The signature of a kind, or nullptr for a code without one.
const TableSignature* TableSignatureOf(int kind);
// True when the page's first 16 bytes equal the signature.
bool HasSignature(const uint8_t* page, const TableSignature& sig);

// Writes two 16-bit values little-endian at dest, first first; the writer then moves on by 4.
void PutTagPair(uint8_t* dest, uint16_t first, uint16_t second);
