/*
 * RunRoad runs the program's model code headless. It installs an optional simulated fixture,
 * allocates the port buffers, loads the settings and discovers the ports. It then runs the device
 * steps (GDP load, test items, preformat, download, system firmware) and prints a summary, with
 * the exit code in RoadResult. While it runs, NoticePrinter sends notices from the model code to
 * the output stream. RunRoadChain runs the same device steps on the ports gPortDevInfo already
 * holds. The steps share state through globals such as gPortDevInfo, AP_Instance and AP_INIState,
 * so discovery must fill these first.
 */
#include "app/road.h"
#include "app/road_download.h"
#include "app/road_preformat.h"
#include "app/road_sysfw.h"

#include "app/command_line.h"
#include "app/port_discovery.h"
#include "app/road_procs.h"
#include "platform/disk_source.h"
#include "platform/paths.h"
#include "platform/stop.h"
#include "records/fixed_text.h"
#include "records/records.h"
#include "settings/flash_list.h"
#include "settings/mps_layout.h"
#include "settings/notifier.h"
#include "settings/settings_load.h"
#include "sim/sim_scenario.h"
#include "zavuv/ap_instance.h"
#include "zavuv/controller_ops.h"
#include "zavuv/dev_info.h"
#include "zavuv/disk_enum.h"
#include "zavuv/firmware_files.h"
#include "zavuv/firmware_load.h"
#include "zavuv/log.h"
#include "zavuv/mode_control.h"
#include "zavuv/port_buffers.h"
#include "zavuv/str_printf.h"
#include "zavuv/usb_topology_record.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <system_error>

