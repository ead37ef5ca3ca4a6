/*
 * Thin wrappers that log the procedure name and pass straight through to the device call. The NAND
 * sweep first checks that the command is carried and loads GDP, and the sort status also logs the
 * first eight bytes it read.
 */
#include "zavuv/proc_wrappers.h"

#include "zavuv/firmware_load.h"
#include "zavuv/gdp_program.h"
#include "zavuv/log.h"
#include "zavuv/not_carried.h"
#include "zavuv/page_ops.h"

#include <vector>

bool VP_PROC_GetFlashParam(uint8_t port, uint8_t* buffer, uint8_t /*unused*/, uint8_t param1, uint8_t param2) {
    LogPrint("######### - [%d]VP_PROC_GetFlashParam\n", port);
    return VA_GetFlashParam(port, buffer, param1, param2);
}

bool VP_PROC_CheckVID(uint8_t port, uint8_t* buffer, uint8_t channel, uint8_t bank) {
    LogPrint("######### - [%d]VP_PROC_CheckVID\n", port);
    return VA_CheckVID(port, buffer, channel, bank);
}

bool VP_PROC_ReadFlashModule(uint8_t port, uint8_t* buffer, uint8_t /*unused*/) {
    LogPrint("######### - [%d]VP_PROC_ReadFlashModule\n", port);
    // The caller's last argument is ignored, and a fixed 1 is passed instead.
    return VA_ReadFlashModule(port, buffer, 1);
}

bool VP_PROC_NandSweep(uint8_t port, std::span<uint8_t> buffer, uint8_t param) {
    LogPrint("######### - [%d]VP_PROC_NandSweep\n", port);
    if (RefuseNotCarried(port, "Nand Sweep", {kCmdNandSweep}))
        return false;
    // A zero-filled init block is handed to VP_LoadGDP, and only a return of 1 lets the sweep run.
    std::vector<uint8_t> init(kGdpInitBlockSize, 0);
    if (VP_LoadGDP(port, init, nullptr, 0) != 1)
        return false;
    uint8_t status = 0;
    // The status byte is local and is discarded.
    return VA_GDP_NandSweep(port, buffer, &status, true, param) == 1;
}

bool VP_PROC_SORT_STATUS(uint8_t port, std::span<uint8_t> buffer) {
    uint8_t status = 0;
    const bool ok = VA_RDT_SORT_STATUS(port, buffer, &status, true);
    // The dump is logged whether or not the read succeeded, as long as eight bytes are available.
    if (buffer.size() >= 8)
        LogPrint("%08X - %02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X \n", 0u, buffer[0], buffer[1], buffer[2], buffer[3],
                 buffer[4], buffer[5], buffer[6], buffer[7]);
    return ok;
}
