#pragma once
// The "Preformat" test item: the drive's previous tables and RDT results carried over, the
// diagnostic program's scan, and its defect list turned into tested table pages; and the
// collection of the table pages that the download writes.
#include <cstdint>
#include <span>

#include "tableformat/doz_table_set.h"

// Result codes of a failed preformat (0 when none applies).
enum PreformatResult : uint8_t {
    kPreformatEraseFail = 240,
    kPreformatInheritFwFail = 241,
    kPreformatRdtFail = 242,
    kPreformatScanFail = 243,
    kPreformatRemapTestFail = 244,
    kPreformatVirtRemapTestFail = 245,
    kPreformatDefectTableFail = 246,
    kPreformatLaterBadLimit = 248,
};

// Preformat mode byte bits.
inline constexpr uint8_t kModeErased = 0x01;
inline constexpr uint8_t kModeInheritFw = 0x04;
inline constexpr uint8_t kModeFactoryBad = 0x08;
inline constexpr uint8_t kModeFlag3 = 0x10;
inline constexpr uint8_t kModeInheritRdt = 0x20;
inline constexpr uint8_t kModeSkipGdpEF = 0x80;

// buffer: the port's command buffer (128 KB): first the defect list, afterwards the error
// records (byte 0 their count). True when the tables were built (and tested).
bool VP_PROC_Preformat(uint8_t port, std::span<uint8_t> buffer, DozTableSet& tables, bool erase, bool inheritFW,
                       bool flag3, uint8_t cbArg, uint8_t* result);

// Logical pages 3 to 53, each sectors-per-page x 512 bytes apart in output: the pages built
// in this run (tables) with [TestItems] EnPreFormat, else read from the drive's loader blocks.
// Pages the engine does not build are zero. pageBuffer: four page slots. True when every page
// was found.
inline constexpr int kFirstTablePage = 3;
inline constexpr int kLastTablePage = 53;
bool VP_GetTables(uint8_t port, std::span<uint8_t> pageBuffer, std::span<uint8_t> output, const DozTableSet& tables);
