/*
 * Runs the controller's own test items on one port. The bus interface test runs the buffer
 * write-and-verify through selector 0 and then selector 1. The DRAM test builds a 512-byte set-up
 * sector from the run's INI state, sends it with VA_InitDram, waits 2 s and then runs the DRAM
 * diagnostic. The sector is built before anything is sent, so a zero DM ratio stops the test with
 * nothing sent.
 */
#include "zavuv/controller_tests.h"

#include "platform/clock.h"
#include "records/records.h"
#include "zavuv/controller_ops.h"
#include "zavuv/log.h"
#include "zavuv/not_carried.h"

namespace {

// Stores v low byte first in four bytes starting at index at. For example, 0x12345678 at 13 puts
// 78 56 34 12 in bytes 13-16.
void Put32(std::array<uint8_t, kDramSetupSize>& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

bool BuildDramSetupSector(std::array<uint8_t, kDramSetupSize>& sector) {
    const AP_INIState_T& s = RunINIState();
    // Checked before the fill, so a refused sector stays untouched and the division for byte 21
    // never divides by zero.
    if (s.bDRAM_DM_RATIO == 0)
        return false;
    sector.fill(0);
    // These 13 settings bytes fill bytes 0-12, which is why the three 32-bit words start at 13, 17
    // and 21.
    const uint8_t head[] = {s.bDramProfile,   s.bDRAM_LPD_TYPE,  s.bDRAM_BURST_TYPE, s.bDRAM_ENV_TYPE,
                            s.bDRAM_DM_RATIO, s.bDRAM_SYNC_TYPE, s.bDRAM_DEN_SIZE,   s.bDRAM_DQ_WIDTH,
                            s.bDRAM_CSB_NUM,  s.bDRAM_INIT_TIME, s.bDRAM_ODT_SET,    s.bDRAM_RTT_SET,
                            s.bDRAM_ODI_SET};
    std::copy(std::begin(head), std::end(head), sector.begin());
    Put32(sector, 13, s.dwDRAM_PARA_TYPE);
    Put32(sector, 17, s.dwDRAM_MCLK_FREQ);
    // The clock divided by the DM ratio, truncated. For example, 800 with ratio 2 gives 400, and
    // 801 with ratio 2 also gives 400.
    Put32(sector, 21, s.dwDRAM_MCLK_FREQ / s.bDRAM_DM_RATIO);
    return true;
}

bool VP_PROC_BusInterfaceTest(uint8_t port, std::span<uint8_t> buffer) {
    LogPrint("######### - Port[%d]VP PROC_BusInterfaceTest\n", port + 1);
    // If selector 0 fails, && skips selector 1.
    return VA_TST_BufferTest(port, buffer, 0) && VA_TST_BufferTest(port, buffer, 1);
}

bool VP_PROC_DramInterfaceTest(uint8_t port, uint8_t* buffer, uint8_t* out) {
    LogPrint("######### - [%d]VP PROC_DramInterfaceTest\n", port);
    // *out is zeroed first, and nothing here sets it again.
    if (out)
        *out = 0;
    // The DRAM set-up would answer success unsent on a bridge path and leave the DRAM as it was.
    if (RefuseNotCarried(port, "Dram Test", {kCmdInitDram}))
        return false;
    std::array<uint8_t, kDramSetupSize> setup{};
    if (!BuildDramSetupSector(setup)) {
        // A DM ratio of 0 leaves the clock ratio undefined: nothing is sent.
        LogPrint("Port(%d) DRAM set-up: bDRAM_DM_RATIO is 0\n", port + 1);
        LogPrint("Dram Diagnostic Fail! \n");
        return false;
    }
    if (!VA_InitDram(port, setup.data()))
        return false;
    // The 2 s pause comes between the set-up and the diagnostic. A SleepMs that returns false
    // fails the test without sending the diagnostic.
    if (!platform::SleepMs(2000) || !VA_DramDiagnostic(port, buffer)) {
        LogPrint("Dram Diagnostic Fail! \n");
        return false;
    }
    LogPrint("Dram Diagnostic OK! \n");
    return true;
}
