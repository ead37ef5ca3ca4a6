/*
 * Runs the download step: DownloadPorts takes the ports whose preformat passed with no failure,
 * fills in a one-part firmware and the die maps when the records lack them, and copies the global
 * settings once per port. It then swaps in download services whose table getter reads each port's
 * own table set, runs RunPort on one thread per port, restores the previous services and prints
 * the buffered lines in port order. RunPort downloads under the port's settings copy and, when the
 * port's device is a simulated drive, boots that drive from what was written.
 */
#include "app/road_download.h"

#include "flashtables/preformat.h"
#include "platform/paths.h"
#include "platform/stop.h"
#include "records/records.h"
#include "records/run_state.h"
#include "settings/die_maps.h"
#include "sim/sim_boot_check.h"
#include "zavuv/file_helpers.h"
#include "zavuv/loader_download.h"
#include "zavuv/port_table_sets.h"
#include "zavuv/str_printf.h"

#include <memory>
#include <ostream>
#include <thread>

namespace app {
namespace {

// One port's work; the line is held until every thread has joined, so the output is never
// interleaved. drive is null when the device path names no simulated drive.
struct PortRun {
    RoadPort* port = nullptr;
    std::unique_ptr<AP_INIState_T> settings;
    std::shared_ptr<sim::SimDrive> drive;
    std::string line;
};

void RunPort(PortRun& run) {
    RoadPort& p = *run.port;
    const auto port = static_cast<uint8_t>(p.port);
    RunINIStateScope runState(*run.settings);
    platform::PortThreadScope bound(p.port);
    std::vector<uint8_t> buffer(kDownloadBufferBytes, 0);
    // A port with no IDENTIFY serial gets a made-up one, e.g. port 0 becomes "VORLANE0001".
    const std::string serial = p.identity.serial.empty() ? StrPrintf("VORLANE%04d", p.port + 1) : p.identity.serial;
    p.downloadRan = true;
    // Only a return of exactly 1 counts as downloaded; on failure the first two buffer bytes are
    // reported as code and detail.
    p.downloaded = VP_PROC_DownloadProgram(port, buffer, serial, 0, "", "", "", 0) == 1;
    if (!p.downloaded) {
        p.failure = "FAILED(Download)";
        run.line = StrPrintf("Port(%d): Download failed, code %u, detail %u\n", p.port + 1, buffer[0], buffer[1]);
        return;
    }
    if (!run.drive) {
        run.line = StrPrintf("Port(%d): Download done (the boot is checked on simulated drives only)\n", p.port + 1);
        return;
    }
    // Tool mode 1 is the SORT mode (see FirmwareAsOnePart); with RDT sort mode 3 as well, the
    // drive boots from SPI, else from its loader blocks.
    const bool spi = run.settings->bToolMode == 1 && AP_RDT_Param.bRDTSortMode == 3;
    const sim::BootResult boot =
        sim::BootFromFlash(*run.drive, spi ? sim::BootSource::Spi : sim::BootSource::LoaderBlocks);
    p.booted = boot.booted;
    // A failed boot fails the port but leaves downloaded true.
    if (!boot.booted)
        p.failure = "FAILED(Boot)";
    const char* firmware = boot.mode == sim::ControllerMode::RdtSort ? "RDT/SORT firmware" : "system firmware";
    run.line = boot.booted
                   ? StrPrintf("Port(%d): Download done; the drive booted from it as %s\n", p.port + 1, firmware)
                   : StrPrintf("Port(%d): Download done; the drive did not boot from it: %s\n", p.port + 1,
                               boot.reason.c_str());
}

// Until the firmware bin check fills the code map and the bin list, the road takes the
// program folder's SYS/SYS.bin (MP tool mode) or SORT/SORT.bin (SORT tool mode) as one code
// part, and the demo's LDPC tables as the RDT firmware's.
void FirmwareAsOnePart(std::ostream& out) {
    // Anything the bin check already filled is left alone; this runs only when both the code count
    // and the bin count are zero.
    if (AP_FwSet.bCodeCount != 0 || AP_Bins.ucNum != 0)
        return;
    const bool sort = AP_INIState.bToolMode == 1;
    const std::filesystem::path sys =
        platform::ProgramDir() / (sort ? "SORT" : "SYS") / (sort ? "SORT.bin" : "SYS.bin");
    const uint64_t size = GetFileLength(sys);
    // Nothing is set up for an empty file or one whose length does not fit the 32-bit size fields.
    if (size == 0 || size > UINT32_MAX)
        return;
    std::snprintf(AP_Param.sSysBin, sizeof AP_Param.sSysBin, "%s", sys.string().c_str());
    if (sort) {
        AP_Bins.ucNum = 1;
        std::snprintf(AP_Bins.sBinPath[0], sizeof AP_Bins.sBinPath[0], "%s", sys.string().c_str());
        // Size in KB rounded up: 1025 bytes gives 2.
        AP_Bins.dwBinSizeKB[0] = static_cast<uint32_t>((size + 1023) / 1024);
        for (int page = 1; page <= 2; ++page) {
            char* field = page == 1 ? AP_INIState.GDPLDPCFile1 : AP_INIState.GDPLDPCFile2;
            // Only empty LDPC fields get the default paths, so configured tables are kept.
            if (field[0] == 0)
                std::snprintf(
                    field, sizeof AP_INIState.GDPLDPCFile1, "%s",
                    (platform::ProgramDir() / "DAT" / StrPrintf("ldpc_rate1_page%d.bin", page)).string().c_str());
        }
    }
    // The single code part goes in slot 1, at offset 0 of the file, with the file's full length.
    AP_FwSet.bCodeCount = 1;
    AP_FwSet.dwCodeFileOffset[1] = 0;
    AP_FwSet.dwOffset[1] = 0;
    AP_FwSet.dwLenth[1] = static_cast<uint32_t>(size);
    out << StrPrintf("Download: %s firmware %s, one code part of %llu bytes\n", sort ? "SORT" : "system",
                     sys.string().c_str(), static_cast<unsigned long long>(size));
}

// The die maps come from the settings pages' derivation; a headless road whose records hold
// none (every remap entry 0, as after a bare settings load) derives them here from the
// positions in use, the LUN map and the LUN sets of the settings.
void DeriveDieMapsWhenMissing(std::ostream& out) {
    // Any nonzero remap entry means the maps were already derived, and they are kept.
    const AP_INIState_T& s = AP_INIState;
    bool any = false;
    for (const auto& row : s.bBank_Ch_Remap)
        for (uint8_t d : row)
            any = any || d != 0;
    if (any)
        return;
    LunBoxes boxes{};
    // Channel ch's LunMapSet holds one bit per LUN, at bit ce * kLunsPerBank + lun; a set bit
    // marks that LUN as in use.
    for (int ch = 0; ch < kMapChannels; ++ch)
        for (int ce = 0; ce < kMapBanks; ++ce)
            for (int lun = 0; lun < kLunsPerBank; ++lun)
                boxes[static_cast<std::size_t>(ch)][static_cast<std::size_t>(ce)][static_cast<std::size_t>(lun)] =
                    ((s.LunMapSet[ch] >> (ce * kLunsPerBank + lun)) & 1u) != 0;
    const DieMapBuild build = BuildDieMaps(DieMapInputFromRecords(boxes));
    // On a failed build the maps stay empty and the download goes on without them.
    if (!build.maps) {
        out << "Download: die maps: " << build.error << "\n";
        return;
    }
    CommitDieMaps(*build.maps);
    out << "Download: die maps derived from the settings\n";
}

} // namespace

void DownloadPorts(std::vector<RoadPort>& ports, std::ostream& out) {
    std::vector<PortRun> runs;
    for (RoadPort& p : ports)
        if (p.preformatPassed && p.failure.empty())
            runs.push_back({&p, nullptr, sim::FindSimDrive(p.devicePath), {}});
    if (runs.empty())
        return;
    // Both run before the settings are copied below, so every port's copy holds the firmware part
    // and the die maps.
    FirmwareAsOnePart(out);
    DeriveDieMapsWhenMissing(out);
    for (PortRun& run : runs)
        run.settings = std::make_unique<AP_INIState_T>(AP_INIState);
    DownloadServices services;
    services.getTables = [](uint8_t port, std::span<uint8_t> pageBuffer, std::span<uint8_t> output) {
        return VP_GetTables(port, pageBuffer, output, PortTableSet(port));
    };
    const DownloadServices previous = SetDownloadServices(services);
    std::vector<std::thread> workers;
    workers.reserve(runs.size());
    // runs is not resized after this point, so the references the threads capture stay valid until
    // they are joined.
    for (PortRun& run : runs)
        workers.emplace_back([&run] { RunPort(run); });
    for (std::thread& t : workers)
        t.join();
    // The previous services come back only after every worker has joined.
    SetDownloadServices(previous);
    for (const PortRun& run : runs)
        out << run.line;
}

} // namespace app
