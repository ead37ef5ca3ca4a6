#pragma once
// The flash list: the catalogue of NAND parts read from Flash.ini, the vendor names and
// the per-vendor start index, and the small look-ups over them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#pragma pack(push, 1)
// One flash part. The byte offsets are relied on by the parameter-page and system-page
// builders (which read "flash record +N"), so the layout is fixed at 132 bytes.
struct FlashRecord {
    char FlashUniName[32];    // short name, the look-up key
    char FlashFullName[32];   // full part name; last letter 'e' eTLC, 'i' iTLC
    uint8_t bReserved[32];    // not in the file; stays 0
    uint8_t ucFlashMaker;     // +96 flash vendor code
    uint8_t ucCellType;       // +97 0 SLC, 1 MLC, 2 TLC, 3 QLC
    uint16_t ucCEPerPackage;  // +98 only the low byte is used
    uint16_t wBlocks;         // +100
    uint16_t wPages;          // +102 pages per block
    uint16_t wPageSize;       // +104 KB
    uint8_t ucDiePerCE;       // +106
    uint8_t ucLDPCMode;       // +107 LDPC rate 1..4 as 0..3 (the ECC layout code)
    uint8_t FlashID[8];       // +108 six read-ID bytes, then two bytes that stay 0
    uint16_t wExtendBlock;    // +116
    uint16_t wDieOffset;      // +118
    uint8_t PairPageId;       // +120 pair-page map 0, 1 or 2
    uint8_t ucInterface;      // +121 flash interface code 0..10
    uint16_t ucPlanes;        // +122 only the low byte is used
    uint32_t dwEndurance;     // +124
    uint8_t bOPCmdType;       // +128 NAND command-set code
    uint8_t ucFlashParamByte; // +129
    uint16_t GPIO;            // +130
};
#pragma pack(pop)

static_assert(sizeof(FlashRecord) == 132);
static_assert(offsetof(FlashRecord, FlashFullName) == 32);
static_assert(offsetof(FlashRecord, ucFlashMaker) == 96);
static_assert(offsetof(FlashRecord, ucCellType) == 97);
static_assert(offsetof(FlashRecord, ucCEPerPackage) == 98);
static_assert(offsetof(FlashRecord, wPages) == 102);
static_assert(offsetof(FlashRecord, ucLDPCMode) == 107);
static_assert(offsetof(FlashRecord, FlashID) == 108);
static_assert(offsetof(FlashRecord, wExtendBlock) == 116);
static_assert(offsetof(FlashRecord, wDieOffset) == 118);
static_assert(offsetof(FlashRecord, ucInterface) == 121);
static_assert(offsetof(FlashRecord, dwEndurance) == 124);
static_assert(offsetof(FlashRecord, bOPCmdType) == 128);
static_assert(offsetof(FlashRecord, ucFlashParamByte) == 129);
static_assert(offsetof(FlashRecord, GPIO) == 130);

inline constexpr int kMaxFlashRecords = 500;
inline constexpr int kMaxFlashVendors = 50;
inline constexpr std::size_t kFlashVendorNameSize = 20;  // 19 characters and a NUL
inline constexpr std::size_t kFlashEntryMaxLength = 255; // characters of one part's value
inline constexpr std::size_t kFlashTokenMaxLength = 79;

// The loaded list. Slots past the loaded records are zero.
extern std::array<FlashRecord, kMaxFlashRecords> FlashTable;
extern std::array<std::array<char, kFlashVendorNameSize>, kMaxFlashVendors> FlashVendorNames;
// Entry 0 is 0; entry v+1 is the record count at the end of vendor v.
extern std::array<int, kMaxFlashVendors + 1> FlashVendorStart;
// The flash IDs of the chosen parts: a row's first six bytes are one ID;
// SelectIDNum rows are valid. The flash rebuild sets row 0 to the chosen part's ID, count 1.
inline constexpr int kSelectIDRows = 10;
extern std::array<std::array<uint8_t, 7>, kSelectIDRows> SelectIDList;
extern int SelectIDNum;
// Version text of the loaded file ("N/A" when it has none).
extern std::string gFlashIniVer;
// Counts of the list in force (as last returned by LoadFlashList).
extern int nFlashVendorCount;
extern int nFlashCount;

// Reads Flash.ini. Returns 1 when the whole file was read, 0 otherwise. The file is parsed
// into a new list that replaces the one in force only on success, so a failed load leaves
// the previous list, its counts and its version text untouched; the out counts are always
// the counts of the list in force afterwards. A numeric token that is not a number shows
// the conversion error ("'%s' is not a valid integer value", caption "Error") and fails.
// Limits: vendors past the 50th are not read; more than 500 parts or an entry longer than
// 255 characters fails the load; longer names are cut to their fields.
int LoadFlashList(const std::filesystem::path& path, int& vendorCount, int& recordCount);

// Skips white space, then takes a run of ASCII letters and digits as the word (at most
// kFlashTokenMaxLength characters are kept; the rest of the run is still consumed).
// Returns 1 when a word was taken, 0 otherwise; consumed counts every character passed.
int ReadAlnumToken(std::string_view text, std::string& word, std::size_t& consumed);

// Index of the first loaded record whose short name equals name exactly; 0 when none.
int FindFlashByName(std::string_view name);
// Index of the first of count values equal to key; 0 when none.
int FindIndexOfInt(const int* values, int count, int key);

// Turns the chosen part's process code and full name into the NAND class.
void SetNandClass();
