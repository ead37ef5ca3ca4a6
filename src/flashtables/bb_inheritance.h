#pragma once
// Bad blocks a used drive already knows, carried into the new defect list: from the tables
// its system firmware keeps in the loader blocks, or from the result blocks of its RDT run.
// Each step builds a 4096-entry list and sends it to controller memory at 0xE0000000, where
// the scan program merges it into the defect list it builds.
#include <cstdint>
#include <span>

#include "tableformat/table_records.h"

inline constexpr std::size_t kInheritListEntries = 4096;
inline constexpr uint32_t kInheritListAddress = 0xE0000000;

// 1 when the later-bad table was inherited (the whole chain of tables was read), else 0.
// The list is written to the controller in every case (all zero when mode bit 0x04 is clear).
int InheritPreviousEarlyLaterBB(uint8_t port, uint8_t mode);
// 1 when every slot in use had a result block, or when mode bit 0x20 is clear; else 0.
int InheritRDTBB(uint8_t port, uint8_t mode);
// Renumbers the entries of a list when the drive's die layout changed: previousMap is the
// die map of the drive's previous tables ([4 channels][8 banks], 0xFF = no die).
void TranslateDieNumber(std::span<BadBlockRec> list, const uint8_t (&previousMap)[32]);
