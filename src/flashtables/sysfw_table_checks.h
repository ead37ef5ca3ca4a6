#pragma once
// Checks of a produced drive through its own system firmware: find the loader blocks from
// the firmware's loader map, confirm the signatures of the LDPC and table pages, dump the
// MP-tool INI page, and (for the QH5513/QH5515 controllers) cross-check the firmware's bad
// list with the stored defect, remap, virtual-remap and early tables.
//
// What these reads take from a drive goes into the port's own records (SysFwPort): the
// flash and firmware-setting records with the switches and page map, the controller model
// text, the loader location and the four table-page buffers. One drive never changes
// another port's geometry, page map or checks.
#include <cstdint>
#include <span>
#include <vector>

#include "flashtables/utility_vector_info.h"
#include "records/ap_flash.h"
#include "records/ap_fwset.h"

struct SysFwPortRecords {
    AP_FlashSet_T flashSet{}; // with wPageMap
    AP_Flash_T flash{};       // with the flash switches (RemapEnable, ...)
    AP_FwSet_T fwSet{};       // ControllerModel: the model text of the last RAM image read
    uint8_t FwChannelSet[4] = {};
    uint8_t ucLdBKBKlocation = 0;
    uint8_t ucLdBKCHlocation = 0;
    bool located = false; // a loader page was found by the last search
    // The defect, early, remap and virtual remap pages of all channels, page c at c x page size.
    std::vector<uint8_t> pSysDefectPage, pSysEarlyPage, pSysRemapPage, pSysVRemapPage;
};

// The port's records (port < 128); a port out of range gets a scratch record.
SysFwPortRecords& SysFwPort(int port);
// The port's records taken afresh from the settings (before a drive's own are read).
void ResetSysFwPort(int port);

inline constexpr std::size_t kSysCodeBlockBufferBytes = 0x20000;
// Codes of FW_CheckTables / FW_CheckMPToolIni in the caller's first 32-bit word.
inline constexpr uint32_t kSysTablesJumpFailed = 13;
inline constexpr uint32_t kSysTablesNoLoader = 14;
// Controller RAM map of the system firmware (memory type 3).
inline constexpr std::size_t kSysRamLdrBlkOffset = 972;
inline constexpr std::size_t kSysRamLdrBlkBytes = 32;
inline constexpr std::size_t kSysRamModelOffset = 766;
inline constexpr std::size_t kSysRamModelBytes = 6;
inline constexpr uint32_t kSysRamImageSectors = 8;

bool VP_SysGetCodeBlock(uint8_t port, std::span<uint8_t> buffer);
bool FW_CheckMPToolIni(uint8_t port, std::span<uint8_t> buffer);
// 1 pass, 0 fail with the code in the buffer (13, 14, or byte 0 = the failing page number).
int FW_CheckTables(uint8_t port, std::span<uint8_t> buffer);
bool VP_SysGetTable(uint8_t port, std::span<uint8_t> buffer);
// 1 pass, 0 fail; counts receives the causes of the firmware's bad lists.
int VP_CheckBadBlockTables(uint8_t port, std::span<uint8_t> buffer, FwBadCounts& counts);
