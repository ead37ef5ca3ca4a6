#pragma once
// Probes of a drive's partition table, through the system firmware's user LBAs. A failed
// sector read counts as a drive without that table or partition.
#include <cstdint>

inline constexpr int kPartitionNone = 0;
inline constexpr int kPartitionGpt = 1;
inline constexpr int kPartitionMbr = 2;

int VP_GetPartitionTableType(uint8_t port);
// 1 when an MBR entry has type 7 (NTFS) or one of the first three GPT entries is a basic-data
// partition whose first sector carries "NTFS"; else 0.
int VP_HasNTFSDataPartition(uint8_t port);
