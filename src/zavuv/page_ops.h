#pragma once
// Page, register and single-command operations: NAND pages through the loader, the
// diagnostic program or the system firmware into multi-channel page buffers (channel c's
// slot at c x sectors-per-page x 512), controller registers and GPIO inputs, and the thin
// wrappers over one vendor or standard command each.
#include <cstddef>
#include <cstdint>
#include <span>

// Bytes of one page slot for the selected flash (sectors per page x 512).
std::size_t PageSlotBytes();

bool VA_ReadPage(uint8_t port, uint8_t channel, uint8_t bank, uint16_t block, uint16_t page, uint8_t eccMode,
                 uint8_t scramble, std::span<uint8_t> buffer, uint32_t sectors, uint8_t pageSize, bool alternate);
bool VA_ReadPageCh(uint8_t port, uint8_t channel, uint8_t bank, uint16_t block, uint16_t page, uint8_t eccMode,
                   uint8_t scramble, std::span<uint8_t> buffer, uint32_t sectors, uint8_t pageSize);
bool VA_WritePage(uint8_t port, uint8_t channel, uint8_t bank, uint16_t block, uint16_t page, uint8_t eccMode,
                  uint8_t scramble, std::span<uint8_t> buffer, uint32_t sectors, uint8_t pageSize);
// Buffer of kSysPageBufferBytes, cleared first. False when a chunk read failed (its slots
// stay zero).
inline constexpr std::size_t kSysPageBufferBytes = 0x20000;
bool VA_SysReadPage(uint8_t port, uint8_t firstSlot, uint8_t bank, uint16_t blockUnit, uint16_t block, uint16_t page,
                    uint8_t eccMode, uint8_t scramble, std::span<uint8_t> buffer, uint32_t sectors);
bool VA_ReadReg(uint8_t port, uint32_t address, uint8_t* value);
// The masked input bit (nonzero: high). A failed register read answers 0 and is logged.
inline constexpr uint32_t kGpioInputAddress = 0xF0000004;
uint8_t VA_GetGPIO(uint8_t port, uint8_t bit);

// Thin wrappers: true when the one command returned 1.
bool VA_GetFlashParam(uint8_t port, uint8_t* sector, uint8_t param1, uint8_t param2);
bool VA_CheckVID(uint8_t port, uint8_t* sector, uint8_t param1, uint8_t param2);
bool VA_ReadFlashModule(uint8_t port, uint8_t* buffer, uint32_t sectors);
bool VA_ReadFlashID(uint8_t port, uint8_t channel, uint8_t bank, uint8_t* buffer, uint32_t sectors, uint8_t option1,
                    uint8_t option2);
bool VA_GetExecResult(uint8_t port, uint8_t* buffer, uint32_t sectors);
bool VA_SetPLD(uint8_t port, uint8_t value);
bool VA_GetErrorCount(uint8_t port, uint8_t* buffer4);
bool VA_Identify(uint8_t port, uint8_t* buffer, uint32_t sectors);
bool VA_SATA_ReadCmd(uint8_t port, uint8_t* buffer, uint32_t sectors, bool ext48, uint8_t lbaLow);
bool VA_GetFwBadList(uint8_t port, uint8_t* buffer, uint32_t sectors, uint8_t die, uint8_t param);
bool VA_EraseAll(uint8_t port);

// The IDENTIFY model number (bytes 54-93) as text: bytes of each word swapped, NUL-ended.
inline constexpr std::size_t kModelTextSize = 80;
bool ReadModelText(uint8_t port, char (&model)[kModelTextSize]);
// INQUIRY vendor and product (bytes 8-31) of a bridge-path device as text, NUL-ended.
inline constexpr std::size_t kProductTextSize = 25;
bool ReadProductText(uint8_t port, char (&product)[kProductTextSize]);
