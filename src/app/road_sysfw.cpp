/*
 * Runs the steps that follow a drive's boot from its download on every booted port that has not
 * already failed, with one thread per port. Each thread works only on its own PortRun: its own
 * copy of the settings record, its own text and its own RoadPort. The first failing step leaves
 * its failure text there and ends that port's steps. The caller's stream gets the lines only after
 * all threads have joined, in port order, so lines of different ports never mix.
 */
#include "app/road_sysfw.h"

#include "flashtables/sysfw_table_checks.h"
#include "platform/stop.h"
#include "records/records.h"
#include "records/run_state.h"
#include "zavuv/str_printf.h"
#include "zavuv/sysfw_steps.h"

#include <cstring>
#include <memory>
#include <ostream>
#include <thread>

namespace app {
namespace {

struct PortRun {
    RoadPort* port = nullptr;
    std::unique_ptr<AP_INIState_T> settings;
    std::string lines;
};

void RunPort(PortRun& run) {
    RoadPort& p = *run.port;
    const auto port = static_cast<uint8_t>(p.port);
    RunINIStateScope runState(*run.settings);
    platform::PortThreadScope bound(p.port);
    std::vector<uint8_t> buffer(kSysCodeBlockBufferBytes, 0);
    uint32_t code = 0;

    const int tables = FW_CheckTables(port, buffer);
    std::memcpy(&code, buffer.data(), sizeof code);
    // On failure the first four bytes of the buffer are read as a code. Only the two named codes
    // are printed whole; any other outcome prints the buffer's first byte instead.
    run.lines += tables == 1 ? StrPrintf("Port(%d): Check Tables passed\n", p.port + 1)
                             : StrPrintf("Port(%d): Check Tables failed, code %u\n", p.port + 1,
                                         code == kSysTablesJumpFailed || code == kSysTablesNoLoader ? code : buffer[0]);
    if (tables != 1) {
        p.failure = "FAILED(Check Tables)";
        return;
    }
    FwBadCounts counts{};
    const int cross = VP_CheckBadBlockTables(port, buffer, counts);
    run.lines += StrPrintf("Port(%d): Bad-block tables %s (EF %u, PF %u, UNC %u, ECC %u)\n", p.port + 1,
                           cross == 1 ? "passed" : "failed", counts.EF, counts.PF, counts.UNC, counts.ECC);
    if (cross != 1) {
        p.failure = "FAILED(Check Tables)";
        return;
    }
    std::fill(buffer.begin(), buffer.end(), uint8_t{0});
    // Reset so that the step printed after a failed test is the one reached in this run.
    gRWTestStep[port] = 0;
    if (!FW_RWTest(port, buffer)) {
        std::memcpy(&code, buffer.data(), sizeof code);
        run.lines += code == kSysJumpFailed
                         ? StrPrintf("Port(%d): RWTest Jump to system fail\n", p.port + 1)
                         : StrPrintf("Port(%d): RW test Fail at step %d\n", p.port + 1, gRWTestStep[port].load());
        p.failure = "FAILED(R/W Test)";
        return;
    }
    run.lines += StrPrintf("Port(%d): R/W test passed\n", p.port + 1);
    std::fill(buffer.begin(), buffer.end(), uint8_t{0});
    const bool smart = FW_ClearSetSmart(port, buffer);
    run.lines += StrPrintf("Port(%d): Clear/Set SMART %s\n", p.port + 1, smart ? "passed" : "failed");
    if (!smart)
        p.failure = "FAILED(Clear/Set SMART)";
}

} // namespace

void SystemFirmwarePorts(std::vector<RoadPort>& ports, std::ostream& out) {
    // A SORT download boots the RDT/SORT firmware: these steps belong to the MP tool.
    if (AP_INIState.bToolMode != 0)
        return;
    // Every PortRun is built before any thread starts, so no push_back can move a run that a
    // thread already holds by reference.
    std::vector<PortRun> runs;
    for (RoadPort& p : ports)
        if (p.booted && p.failure.empty())
            runs.push_back({&p, std::make_unique<AP_INIState_T>(AP_INIState), {}});
    std::vector<std::thread> workers;
    workers.reserve(runs.size());
    for (PortRun& run : runs)
        workers.emplace_back([&run] { RunPort(run); });
    for (std::thread& t : workers)
        t.join();
    for (const PortRun& run : runs)
        out << run.lines;
}

} // namespace app
