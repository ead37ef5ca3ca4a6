#pragma once
// The per-page writer of the loader blocks: one logical page, already copied into one slot
// per channel, goes to the same physical page of both loader blocks of every enabled
// channel/CE pair, optionally read back and compared.
#include <cstddef>
#include <cstdint>
#include <span>

// Logical pages of a loader block.
inline constexpr int kLoaderLogicalPages = 128;
inline constexpr int kFirstCodePage = 54;

// A download-only run: [TestItems] EnDownload 1 and EnPreFormat 0.
bool IsDownloadOnlyRun();

// Copies the first pageBytes of buffer into positions 1 .. count - 1.
void ReplicatePage(std::span<uint8_t> buffer, std::size_t pageBytes, int count);

// True when every write (and every enabled compare) passed. The buffer holds one slot per
// channel (channel c at c x sectors-per-page x 512); at physical page 0 the loader block
// numbers are put at bytes 64.. of it first.
bool VP_WriteDataToLoaderBlock(uint8_t port, uint16_t physicalPage, uint8_t eccMode, uint8_t pageKind,
                               std::span<uint8_t> buffer, uint32_t sectors, uint32_t sectors2);

// Replicates the first slot of buffer over the channels and writes it at wPageMap[logical].
bool WriteLogicalPage(uint8_t port, int logicalPage, uint8_t eccMode, std::span<uint8_t> buffer, uint32_t sectors);
