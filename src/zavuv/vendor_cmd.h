#pragma once
// The vendor opcode set: one thin wrapper per opcode. Each builds a vendor command block,
// sends it with VC_Exec and returns 1 on success, 2 on failure (VC_GDP_GetReturn also 3
// for a bad echo byte). The prefix names the firmware that answers the opcode: loader,
// diagnostic program (GDP), the controller's test buffer, or the system firmware; the
// caller knows which firmware runs, the wrapper never checks.
#include <cstdint>
#include <span>

// Page address of the page commands (bytes 3-15 of the block).
struct VcPageAddr {
    uint8_t channel = 0;
    uint8_t bank = 0;
    uint16_t block = 0;
    uint16_t page = 0;
    uint8_t eccMode = 0;
    uint8_t option1 = 0;
    uint8_t option2 = 0;
    uint32_t value = 0; // bytes 12-15: a caller's value, or the chunk's byte offset in the page buffer
};

// Page commands carry at most this many sectors per command.
constexpr uint32_t kVcMaxPageSectors = 128;
// Bytes of device information that VC_SYS_SetDeviceInfo sends (block bytes 4-79).
constexpr std::size_t kDeviceInfoSize = 76;

// Loader commands and commands used under every firmware.
int VC_LDR_JumpToPRAM(uint8_t port);
int VC_LDR_JumpToLoader(uint8_t port, uint8_t event);
int VC_LDR_ReadReg(uint8_t port, uint32_t address, uint8_t* value);
int VC_LDR_ReadRAM(uint8_t port, uint8_t memType, uint32_t address, uint8_t* buffer, uint32_t sectors);
int VC_LDR_WriteRAM(uint8_t port, uint8_t memType, uint32_t address, uint8_t* buffer, uint32_t sectors);
int VC_LDR_ReadFlashID(uint8_t port, uint8_t channel, uint8_t ce, uint8_t option1, uint8_t option2, uint8_t* buffer,
                       uint32_t sectors);
int VC_LDR_ReadPage(uint8_t port, const VcPageAddr& addr, uint8_t* buffer, uint32_t sectors);
int VC_GDP_ReadPage(uint8_t port, const VcPageAddr& addr, uint8_t* buffer, uint32_t sectors);
int VC_LDR_WritePage(uint8_t port, const VcPageAddr& addr, uint8_t slotBitmap, uint8_t* buffer, uint32_t sectors);
int VC_LDR_EraseBlock(uint8_t port, uint8_t channel, uint8_t bank, uint16_t block, uint8_t byte8, uint8_t byte7);

