/*
 * Reads the controller's thermal sector through a vendor command, appends one line to log/TSAD.log
 * when thermal logging is on, and prints the values to the main log.
 */
#include "zavuv/thermal_log.h"

#include "zavuv/log.h"
#include "zavuv/vendor_cmd.h"

#include <cstdio>
#include <cstring>

bool VP_GetThermal(uint8_t port, uint8_t* buffer) {
    std::FILE* f = std::fopen("log/TSAD.log", "a");
    if (!f) {
        LogPrint("Open File Fail\n");
        return false;
    }
    // The vendor call's result is ignored, so a read that leaves the buffer untouched logs zeros.
    std::memset(buffer, 0, 512);
    VC_GDP_GetThermal(port, 0, buffer, 1);
    // TS is little-endian 16 bits: bytes 0x2C and 0x01 give 300.
    const unsigned ts = buffer[kThermalTsOffset] | (buffer[kThermalTsOffset + 1] << 8);
    const unsigned op = buffer[kThermalOpOffset], bg = buffer[kThermalBgOffset], bgr = buffer[kThermalBgrOffset];
    if (DozLogOn(kDozLogThermal))
        LogPrintPft(f, "Port%d OP:%u BG:%u BGR:%u TS:%u\n", port + 1, op, bg, bgr, ts);
    LogPrint("=======================VP_GetThermal====================\n");
    LogPrint("OP=%u\n", op);
    LogPrint("BG=%u\n", bg);
    LogPrint("BGR=%u\n", bgr);
    LogPrint("TSAD=%u\n", ts);
    LogPrint("=======================End====================\n");
    std::fclose(f);
    return true;
}
