#pragma once
// The drive's loader blocks: the search of the four code blocks of every channel/CE slot, the
// choice of the two that carry the loader, and the classification of the firmware a used
// drive keeps there. Results go to the port's AP_Instance record and to the run-state
// fields of the calling thread's settings copy (bFWMode, bFWInheritResult, bBlocklocation,
// EnGetFillup_CB), so one port's outcome never reaches another port.
#include <array>
#include <cstdint>
#include <span>

inline constexpr int kLoaderBlockNum = 2; // LDBK_BLOCK_NUM
inline constexpr int kCodeBlockCount = 4;
// Work buffer of the search: a page slot for each of the four channels.
inline constexpr std::size_t kLoaderWorkBufferSize = 65536;

// The code-block pairs in their fixed order and their bitmaps.
inline constexpr std::array<uint8_t, 6> kCodeBlockPairMasks = {0x03, 0x05, 0x09, 0x06, 0x0A, 0x0C};
// Index of the pair with the highest count; the earlier pair wins a tie.
int ChooseCodeBlockPair(const std::array<int, 6>& counts);

// Firmware a used drive holds (bFWMode, bFWInheritResult).
inline constexpr uint8_t kFwNone = 0;
inline constexpr uint8_t kFwSystem = 1;
inline constexpr uint8_t kFwRdt = 2;

// buffer: at least kLoaderWorkBufferSize bytes; receives the [4][8] code-block bitmap at its
// start. True when at least one good code block was found.
bool VP_SearchCodeBlock(uint8_t port, std::span<uint8_t> buffer, bool search);
// True when code block `block` of the slot was good in LdrBlkSearchMap.
bool VP_PROC_CheckCodeblockYield(uint8_t port, uint8_t channel, uint8_t bank, uint8_t block);
// "Get Loader Block": 1 when the loader blocks were chosen, else 0. buffer as above.
int VP_PROC_GetLoaderBlock(uint8_t port, std::span<uint8_t> buffer);
// True when [TestItems] EnDownload is 1 and EnPreFormat is 0.
bool VP_IsDownloadOnly();

enum class FwClassResult { Found, NothingFound, Failed };
// Classification of the stored firmware from the code blocks the search found (bitmaps at
// the start of buffer). Pages are read into a buffer of its own; an RDT drive's candidate
// bitmaps are replaced in buffer by the diagnostic program's code-block pre-check.
FwClassResult ClassifyStoredFirmware(uint8_t port, std::span<uint8_t> buffer);