// Diagnostic-program commands.
// status: byte 0 of the reply on bridge-path ports, byte 1 on SATA ports (where byte 0 must
// echo 0xE5, else 3 and nothing is written); extra: byte 2 (SATA ports only).
int VC_GDP_GetReturn(uint8_t port, uint8_t* status, uint8_t* extra);
int VC_GDP_StartProg2(uint8_t port, uint8_t option);
int VC_GDP_StartProg3(uint8_t port, uint8_t option);
int VC_GDP_StartProg5(uint8_t port, uint8_t option);
int VC_GDP_PreCheckCodeBlock(uint8_t port, uint8_t ucSearchtype, uint8_t ucCB_threshold);
int VC_GDP_StartProg7(uint8_t port, uint8_t option);
int VC_GDP_GetPreCheckResult(uint8_t port, uint8_t* buffer, uint32_t sectors);
int VC_GDP_ReadFlashModule(uint8_t port, uint8_t* buffer, uint32_t sectors);
int VC_GDP_GetErrorCount(uint8_t port, uint8_t* buffer, uint32_t sectors);
int VC_GDP_ReadPageCh(uint8_t port, const VcPageAddr& addr, uint8_t* buffer, uint32_t sectors);
int VC_GDP_ReadSPI(uint8_t port, uint32_t offset, uint32_t length, uint8_t* buffer, uint32_t sectors);
int VC_GDP_WriteSPI(uint8_t port, uint32_t offset, uint32_t length, uint8_t* buffer, uint32_t sectors);
int VC_GDP_GetFlashParam(uint8_t port, uint8_t param1, uint8_t param2, uint8_t* sector);
int VC_GDP_CheckVID(uint8_t port, uint8_t param1, uint8_t param2, uint8_t* sector);
int VC_GDP_Init(uint8_t port, uint8_t* buffer32);
// result: reply byte 1 when reply byte 0 is 1, else 0xFF.
int VC_GDP_FlashDiagnostic(uint8_t port, uint8_t type, uint16_t value, uint8_t param, uint8_t* result);
int VC_GDP_DramDiagnostic(uint8_t port, uint8_t* buffer, uint32_t sectors);
int VC_GDP_GetDefectTable(uint8_t port, uint8_t* buffer, uint32_t sectors);
int VC_GDP_TestRemapTable(uint8_t port, uint8_t param, uint8_t* buffer, uint32_t sectors);
int VC_GDP_InitDram(uint8_t port, uint8_t* sector);
int VC_GDP_NandSweep(uint8_t port, uint8_t param, uint8_t* buffer32);
int VC_GDP_GetNandSweepResult(uint8_t port, uint8_t* sector);
int VC_GDP_TestProgramTime(uint8_t port, uint8_t param1, uint8_t param2, uint16_t value);
int VC_GDP_GetProgramTime(uint8_t port, uint8_t* buffer, uint32_t sectors);
int VC_GDP_GetThermal(uint8_t port, uint8_t mode, uint8_t* buffer, uint32_t sectors);
int VC_GDP_PrepareThermal(uint8_t port, uint8_t* buffer, uint32_t sectors);
int VC_GDP_ScanResultBlk(uint8_t port);
int VC_GDP_GetResultBlk(uint8_t port, uint8_t* buffer, uint32_t sectors);
int VC_RDT_SORT_STATUS(uint8_t port, uint8_t param, uint8_t* buffer32);
int VC_GDP_PatternLoop(uint8_t port, uint16_t value1, uint16_t value2, uint32_t loopCount, uint8_t mode,
                       uint8_t* buffer, uint32_t sectors);
int VC_GDP_GetLoopResult(uint8_t port, uint8_t* sector);
int VC_GDP_CheckM26N28(uint8_t port, uint16_t value);
int VC_GDP_GetM26N28Result(uint8_t port, uint8_t* buffer, uint32_t sectors);
int VC_GDP_CheckPowerProgramBlock(uint8_t port, uint8_t param1, uint8_t param2, uint16_t block);
int VC_GDP_CheckPowerReadBlock(uint8_t port, uint8_t param1, uint8_t param2, uint16_t block);

// Controller test buffer.
int VC_TST_ReadBuffer(uint8_t port, uint8_t param, uint32_t address, uint8_t* buffer, uint32_t sectors);
int VC_TST_WriteBuffer(uint8_t port, uint8_t param, uint32_t address, uint8_t* buffer, uint32_t sectors);

// System-firmware commands.
int VC_SYS_GetFwBadList(uint8_t port, uint8_t param1, uint8_t param2, uint32_t value, uint8_t* buffer,
                        uint32_t sectors);
int VC_SYS_EraseAll(uint8_t port);
int VC_SYS_ReadPage(uint8_t port, uint8_t param, uint8_t bank, uint16_t blockUnit, uint16_t page, uint8_t eccMode,
                    uint8_t scramble, uint32_t byteOffset, uint8_t* buffer, uint32_t sectors);
int VC_SYS_SetDeviceInfo(uint8_t port, uint8_t param, std::span<const uint8_t, kDeviceInfoSize> info);
int VC_SYS_SetPLD(uint8_t port, uint8_t param);
int VC_SYS_ClearSmartAttr(uint8_t port);
int VC_SYS_UnlockSYSFW(uint8_t port);
// Builds the SMART preset sector from the settings into the caller's 512-byte buffer and
// sends it from there.
int VC_SYS_SetSmartAttr(uint8_t port, uint8_t* sector);
int VC_SYS_EraseHeader(uint8_t port);
