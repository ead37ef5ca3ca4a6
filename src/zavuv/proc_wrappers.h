#pragma once
// The small procedures that single-drive dialogs, the flash auto-detection, the sort-status
// poll and the NAND sweep command call: one device operation each, with its log line.
#include <cstdint>
#include <span>

bool VP_PROC_GetFlashParam(uint8_t port, uint8_t* buffer, uint8_t unused, uint8_t param1, uint8_t param2);
bool VP_PROC_CheckVID(uint8_t port, uint8_t* buffer, uint8_t channel, uint8_t bank);
// One sector of the flash-module record.
bool VP_PROC_ReadFlashModule(uint8_t port, uint8_t* buffer, uint8_t unused);
// Loads GDP (when it does not run already) and sweeps; buffer of at least 16,384 bytes, the
// sweep result lands at its start. True when both succeeded.
bool VP_PROC_NandSweep(uint8_t port, std::span<uint8_t> buffer, uint8_t param);
// Waits for the running RDT/SORT job and reads its 32-sector status block into buffer.
bool VP_PROC_SORT_STATUS(uint8_t port, std::span<uint8_t> buffer);
