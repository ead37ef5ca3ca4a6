/*
 * Runs the preformat step: PreformatPorts takes each port that loaded GDP with no port failure and
 * no failed test item, gives it a copy of the global settings, and runs RunPort on one thread per
 * port. RunPort gets the loader blocks, preformats into the port's own table set and counts the
 * bad-block entries the scan left in the list buffer. Lines are printed in port order after all
 * threads join.
 */
#include "app/road_preformat.h"

#include "flashtables/bad_list.h"
#include "flashtables/preformat.h"
#include "platform/stop.h"
#include "records/records.h"
#include "records/run_state.h"
#include "tableformat/doz_table_set.h"
#include "zavuv/ap_instance.h"
#include "zavuv/loader_block.h"
#include "zavuv/port_table_sets.h"
#include "zavuv/str_printf.h"

#include <memory>
#include <ostream>
#include <thread>

namespace app {
namespace {

struct PortRun {
    RoadPort* port = nullptr;
    std::unique_ptr<AP_INIState_T> settings;
    std::string line;
};

void RunPort(PortRun& run) {
    RoadPort& p = *run.port;
    const auto port = static_cast<uint8_t>(p.port);
    RunINIStateScope runState(*run.settings);
    platform::PortThreadScope bound(p.port);
    std::vector<uint8_t> work(kLoaderWorkBufferSize, 0);
    std::vector<uint8_t> list(kTableBufSize, 0);
    // The port's own table set: the download writes its pages from it.
    DozTableSet& tables = PortTableSet(port);
    p.preformatRan = true;
    // A failed Get Loader Block skips the preformat, leaving preformatPassed false, so the
    // download step passes this port over.
    if (VP_PROC_GetLoaderBlock(port, work) != 1) {
        p.failure = "FAILED(Get Loader Block)";
        run.line = StrPrintf("Port(%d): Get Loader Block failed\n", p.port + 1);
        return;
    }
    // These are read after Get Loader Block returns, because that call records the chosen blocks
    // in the port's AP_Instance entry.
    p.loaderBlocks[0] = AP_Instance[port].wLoaderBlock[0];
    p.loaderBlocks[1] = AP_Instance[port].wLoaderBlock[1];
    uint8_t code = 0;
    p.preformatPassed =
        VP_PROC_Preformat(port, list, tables, false, run.settings->enLaterToEarly != 0, false, 0, &code);
    p.preformatCode = code;
    if (p.preformatPassed) {
        // The list buffer is viewed as whole BadBlockRec records; any trailing partial record is
        // left out of the count.
        std::span<BadBlockRec> entries(reinterpret_cast<BadBlockRec*>(list.data()), list.size() / sizeof(BadBlockRec));
        p.badBlockEntries = static_cast<uint32_t>(BadListCount(entries));
    } else {
        p.failure = "FAILED(Preformat)";
    }
    run.line = StrPrintf("Port(%d): loader blocks %u and %u; Preformat %s: %u bad-block entries, result code %u\n",
                         p.port + 1, p.loaderBlocks[0], p.loaderBlocks[1], p.preformatPassed ? "passed" : "failed",
                         p.badBlockEntries, p.preformatCode);
}

} // namespace

void PreformatPorts(std::vector<RoadPort>& ports, std::ostream& out) {
    std::vector<PortRun> runs;
    for (RoadPort& p : ports)
        if (p.gdpLoaded && p.failure.empty() && p.testItemFailure.empty())
            runs.push_back({&p, std::make_unique<AP_INIState_T>(AP_INIState), {}});
    std::vector<std::thread> workers;
    workers.reserve(runs.size());
    for (PortRun& run : runs)
        workers.emplace_back([&run] { RunPort(run); });
    for (std::thread& t : workers)
        t.join();
    for (const PortRun& run : runs)
        out << run.line;
}

} // namespace app
