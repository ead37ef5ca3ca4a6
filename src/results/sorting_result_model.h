#pragma once
// What one retrieval of a drive's sorting results leaves for the result window: the result
// blocks it used, one tile record per die, the bad-block counts by position and LUN, the
// error-type counts and the per-block ECC tables. It is reset at the start of every
// retrieval and stays valid until the next one, so the window's handlers never read the
// drive again.
#include "results/die_slots.h"
#include "results/sort_results.h"
#include "tableformat/result_page_layout.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#pragma pack(push, 1)
struct DieTileRecord {
    uint8_t ucUICH, ucUIBK, LUN;
    uint8_t factoryVerdict; // byte 26 of the die's record (its factory-NG flag)
    uint16_t wBadBlockCount, wEccFailNum, wProgramFailNum, wEraseFailNum, wFactoryBadNum;
    uint16_t wPlane0BBs, wPlane1BBs, wPlane2BBs, wPlane3BBs;
    uint8_t bResult; // the die's RDT verdict: the tile's colour comes from it
    uint8_t filled;  // how far the die was read: kTileUnread, kTileVerdictRead, kTileCountersRead
    uint8_t unused[2];
};
#pragma pack(pop)
static_assert(sizeof(DieTileRecord) == 26);
inline constexpr uint8_t kTileUnread = 0;       // the die ended before its verdict: a reset tile
inline constexpr uint8_t kTileVerdictRead = 1;  // its verdict is shown (colour, error label)
inline constexpr uint8_t kTileCountersRead = 2; // its counters too
static_assert(offsetof(DieTileRecord, wBadBlockCount) == 4 && offsetof(DieTileRecord, wPlane3BBs) == 20 &&
              offsetof(DieTileRecord, bResult) == 22);

inline constexpr int kTileChannels = 4;
inline constexpr int kTileBanks = 8;
inline constexpr int kSlotBanks = 32;
inline constexpr int kBBLayers = 9; // LUN 0..7, then the sum over the LUNs
inline constexpr int kEccDies = 16;
inline constexpr int kErrorTypes = 11;
inline constexpr uint8_t kEccNoData = 0xAA;
inline constexpr uint8_t kEccPastDie = 250;

struct SortingResultModel {
    // Members set at the start of a retrieval.
    uint8_t bIsRDTMode = 0, bIsGDPMode = 0, ucMaxTagBK = 0, ucReadECCMode = 2;
    uint8_t ucTotalCH = 0, ucTotalBK = 0, m_bMaxPlane = 0, ucDiePerCE = 1;
    uint32_t wRDTTotalBlock = 0;
    std::filesystem::path LogPath; // the result folder, with its closing separator

    ResultBlockTable CurRsltBlk{};
    uint8_t g_bSortByDrive = 0;
    uint8_t ucMarkMaxBBDie = 0;
    std::array<DieTileRecord, 256> DieTileTable{};

    uint32_t DieBBCount[kTileChannels][kSlotBanks]{};
    uint32_t DieFactoryBBCount[kTileChannels][kSlotBanks]{};
    uint32_t AllBBCount[kBBLayers][kTileChannels][kTileBanks]{};
    uint32_t FactoryBBCount[kBBLayers][kTileChannels][kTileBanks]{};
    uint16_t ErrorTypeCount[12]{};
    std::array<std::array<uint8_t, MAX_BLKNUM>, kEccDies> ECCErrBitTable{};
    std::array<std::array<uint16_t, 256>, kEccDies> ECCErrBitHistogram{};
    uint8_t ECCMaxErrBit = 0, ECCMinErrBit = 0;
    uint16_t ECCModeErrBit = 0;

    std::string g_ResultSN;               // the drive's serial as read (at most 48 bytes)
    std::filesystem::path g_ResultFolder; // the result folder last written
    uint8_t g_CurrentDie = 0;             // the LUN the board shows

    // Everything back to an empty retrieval.
    void Reset();
    // The counters and tables the third pass fills (ECC tables to "no data").
    void ClearCounters();
    ResultMode Mode() const;
    // The tile record of a result slot; null outside the table.
    DieTileRecord* TileRecord(const ResultSlot& slot);
    const DieTileRecord* TileRecord(uint8_t slotCh, uint8_t slotBank) const;
};
