#pragma once
// The MP worker of one port: entry refusals, watchdog, controller checks, inheritance,
// the ticked test items in their fixed order and the end of the run. It runs on the
// port's own thread with ctx.settings bound to it and returns THREAD_EXIT_DONE on every
// path it finishes itself.
#include "mprun/controller_straps.h"
#include "mprun/port_run_context.h"
#include "results/mes_station_log.h"

#include <cstdint>
#include <string>

uint32_t ExecuteThread(PortRunContext& ctx);

// The MES station log of the port's run as the context and the port's instance record leave
// it; a port ended by its watchdog or Stop counts as failed.
MesLogFields MesFieldsOf(const PortRunContext& ctx, bool stopped);

// The 18 test items in run order, with the error row each fails with; items whose
// procedure is not part of the program yet run through the same frame and fail.
struct TestItemInfo {
    int number;          // 1-18, run order
    const char* caption; // what the port's panel shows while it runs
    int row;             // ErrorCodeTable row of its status (-1: none)
    int errorRow;        // the error it fails with
    bool built;          // false: "not built" (logged, fails when ticked)
};
const TestItemInfo* TestItems(); // 18 entries
inline constexpr int kTestItemCount = 18;

// A WWN as 16 upper-case hex digits from 8 bytes in the order 1,0,3,2,5,4,7,6.
std::string WwnText(const uint8_t* bytes8);
// Up to maxChars of an ATA string field whose byte pairs are swapped, cut at its first NUL.
std::string AtaString(const uint8_t* field, std::size_t bytes);
// " (v1.v2v3.v4v5v6...)" display form of the 18-character SYS firmware version.
std::string FirmwareVersionText(const std::string& version);