namespace app {

namespace {

namespace fs = std::filesystem;

// Copies a fixed-size text field of the records into a std::string through settings::FieldText.
template <std::size_t N> std::string Field(const char (&field)[N]) {
    return std::string(settings::FieldText(field));
}

// Messages of the model code (settings load, discovery) go to the output while the road runs.
class NoticePrinter {
public:
    // Installs a sink that prints each notice as "caption: text" with trailing line breaks
    // removed; e.g. an empty caption with "Load failed\r\n" prints "Message: Load failed". The
    // previous sink is kept and put back by the destructor. out is captured by reference, so the
    // stream must outlive the printer.
    explicit NoticePrinter(std::ostream& out)
        : previous_(settings::SetNotifySink([&out](const settings::Notice& n) {
              std::string text = n.text;
              while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                  text.pop_back();
              out << (n.caption.empty() ? "Message" : n.caption) << ": " << text << "\n";
          })) {}
    ~NoticePrinter() { settings::SetNotifySink(previous_); }
    NoticePrinter(const NoticePrinter&) = delete;
    NoticePrinter& operator=(const NoticePrinter&) = delete;

private:
    settings::NotifySink previous_;
};

// The port buffer pool for the road's lifetime.
class PortBuffers {
public:
    // allocated_ records success, so the destructor frees only a pool this object allocated.
    bool Allocate(std::string& message) { return allocated_ = AllocPortBuffers(&message); }
    ~PortBuffers() {
        if (allocated_)
            FreePortBuffers();
    }

private:
    bool allocated_ = false;
};

bool LoadSettings(std::ostream& out) {
    SettingsLoadFiles files;
    // Any result of ReadINIFiles other than 1 ends the road.
    if (ReadINIFiles(platform::ProgramDir() / "MPTOOL.ini", files) != 1) {
        out << "Settings: the load failed; the program ends\n";
        return false;
    }
    int paraResult = 0;
    // The flash part is applied from files.paraIni whether or not that file was found; a missing
    // file is then only reported through the notice sink.
    ApplyFlashPart(files.paraIni, paraResult);
    if (!files.paraIniFound) {
        settings::NotifyError(StrPrintf("Please make sure the file %s exist!,Tool load Para_NULL.ini\n",
                                        Field(AP_INIState.ExtParaFile).c_str()));
    }
    // A missing MP-tool INI has no CRC (the settings took their defaults).
    const std::string crc = files.mpToolIniFound ? StrPrintf("CRC32: %X", files.mpToolIniCrc) : "not found";
    out << StrPrintf("Settings: %s (%s), flash list %s (%s, %d parts), part %s (%s), parameter INI %s\n",
                     files.mpToolIni.filename().string().c_str(), crc.c_str(),
                     files.flashList.filename().string().c_str(), gFlashIniVer.c_str(), nFlashCount,
                     Field(AP_INIState.FlashUniName).c_str(), Field(AP_FlashSet.FlashFullName).c_str(),
                     files.paraIni.filename().string().c_str());
    return true;
}

// Identity of one port that took a disk behind a known bridge.
RoadPort ReportPort(int j, std::ostream& out) {
    PortDevInfo& rec = gPortDevInfo[j];
    RoadPort p;
    p.port = j;
    p.devicePath = Field(rec.sDevicePath);
    p.chipType = rec.nChipType;
    p.usbPath = AP_Instance[j].bUSBPath != 0;
    p.connected = rec.nPortChipConnect != 0;
    // Ports are printed counting from 1: index 0 is "Port(1)".
    std::string line = StrPrintf("Port(%d): chip %d, %s, %s: ", j + 1, p.chipType, p.usbPath ? "USB path" : "SATA path",
                                 p.devicePath.c_str());
    // A port that is not connected fails first. A USB-path drive counts as connected but is never
    // identified. Only a SATA-path drive is asked for IDENTIFY.
    if (!p.connected) {
        p.failure = "FAILED(Enable VendorCmd)";
    } else if (p.usbPath) {
        // A bridge-path drive takes vendor blocks as SCSI commands and answers no IDENTIFY.
        line += "connected, no IDENTIFY on a bridge path";
    } else if (ReadPortIdentity(static_cast<uint8_t>(j), p.identity) != 1) {
        p.failure = "FAILED(Identify)";
    } else {
        p.identified = true;
        // rec refers into gPortDevInfo, so the identified capacity is stored there for later
        // steps.
        rec.dwCapacityMB = static_cast<uint32_t>(p.identity.CapacityMB());
        line += StrPrintf(R"(model "%s", firmware "%s", serial "%s", %llu MB)", p.identity.model.c_str(),
                          p.identity.firmware.c_str(), p.identity.serial.c_str(),
                          static_cast<unsigned long long>(p.identity.CapacityMB()));
    }
    // The failure text follows the line, so a failing port's line ends with e.g.
    // "FAILED(Identify)".
    out << line << p.failure << "\n";
    return p;
}

// Why a disk hangs on no port of the walk: a USB 1.1 device at or above it (the walk takes
// such a port as not connected), else it is on no USB port at all.
std::string WhyUnbound(const DevInfoRecord& d, const std::vector<platform::DiskDrive>& drives) {
    // The first drive with the same parent and a named USB 1.1 device decides the reason: if that
    // device is the parent itself, the disk sits on it; otherwise a hub lies above it. An empty
    // parent id matches no drive.
    const std::string parent = Field(d.sParentId);
    for (const platform::DiskDrive& drive : drives) {
        if (parent.empty() || drive.parentId != parent || drive.usb11Device.empty())
            continue;
        return drive.usb11Device == parent ? "on a USB 1.1 device" : "behind a USB 1.1 hub";
    }
    return "on no USB port";
}

void Discover(std::vector<DevInfoRecord>& devInfo, RoadResult& result, std::ostream& out) {
    // Port records and instances are cleared before the walk, so nothing from an earlier discovery
    // is carried into this one.
    std::memset(gPortDevInfo, 0, sizeof gPortDevInfo);
    ResetApInstances();
    const int connected = GetZQChipConnectedNum(devInfo);
    result.walkClean = LastUSBWalkClean();
    result.totalPorts = g_TotalPortCount;
    const auto disks = std::count_if(devInfo.begin(), devInfo.end(),
                                     [](const DevInfoRecord& d) { return d.Detail.DevicePath[0] != '\0'; });
    // After an unclean walk no ports are listed; RunRoad then skips the device steps, and the exit
    // code becomes kRoadPortFailed.
    if (!result.walkClean) {
        out << "Port discovery: the USB hub walk did not come out clean\n";
        return;
    }
    out << StrPrintf("Port discovery: %d USB ports, %d disks, %d connected\n", g_TotalPortCount,
                     static_cast<int>(disks), connected);

    std::vector<platform::HostDisk> hostDisks;
    platform::CurrentDiskSource().ListHostDisks(hostDisks);
    // The loop is bounded by both the walk's port count and the array size, so a larger count
    // never indexes past gPortDevInfo.
    for (int j = 0; j < std::min(g_TotalPortCount, kPortDevInfoCount); ++j) {
        if (gPortDevInfo[j].nChipType != 0) {
            result.ports.push_back(ReportPort(j, out));
            continue;
        }
        if (gUSBPortDevInfo[j].nPortConnect == 0)
            continue;
        // A device on the port, but no drive of ours: a disk behind a bridge we do not know,
        // the host's own disk, or no disk.
        std::string id = Field(gUSBPortDevInfo[j].sDeviceInstanceId);
        // The port's instance id is lowercased before it is compared with the disks' parent ids.
        StrLower(id.data());
        auto disk = std::find_if(devInfo.begin(), devInfo.end(),
                                 [&](const DevInfoRecord& d) { return d.bBound != 0 && Field(d.sParentId) == id; });
        auto host = std::find_if(hostDisks.begin(), hostDisks.end(),
                                 [&](const platform::HostDisk& h) { return !id.empty() && h.parentId == id; });
        // A bound disk on the port is reported first, before a host disk with the same parent.
        if (disk != devInfo.end())
            out << StrPrintf("Port(%d): %s behind an unknown bridge, not used\n", j + 1, disk->Detail.DevicePath);
        else if (host != hostDisks.end())
            out << StrPrintf("Port(%d): a system disk (%s), not used\n", j + 1, host->systemVolume.c_str());
        else
            out << StrPrintf("Port(%d): a USB device that is no disk\n", j + 1);
    }
    std::vector<platform::DiskDrive> drives;
    platform::CurrentDiskSource().ListDiskDrives(drives);
    for (const DevInfoRecord& d : devInfo) {
        // A disk with a device path that no port took (bBound 0) is listed as unbound, with
        // WhyUnbound's reason.
        if (d.Detail.DevicePath[0] != '\0' && d.bBound == 0) {
            result.unboundDisks.push_back(Field(d.Detail.DevicePath));
            out << StrPrintf("Disk %s: %s, not used\n", d.Detail.DevicePath, WhyUnbound(d, drives).c_str());
        }
    }
}

// The firmware a port's drive runs, as the mode queries tell it.
std::string ModeText(uint8_t port) {
    // The loader query comes first, and an IDENTIFY failure there ends the queries. Behind a
    // bridge path only loader or not is told.
    const int loader = VP_IsLoaderMode(port);
    if (loader == kModeIdentifyFailed)
        return "unknown (IDENTIFY failed)";
    if (loader == kModeYes)
        return "loader";
    if (AP_Instance[port].bUSBPath)
        return "not the loader (no further mode is told behind a bridge path)";
    if (VP_IsGDPMode(port) == kModeYes)
        return "GDP";
    if (VP_IsRDTMode(port) == kModeYes)
        return "RDT/SORT";
    return VP_IsSystemMode(port) == kModeYes ? "system firmware" : "unknown";
}

// Enables vendor commands and loads GDP into one port's drive, as a port worker would: on
// its own copy of the run settings, bound to the port's stop flag.
void LoadGdpIntoPort(RoadPort& p, std::ostream& out) {
    const auto port = static_cast<uint8_t>(p.port);
    AP_INIState_T settings = AP_INIState;
    RunINIStateScope runState(settings);
    platform::PortThreadScope bound(p.port);
    p.modeBefore = ModeText(port);
    std::vector<uint8_t> init(kGdpInitBlockSize, 0);
    // VP_LoadGDP is tried only after vendor commands are enabled, and only the first failure is
    // recorded.
    if (!EnableVendorCmd(port, true)) {
        p.failure = "FAILED(Enable VendorCmd)";
    } else if (VP_LoadGDP(port, init, nullptr, 0) != 1) {
        p.failure = "FAILED(Load GDP)";
    } else {
        p.gdpLoaded = true;
    }
    // The mode is read after the load in both outcomes, so the line shows the drive's state even
    // when the load failed.
    p.modeAfter = ModeText(port);
    out << StrPrintf("Port(%d): GDP load: mode before %s, after %s%s%s\n", p.port + 1, p.modeBefore.c_str(),
                     p.modeAfter.c_str(), p.failure.empty() ? "" : ": ", p.failure.c_str());
}

// Puts GDP.bin and its tables in memory and loads it into every connected port that has not
// failed. Without GDP.bin in the program folder the step is left out, and said so.
void LoadGdpIntoPorts(RoadResult& result, std::ostream& out) {
    std::string missing;
    // Missing LDPC or command tables are only reported. Only a GDP.bin that is not loaded or not
    // tagged stops the step.
    if (CheckLDPCBin(&missing) != 1)
        out << "GDP: LDPC table missing: " << missing << "\n";
    if (CheckCmdOpBin(&missing) != 1)
        out << "GDP: command table missing: " << missing << "\n";
    const GdpBinCheck gdp = CheckGDPBin();
    if (!gdp.loaded || !gdp.tagged) {
        out << "GDP: " << gdp.path << (gdp.found ? " is no loadable GDP program" : " not found")
            << "; GDP is not loaded into the drives\n";
        return;
    }
    // Set before any port is loaded: it means GDP.bin was usable, even if no port then takes it.
    result.gdpStepRan = true;
    out << StrPrintf("GDP: %s, version %s\n", gdp.path.c_str(), gdp.version.c_str());
    for (RoadPort& p : result.ports)
        if (p.connected && p.failure.empty())
            LoadGdpIntoPort(p, out);
}

// The device steps after discovery, in a port worker's order. The window and the headless
// road run this one chain.
void RunDeviceSteps(RoadResult& result, std::ostream& out) {
    LoadGdpIntoPorts(result, out);
    for (RoadPort& p : result.ports) {
        // Test items run only where GDP loaded, and testItemsRan is set whatever their outcome.
        if (p.gdpLoaded) {
            RunTestItemsOnPort(p, out);
            p.testItemsRan = true;
        }
    }
    // As in a port worker, the items after a failed one do not run.
    if (result.gdpStepRan) {
        // These later steps take the whole port list, and they run only when GDP.bin was usable.
        PreformatPorts(result.ports, out);
        DownloadPorts(result.ports, out);
        SystemFirmwarePorts(result.ports, out);
    }
}

void PrintFiles(std::ostream& out) {
    const fs::path home = platform::ProgramDir();
    out << "Files: program folder " << home.string() << "\n";
    std::error_code ec;
    const fs::path layout = home / "MPS.txt";
    out << "       settings layout " << layout.string() << (fs::is_regular_file(layout, ec) ? "" : " (not written)")
        << "\n";
    // The debug log line appears only when DumpDBG is nonzero, and its path is taken from the
    // current working folder.
    if (DumpDBG.load(std::memory_order_relaxed) != 0) {
        out << "       debug log " << (fs::current_path(ec) / "DebugViewLog.txt").string() << "\n";
    }
}

} // namespace

RoadOptions RoadOptionsFromProcess(int argc, char** argv) {
    RoadOptions options;
    // An unset or empty VORLANE_SIM leaves the scenario empty, so the host's own devices are used.
    if (const char* sim = std::getenv("VORLANE_SIM"); sim != nullptr && *sim != '\0')
        options.scenario = sim;
    // The arguments after the program name are kept in order for ParseCommandLine.
    for (int i = 1; i < argc; ++i)
        options.args.emplace_back(argv[i]);
    return options;
}

RoadResult RunRoad(const RoadOptions& options, std::ostream& out) {
    RoadResult result;
    NoticePrinter notices(out);
    out << "Vorlane: program folder " << platform::ProgramDir().string() << "\n";
    LogPrint("Vorlane start\n");
    result.autoExecuteQuit = ParseCommandLine(options.args).autoExecuteQuit;
    if (result.autoExecuteQuit)
        out << "Command line: AutoExecuteQuit (the program ends after the run)\n";

    // scenario owns the loaded fixture, and installed keeps it installed until return. Because
    // installed is declared after scenario, it is destroyed first.
    std::unique_ptr<sim::SimScenario> scenario;
    std::optional<sim::ScopedSimFixture> installed;
    if (!options.scenario.empty()) {
        std::string error;
        scenario = sim::LoadScenarioFile(options.scenario, error);
        if (!scenario) {
            out << "Simulated fixture: " << error << "\n";
            result.exitCode = kRoadStartFailed;
            return result;
        }
        installed.emplace(scenario->Fixture());
        out << StrPrintf("Simulated fixture: %s (%d drives)\n", options.scenario.string().c_str(),
                         static_cast<int>(scenario->DriveNames().size()));
    } else {
        out << "Devices: the host's own (VORLANE_SIM names no scenario)\n";
    }

    // The port buffers stay allocated until return. A failed allocation ends the road with
    // kRoadStartFailed before any settings are read.
    PortBuffers buffers;
    if (std::string message; !buffers.Allocate(message)) {
        out << "Port buffers: " << message << "\n";
        result.exitCode = kRoadStartFailed;
        return result;
    }
    if (!LoadSettings(out)) {
        result.exitCode = kRoadStartFailed;
        return result;
    }
    WriteMPSLayout();

    std::vector<DevInfoRecord> devInfo(kDevInfoCount);
    Discover(devInfo, result, out);
    if (gBridgeModeFlag.load(std::memory_order_relaxed) != 0)
        out << "SataBusMode: 1 (a bridge of type 1 or 14 is connected)\n";

    if (result.walkClean)
        RunDeviceSteps(result, out);

    const auto identified =
        std::count_if(result.ports.begin(), result.ports.end(), [](const RoadPort& p) { return p.identified; });
    const bool anyFailed = std::any_of(result.ports.begin(), result.ports.end(), [](const RoadPort& p) {
        return !p.failure.empty() || !p.testItemFailure.empty();
    });
    // The result is kRoadOk only when the walk was clean and no port has a failure or a test-item
    // failure; e.g. a clean walk with no ports at all gives kRoadOk.
    result.exitCode = result.walkClean && !anyFailed ? kRoadOk : kRoadPortFailed;
    out << StrPrintf("Result: %d of %d ports identified\n", static_cast<int>(identified),
                     static_cast<int>(result.ports.size()));
    // The GDP, preformat and boot counts are printed only when the GDP step ran. The test-item
    // line below counts only tested drives, not all ports.
    if (result.gdpStepRan) {
        const auto loaded =
            std::count_if(result.ports.begin(), result.ports.end(), [](const RoadPort& p) { return p.gdpLoaded; });
        out << StrPrintf("Result: GDP loaded into %d of %d ports\n", static_cast<int>(loaded),
                         static_cast<int>(result.ports.size()));
        const auto preformatted = std::count_if(result.ports.begin(), result.ports.end(),
                                                [](const RoadPort& p) { return p.preformatPassed; });
        out << StrPrintf("Result: preformat passed on %d of %d ports\n", static_cast<int>(preformatted),
                         static_cast<int>(result.ports.size()));
        const auto booted =
            std::count_if(result.ports.begin(), result.ports.end(), [](const RoadPort& p) { return p.booted; });
        out << StrPrintf("Result: %d of %d ports booted from their download\n", static_cast<int>(booted),
                         static_cast<int>(result.ports.size()));
    }
    const auto tested =
        std::count_if(result.ports.begin(), result.ports.end(), [](const RoadPort& p) { return p.testItemsRan; });
    if (tested > 0) {
        const auto passed = std::count_if(result.ports.begin(), result.ports.end(), [](const RoadPort& p) {
            return p.testItemsRan && p.testItemFailure.empty();
        });
        out << StrPrintf("Result: the first four test items passed on %d of %d tested drives\n",
                         static_cast<int>(passed), static_cast<int>(tested));
    }
    PrintFiles(out);
    return result;
}

// Does no discovery of its own: the ports are those gPortDevInfo holds with a chip type, and each
// is reported inside its own PortThreadScope.
std::vector<RoadPort> RunRoadChain(std::ostream& out) {
    RoadResult result;
    for (int j = 0; j < std::min(g_TotalPortCount, kPortDevInfoCount); ++j) {
        if (gPortDevInfo[j].nChipType == 0)
            continue;
        platform::PortThreadScope scope(j);
        result.ports.push_back(ReportPort(j, out));
    }
    RunDeviceSteps(result, out);
    // Only the ports are returned; gdpStepRan and the other result fields are dropped.
    return result.ports;
}

} // namespace app
