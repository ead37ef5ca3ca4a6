#include "app/port_removals.h"

#include "app/discovery_pass.h"
#include "app/port_discovery.h"
#include "records/ap_inistate.h"
#include "zavuv/ap_instance.h"
#include "zavuv/log.h"
#include "zavuv/usb_topology_record.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string>

namespace app {

namespace {

std::array<bool, kPortDevInfoCount> g_removed{};

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool ValidPort(int port) {
    return port >= 0 && port < kPortDevInfoCount;
}

// Actions whose work changes what a drive runs (a jump, firmware or a program loaded into it, a
// restart) or holds it busy with commands. The others (a settings dialog, a settings reload, the
// remote-control record, the GDP image's files, the yield reset) send a drive nothing.
bool WorksOnDrives(platform::Action a) {
    using platform::Action;
    switch (a) {
    case Action::MpRun:         // its workers are asked one by one
    case Action::DiscoveryPass: // it changes no drive's mode
    case Action::RemoteRecord:
    case Action::GdpImage:
    case Action::Options:
    case Action::IniSetting:
    case Action::LoadIni:
    case Action::SaveIni:
    case Action::ResetYield:
    case Action::LoadFlashIni:
    case Action::LoadParaIni:
        return false;
    default:
        return true;
    }
}

} // namespace

int PortOfUsbDevice(std::string_view name) {
    const std::string wanted = Lower(name);
    if (wanted.empty())
        return -1;
    for (int p = 0; p < kPortDevInfoCount; ++p) {
        const PortDevInfo& rec = gPortDevInfo[p];
        if (Lower(std::string_view(rec.sDeviceInstanceId,
                                   strnlen(rec.sDeviceInstanceId, sizeof rec.sDeviceInstanceId))) == wanted)
            return p;
    }
    return -1;
}

bool OwnRemoval(int port, bool workerRunning, const std::vector<platform::Holder>& holders) {
    if (workerRunning)
        return true;
    return std::any_of(holders.begin(), holders.end(), [port](const platform::Holder& h) {
        return WorksOnDrives(h.action) &&
               (h.station || std::find(h.ports.begin(), h.ports.end(), port) != h.ports.end());
    });
}

void RememberRemoval(int port) {
    if (ValidPort(port))
        g_removed[static_cast<std::size_t>(port)] = true;
}

bool RemovalRemembered(int port) {
    return ValidPort(port) && g_removed[static_cast<std::size_t>(port)];
}

void ForgetRemovals() {
    g_removed.fill(false);
}

bool EmptyIfRemoved(int port) {
    if (!RemovalRemembered(port))
        return false;
    g_removed[static_cast<std::size_t>(port)] = false;
    LogPrint("######### - Port %d: its drive was removed, the port starts afresh\n", port + 1);
    const LeftDrive left = DriveLeaving(port);
    ClearPortRecord(port);
    ClearDeviceBoxesOf(left, AP_INIState.DevicePortNum);
    return true;
}

std::vector<int> EmptyRemovedPorts() {
    std::vector<int> emptied;
    for (int p = 0; p < kPortDevInfoCount; ++p)
        if (EmptyIfRemoved(p))
            emptied.push_back(p);
    return emptied;
}

void ForgetRefusedDrive(int port) {
    if (!ValidPort(port))
        return;
    const LeftDrive left = DriveLeaving(port);
    ForgetPortDrive(port);
    std::memset(AP_Instance[port].sOldSN, 0, sizeof AP_Instance[port].sOldSN);
    ClearDeviceBoxesOf(left, AP_INIState.DevicePortNum);
}

} // namespace app
