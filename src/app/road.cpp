#include "app/road.h"

#include "app/command_line.h"
#include "app/port_discovery.h"
#include "platform/paths.h"
#include "platform/stop.h"
#include "settings/flash_list.h"
#include "settings/mps_layout.h"
#include "settings/notifier.h"
#include "records/fixed_text.h"
#include "records/records.h"
#include "settings/settings_load.h"
#include "sim/sim_scenario.h"
#include "zavuv/ap_instance.h"
#include "zavuv/dev_info.h"
#include "zavuv/disk_enum.h"
#include "zavuv/log.h"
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

template <std::size_t N> std::string Field(const char (&field)[N]) {
    return std::string(settings::FieldText(field));
}

// Messages of the model code (settings load, discovery) go to the output while the road runs.
class NoticePrinter {
public:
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
    if (ReadINIFiles(platform::ProgramDir() / "MPTOOL.ini", files) != 1) {
        out << "Settings: the load failed; the program ends\n";
        return false;
    }
    int paraResult = 0;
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
    std::string line = StrPrintf("Port(%d): chip %d, %s, %s: ", j + 1, p.chipType, p.usbPath ? "USB path" : "SATA path",
                                 p.devicePath.c_str());
    if (!p.connected) {
        p.failure = "FAILED(Enable VendorCmd)";
    } else if (p.usbPath) {
        // A bridge-path drive takes vendor blocks as SCSI commands and answers no IDENTIFY.
        line += "connected, no IDENTIFY on a bridge path";
    } else if (ReadPortIdentity(static_cast<uint8_t>(j), p.identity) != 1) {
        p.failure = "FAILED(Identify)";
    } else {
        p.identified = true;
        rec.dwCapacityMB = static_cast<uint32_t>(p.identity.CapacityMB());
        line += StrPrintf(R"(model "%s", firmware "%s", serial "%s", %llu MB)", p.identity.model.c_str(),
                          p.identity.firmware.c_str(), p.identity.serial.c_str(),
                          static_cast<unsigned long long>(p.identity.CapacityMB()));
    }
    out << line << p.failure << "\n";
    return p;
}

void Discover(std::vector<DevInfoRecord>& devInfo, RoadResult& result, std::ostream& out) {
    std::memset(gPortDevInfo, 0, sizeof gPortDevInfo);
    ResetApInstances();
    const int connected = GetZQChipConnectedNum(devInfo);
    result.walkClean = LastUSBWalkClean();
    result.totalPorts = g_TotalPortCount;
    const auto disks = std::count_if(devInfo.begin(), devInfo.end(),
                                     [](const DevInfoRecord& d) { return d.Detail.DevicePath[0] != '\0'; });
    if (!result.walkClean) {
        out << "Port discovery: the USB hub walk did not come out clean\n";
        return;
    }
    out << StrPrintf("Port discovery: %d USB ports, %d disks, %d connected\n", g_TotalPortCount,
                     static_cast<int>(disks), connected);

    for (int j = 0; j < std::min(g_TotalPortCount, kPortDevInfoCount); ++j) {
        if (gPortDevInfo[j].nChipType != 0) {
            result.ports.push_back(ReportPort(j, out));
            continue;
        }
        if (gUSBPortDevInfo[j].nPortConnect == 0)
            continue;
        // A device on the port, but no drive of ours: a disk behind a bridge we do not know, or no disk.
        std::string id = Field(gUSBPortDevInfo[j].sDeviceInstanceId);
        StrLower(id.data());
        auto disk = std::find_if(devInfo.begin(), devInfo.end(),
                                 [&](const DevInfoRecord& d) { return d.bBound != 0 && Field(d.sParentId) == id; });
        if (disk != devInfo.end())
            out << StrPrintf("Port(%d): %s behind an unknown bridge, not used\n", j + 1, disk->Detail.DevicePath);
        else
            out << StrPrintf("Port(%d): a USB device that is no disk\n", j + 1);
    }
    for (const DevInfoRecord& d : devInfo) {
        if (d.Detail.DevicePath[0] != '\0' && d.bBound == 0) {
            result.unboundDisks.push_back(Field(d.Detail.DevicePath));
            out << StrPrintf("Disk %s: on no USB port, not used\n", d.Detail.DevicePath);
        }
    }
}

void PrintFiles(std::ostream& out) {
    const fs::path home = platform::ProgramDir();
    out << "Files: program folder " << home.string() << "\n";
    std::error_code ec;
    const fs::path layout = home / "MPS.txt";
    out << "       settings layout " << layout.string() << (fs::is_regular_file(layout, ec) ? "" : " (not written)")
        << "\n";
    if (DumpDBG.load(std::memory_order_relaxed) != 0) {
        out << "       debug log " << (fs::current_path(ec) / "DebugViewLog.txt").string() << "\n";
    }
}

} // namespace

RoadOptions RoadOptionsFromProcess(int argc, char** argv) {
    RoadOptions options;
    if (const char* sim = std::getenv("VORLANE_SIM"); sim != nullptr && *sim != '\0')
        options.scenario = sim;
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

    const auto identified =
        std::count_if(result.ports.begin(), result.ports.end(), [](const RoadPort& p) { return p.identified; });
    const bool anyFailed =
        std::any_of(result.ports.begin(), result.ports.end(), [](const RoadPort& p) { return !p.failure.empty(); });
    result.exitCode = result.walkClean && !anyFailed ? kRoadOk : kRoadPortFailed;
    out << StrPrintf("Result: %d of %d ports identified\n", static_cast<int>(identified),
                     static_cast<int>(result.ports.size()));
    PrintFiles(out);
    return result;
}

std::vector<RoadPort> RunRoadChain(std::ostream& out) {
    std::vector<RoadPort> ports;
    for (int j = 0; j < std::min(g_TotalPortCount, kPortDevInfoCount); ++j) {
        if (gPortDevInfo[j].nChipType == 0)
            continue;
        platform::PortThreadScope scope(j);
        ports.push_back(ReportPort(j, out));
    }
    return ports;
}

} // namespace app
