#pragma once
// The parameter area at the head of every firmware image the tool sends (FwDpdImage): the
// channel/CE remap, the die map, the 512-byte flash parameter page, seven command and
// operation tables read from files and, in the GDP program, the pair-page map.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

// FwDpdImage byte offsets from the start of the image.
inline constexpr std::size_t kImageMarkOffset = 768; // "GDP_" or "RDT_"
inline constexpr std::size_t kImageVersionOffset = 772;
inline constexpr std::size_t kBankChRemapOffset = 832;
inline constexpr std::size_t kDieMapOffset = 864;
inline constexpr std::size_t kFlashParamPageOffset = 1024;
inline constexpr std::size_t kPairPageMapOffset = 20480;
inline constexpr std::size_t kParamAreaEnd = kPairPageMapOffset + 256;

struct FileSlot {
    std::size_t offset;
    std::size_t size;
};
// The seven file slots in their load order: OpTAL, SDRCmdTAL, DDRCmdTAL, DEFAULTOp,
// DEFAULTCmd, BESTOp, BESTCmd.
inline constexpr FileSlot kFileSlots[7] = {{1536, 1024}, {2560, 128},   {2688, 128},  {2816, 5760},
                                           {8576, 2048}, {10624, 5760}, {16384, 2048}};

// FlashParamPage: 512 bytes; field offsets used by the firmware.
inline constexpr std::size_t kFlashParamPageSize = 512;
inline constexpr std::size_t kFppDefaultTimingOffset = 168;
inline constexpr std::size_t kFppBestTimingOffset = 328;
inline constexpr std::size_t kFppTimingSetSize = 140;
inline constexpr std::size_t kFppOpCmdTypeOffset = 489;
inline constexpr std::size_t kFppCeMaskOffset = 497;

// Zeroes the slot, then reads the file into it (at most slot.size() bytes). A longer file
// gets the "Over Space" line (offset only names the place); a missing file leaves zeros.
void LoadFileToSlot(std::span<uint8_t> slot, const std::filesystem::path& path, std::size_t offset);

// One table file as read for its slot, on any thread: its first bytes (at most the slot's
// size) and its length. Placing it into an image is a separate step, so the reading can be
// done once and away from the image's builder.
struct SlotFile {
    std::filesystem::path path;
    bool opened = false;
    uint64_t length = 0;
    std::vector<uint8_t> bytes;
};
SlotFile ReadSlotFile(const std::filesystem::path& path, std::size_t slotSize);
// LoadFileToSlot's placing half: zeroes the slot, logs as it does and copies the bytes.
void PutSlotFile(std::span<uint8_t> slot, const SlotFile& file, std::size_t offset);
// The seven table files of AP_Param in their slot order (OpTAL ... BESTCmd).
std::array<std::filesystem::path, 7> ParamTablePaths();

// The system/RDT variant: rebuilds the MP channel and CE lists and bMaxChNum/bMaxCENum in
// the run's settings, then fills the page.
void BuildFlashParamPage(uint8_t port, std::span<uint8_t, kFlashParamPageSize> page);
// The GDP variant: the same page, taking bMaxChNum/bMaxCENum as they stand.
void BuildFlashParamPageGdp(uint8_t port, std::span<uint8_t, kFlashParamPageSize> page);

// The builders of the parameter area; the image must reach past kParamAreaEnd (nothing is
// written otherwise, logged).
void Write_GDP_FW_DPD_Param(uint8_t port, std::span<uint8_t> image);
// The same from table files already read (ReadSlotFile of ParamTablePaths, in slot order).
void Write_GDP_FW_DPD_Param(uint8_t port, std::span<uint8_t> image, std::span<const SlotFile, 7> tables);
void Write_RDT_FW_DPD_Param(uint8_t port, std::span<uint8_t> image);
void Write_RDTBIN_FW_DPD_Param(uint8_t port, std::span<uint8_t> image);

// One NAND timing set in the 140-byte layout of the flash parameter page, at b + at.
struct NandTimingSet_T;
void PackNandTimingSet(std::span<uint8_t> b, std::size_t at, const NandTimingSet_T& t);

// The rounded-up base-2 logarithm (0 for 0 and 1).
uint8_t CeilLog2(uint32_t value);
