#pragma once
// The production road as far as it stands, run once from start to end: the simulated
// fixture named by VORLANE_SIM in place of the host's devices (or the host itself), the
// port buffers, the settings load and MPS.txt, one port-discovery pass, and the identity
// of every connected port, reported line by line on an output stream.
#include "app/port_identity.h"

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace app {

struct RoadOptions {
    // A scenario file whose fixture the program sees instead of the host; empty: the host.
    std::filesystem::path scenario;
    std::vector<std::string> args; // command-line arguments, without the program name
};

// VORLANE_SIM and the arguments that main received.
RoadOptions RoadOptionsFromProcess(int argc, char** argv);

// Exit codes of the program.
constexpr int kRoadOk = 0;          // no port that took a drive behind a known bridge failed
constexpr int kRoadPortFailed = 1;  // a port failed, or the hub walk never came out clean
constexpr int kRoadStartFailed = 2; // the scenario, the port buffers or the settings did not load

struct RoadPort {
    int port = 0; // 0-based; printed from 1 as "Port(%d)"
    std::string devicePath;
    int chipType = 0;
    bool usbPath = false;    // vendor blocks go as SCSI commands (bridge path); else through the SATA tunnel
    bool connected = false;  // vendor command set enabled
    bool identified = false; // IDENTIFY read (SATA-path ports only; a bridge-path drive has none)
    PortIdentity identity;
    std::string failure; // the failed operation; empty when the port did not fail
    // The GDP load step: the firmware the drive ran before and after it (empty: not run).
    std::string modeBefore;
    std::string modeAfter;
    bool gdpLoaded = false;
    // The test-item step after the GDP load: it ran, and the failure text of the item the
    // drive failed (empty: it passed them all). A failed item grades the drive; it is no
    // failure of the port itself.
    bool testItemsRan = false;
    std::string testItemFailure;
    // The preformat step: whether it ran, the loader blocks chosen, the entries of the defect
    // list the scan returned, and the preformat's result (code 0 when none applies).
    bool preformatRan = false;
    bool preformatPassed = false;
    uint16_t loaderBlocks[2] = {0, 0};
    uint32_t badBlockEntries = 0;
    uint8_t preformatCode = 0;
    // The download step: whether it ran and passed, and whether the drive then booted from
    // what was written (checked on simulated drives).
    bool downloadRan = false;
    bool downloaded = false;
    bool booted = false;
};

struct RoadResult {
    int exitCode = kRoadOk;
    bool autoExecuteQuit = false;
    bool walkClean = false;
    int totalPorts = 0; // ports of the hub walk
    // Ports that took a disk behind a known bridge, in port order.
    std::vector<RoadPort> ports;
    // Disks that hang on no port of the walk (host SATA ports), by device path.
    std::vector<std::string> unboundDisks;
    // GDP.bin was found and loaded into memory, so the load step ran on the connected ports.
    bool gdpStepRan = false;
};

RoadResult RunRoad(const RoadOptions& options, std::ostream& out);

// The road's device chain alone, on the ports that the last discovery bound (the window
// loads the settings and discovers the ports itself): one line per port on out, each port
// on the calling thread bound to that port's stop flag.
std::vector<RoadPort> RunRoadChain(std::ostream& out);

} // namespace app
