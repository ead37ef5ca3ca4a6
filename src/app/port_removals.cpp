#include "app/port_removals.h"

#include "app/discovery_pass.h"
#include "app/owed_values.h"
#include "app/port_discovery.h"
#include "platform/mode_change_windows.h"
#include "platform/usb_topology_source.h"
#include "records/ap_inistate.h"
#include "records/fixed_text.h"
#include "zavuv/ap_instance.h"
#include "zavuv/log.h"
#include "zavuv/usb_topology_record.h"

#include <array>
#include <cctype>
#include <cstring>
#include <string>
#include <utility>

namespace app {

namespace {

struct Removal {
    bool removed = false;
    std::optional<LeftDrive> planned; // what the run pulled away from was to give the drive
};
std::array<Removal, kPortDevInfoCount> g_removed{};

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool ValidPort(int port) {
    return port >= 0 && port < kPortDevInfoCount;
}

std::string InstanceIdOf(int port) {
    const PortDevInfo& rec = gPortDevInfo[port];
    return Lower(std::string_view(rec.sDeviceInstanceId, strnlen(rec.sDeviceInstanceId, sizeof rec.sDeviceInstanceId)));
}

} // namespace

int PortOfUsbDevice(std::string_view name) {
    const std::string wanted = Lower(name);
    if (wanted.empty())
        return -1;
    for (int p = 0; p < kPortDevInfoCount; ++p)
        if (InstanceIdOf(p) == wanted)
            return p;
    // The device came back at the other speed of its socket (or the record names that speed).
    platform::UsbTopologySource& usb = platform::CurrentUsbTopology();
    const std::string socket = usb.SocketOf(wanted);
    for (int p = 0; p < kPortDevInfoCount; ++p)
        if (const std::string id = InstanceIdOf(p); !id.empty() && usb.SocketOf(id) == socket)
            return p;
    return -1;
}

void RememberRemoval(int port, const std::optional<LeftDrive>& planned) {
    if (!ValidPort(port))
        return;
    Removal& r = g_removed[static_cast<std::size_t>(port)];
    r.removed = true;
    if (planned)
        r.planned = planned;
}

bool RemovalRemembered(int port) {
    return ValidPort(port) && g_removed[static_cast<std::size_t>(port)].removed;
}

void ForgetRemovals() {
    g_removed.fill(Removal{});
    platform::ForgetModeChangeWindows();
}

bool EmptyIfRemoved(int port) {
    if (!RemovalRemembered(port))
        return false;
    const Removal r = std::exchange(g_removed[static_cast<std::size_t>(port)], Removal{});
    LogPrint("######### - Port %d: its drive was removed, the port starts afresh\n", port + 1);
    const LeftDrive sent = DriveLeaving(port);
    // A run the drive was pulled from failed, and its panel says so until the next run; a result
    // the drive took with it earlier would show on the drive put in its place as that drive's.
    if (r.planned)
        EmptyPortKeepingResult(port);
    else
        ClearPortRecord(port);
    ClearOwedValue(port);
    ClearDeviceBoxesOf(sent, AP_INIState.DevicePortNum);
    if (r.planned)
        ClearDeviceBoxesOf(*r.planned, AP_INIState.DevicePortNum);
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
