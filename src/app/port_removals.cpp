#include "app/port_removals.h"

#include "app/discovery_pass.h"
#include "app/owed_values.h"
#include "app/port_discovery.h"
#include "records/ap_inistate.h"
#include "records/fixed_text.h"
#include "zavuv/ap_instance.h"
#include "zavuv/log.h"
#include "zavuv/usb_topology_record.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstring>
#include <string>

namespace app {

namespace {

std::array<bool, kPortDevInfoCount> g_removed{};
// Written on the UI thread during a run, settled on the pass's thread after it.
std::array<std::atomic<bool>, kPortDevInfoCount> g_held{};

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

bool OwnRemoval(int port, const std::vector<platform::Holder>& holders) {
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
    for (auto& held : g_held)
        held = false;
}

void HoldRemovalDuringWorker(int port) {
    if (ValidPort(port))
        g_held[static_cast<std::size_t>(port)] = true;
}

bool RemovalHeld(int port) {
    return ValidPort(port) && g_held[static_cast<std::size_t>(port)].load();
}

std::vector<LeftDrive> SettleHeldRemovals(const std::function<bool(int port)>& driveAnswers) {
    std::vector<LeftDrive> left;
    for (int p = 0; p < kPortDevInfoCount; ++p) {
        if (!g_held[static_cast<std::size_t>(p)].exchange(false))
            continue;
        const PortDevInfo& rec = gPortDevInfo[p];
        // A port the pass found empty (or a Refresh cleared) has forgotten its drive already.
        if (AP_Instance[p].path.empty())
            continue;
        if (rec.nExecuteStatus == 1 || driveAnswers(p)) {
            LogPrint("######### - Port %d: the drive its run worked on stayed\n", p + 1);
            continue;
        }
        LogPrint("######### - Port %d: the drive its run failed on no longer answers: it was removed, the port "
                 "asks afresh\n",
                 p + 1);
        // What the run was to give the drive (the operator's value) and what it sent, if anything.
        const LeftDrive planned{p, std::string(settings::FieldText(rec.sSerialNumber)),
                                std::string(settings::FieldText(rec.sWWN))};
        const LeftDrive sent = DriveLeaving(p);
        ForgetLeftDriveKeepingResult(p);
        left.push_back(planned);
        if ((!sent.serial.empty() || !sent.wwn.empty()) && (sent.serial != planned.serial || sent.wwn != planned.wwn))
            left.push_back(sent);
    }
    return left;
}

void RememberHeldRemovals() {
    for (int p = 0; p < kPortDevInfoCount; ++p)
        if (g_held[static_cast<std::size_t>(p)].exchange(false))
            g_removed[static_cast<std::size_t>(p)] = true;
}

bool EmptyIfRemoved(int port) {
    if (!RemovalRemembered(port))
        return false;
    g_removed[static_cast<std::size_t>(port)] = false;
    LogPrint("######### - Port %d: its drive was removed, the port starts afresh\n", port + 1);
    const LeftDrive left = DriveLeaving(port);
    ClearPortRecord(port);
    ClearOwedValue(port);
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
