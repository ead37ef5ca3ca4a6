#include "app/discovery_pass.h"

#include "app/main_globals.h"
#include "app/owed_values.h"
#include "app/port_discovery.h"
#include "app/port_probe.h"
#include "app/power_on_order.h"
#include "app/unused_disks.h"
#include "platform/clock.h"
#include "platform/mode_change_windows.h"
#include "platform/station_owners.h"
#include "platform/stop.h"
#include "records/ap_inistate.h"
#include "records/ap_rdt_param.h"
#include "records/fixed_text.h"
#include "zavuv/ap_instance.h"
#include "zavuv/gdp_program.h"
#include "zavuv/log.h"
#include "zavuv/mode_control.h"
#include "zavuv/proc_wrappers.h"
#include "zavuv/text_helpers.h"
#include "zavuv/usb_topology.h"
#include "zavuv/usb_topology_record.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

int g_nPortConnectedNum = 0;
char tbl_DiskLetter[128] = {};
int g_BarcodeKind = 0;
DiscoveryOutcome g_LastDiscovery;

namespace {

// Longest a discovery pass waits for one drive's sorting status.
constexpr uint32_t kDiscoverySortReadLimitMs = 15000;

std::mutex g_sortLock;
SortStatusQuery g_sortQuery;

// The installed query, else the device library's status-block read.
SortStatusQuery SortQuery() {
    std::lock_guard<std::mutex> g(g_sortLock);
    if (g_sortQuery)
        return g_sortQuery;
    return [](uint8_t port, uint8_t* buffer512) {
        std::vector<uint8_t> block(32 * 512, 0);
        if (!VP_PROC_SORT_STATUS(port, block))
            return false;
        std::memcpy(buffer512, block.data(), 512);
        return true;
    };
}

bool Empty(const char* field) {
    return field[0] == '\0';
}

// F1: the sorting state of a drive in SORT mode that runs its sorting firmware.
bool ReadSortingState(uint8_t port, PortDevInfo& rec) {
    if (AP_INIState.bToolMode != 1 || (AP_RDT_Param.RunSortingMode != 1 && AP_RDT_Param.RunSortingMode != 3) ||
        VP_IsRDTMode(port) == 0)
        return false;
    const SortStatusQuery query = SortQuery();
    VP_EnableVendorCmd(port, true);
    std::vector<uint8_t> buf(512, 0);
    // No watchdog guards discovery: the status poll ends on the port's stop flag, or when the
    // drive stays busy past the limit (its state is then unknown, as after a failed read).
    const platform::PortThreadScope bind(port);
    const GdpPollLimitScope limit(kDiscoverySortReadLimitMs);
    if (!query || !query(port, buf.data()))
        return false;
    rec.nRDTResult = buf[4];
    // The poll state goes with the panel state: a drive still sorting keeps the SORT status
    // poll on (and its rescue when the status stops answering).
    if (buf[4] == 0 || buf[4] == 1) {
        rec.nExecuteStatus = 3;
        rec.nRDTState = 3;
        return true;
    }
    rec.nExecuteStatus = buf[4] == 8 ? 0 : 4;
    rec.nRDTState = rec.nExecuteStatus;
    return false;
}

// The serial field of the drive's IDENTIFY while it runs its normal firmware, with the mode
// answers asked on the way; nullopt in its loader or GDP program, "" when IDENTIFY failed.
std::optional<std::string> ReadSerialField(uint8_t port, PortProbeResult& modes) {
    modes.loaderMode = VP_IsLoaderMode(port);
    modes.gdpMode = modes.loaderMode == 0 ? VP_IsGDPMode(port) : 0;
    modes.rdtMode = modes.loaderMode == 0 && modes.gdpMode == 0 ? VP_IsRDTMode(port) : 0;
    if (modes.loaderMode != 0 || modes.gdpMode != 0)
        return std::nullopt;
    std::vector<uint8_t> id(512, 0);
    if (!VP_Identify(port, id.data(), 1))
        return std::string();
    return IdentifySerialField(id);
}

// F3: the serial number the drive holds, while it runs its normal firmware. The mode
// answers are kept for the port's panel. Returns the serial read (empty: none was).
std::string ReadOldSerial(uint8_t port, PortProbeResult& modes) {
    const std::optional<std::string> field = ReadSerialField(port, modes);
    if (!field)
        return {};
    char* sn = AP_Instance[port].sOldSN;
    std::memset(sn, ' ', 22);
    if (field->empty())
        return {};
    std::memcpy(sn, field->data(), field->size());
    sn[field->size()] = '\0';
    LogPrint(AP_INIState.EnShowBarcodeInDeviceNumSequency != 0 ? "######### - [NURB LOG FORMAT]Port %d, Old SN = %s\t\n"
                                                               : "######### - [NURB LOG FORMAT]Port %d, SN = %s\t\n",
             port + 1, sn);
    return DriveSerialText(AP_Instance[port].sOldSN);
}

// A drive that reports a serial is another one than the drive before when that serial is none
// the port's drive reported or was sent (known). A drive that reports none (a blank drive in
// its loader or GDP program) cannot be told by what it reports, nor by its USB device's name,
// which is its socket's (and a drive the program's own mode change re-enumerates on the
// socket's other speed comes back under a renewed one): its removal, seen as it happens
// (port_removals), and START's check of a serial it was to be given tell that instead.
bool AnotherDrive(const std::string& read, std::initializer_list<std::string> known) {
    return !read.empty() && std::find(known.begin(), known.end(), read) == known.end();
}

// F8/F9: a PPID or PSID from the common value (bar-code mode 1) or the bar-code window.
template <std::size_t R, std::size_t P, std::size_t C>
void AskIdentifier(int port, int kind, char (&rec)[R], char (&portField)[P], const char (&common)[C],
                   const BarcodePrompt& prompt) {
    g_BarcodeKind = kind;
    gZQGlobal.BarcodePromptOpen[kind - 1] = 1;
    std::memset(portField, 0, P);
    if (AP_INIState.BarCodeInputMode == 1) {
        settings::StoreText(rec, settings::FieldText(common));
        settings::StoreText(portField, settings::FieldText(common));
    } else {
        prompt(port, kind);
    }
    gZQGlobal.BarcodePromptOpen[kind - 1] = 0;
}

} // namespace

std::string ReadDriveSerial(uint8_t port) {
    PortProbeResult modes; // asked on the way, not kept
    const std::optional<std::string> field = ReadSerialField(port, modes);
    return field ? TrimBlanks(*field) : std::string();
}

void SetSortStatusQuery(SortStatusQuery query) {
    std::lock_guard<std::mutex> g(g_sortLock);
    g_sortQuery = std::move(query);
}

void PrepareDiscoveryPass(bool refresh) {
    if (refresh)
        std::memset(gUSBPortDevInfo, 0, sizeof gUSBPortDevInfo);
    LogPrint("USBDevice  old ================================= g_nPortConnectedNum = %d , g_TotalPortCount = %d\r\n",
             g_nPortConnectedNum, g_TotalPortCount);
    const int ports = std::clamp(g_TotalPortCount, 0, kPortDevInfoCount);
    for (int i = 0; i < ports; ++i) {
        PortDevInfo& rec = gPortDevInfo[i];
        const PortDevInfo& walked = gUSBPortDevInfo[i];
        if (walked.nPortConnect != 0) {
            rec.nPortConnect = walked.nPortConnect;
            std::memcpy(rec.sDeviceInstanceId, walked.sDeviceInstanceId, sizeof rec.sDeviceInstanceId);
            rec.nPortChipConnect = 0;
            LogPrint("Port %d. =================================Enum USBDevice PortConnect  \r\n", i + 1);
        } else {
            ClearPortRecord(i);
        }
    }
}

LeftDrive DriveLeaving(int port) {
    const AP_Instance_T& inst = AP_Instance[port];
    return {port, inst.sSentSN, inst.sSentWWN, inst.sRunSN, inst.sRunWWN};
}

DiscoveryOutcome RunDiscoveryDevicePhase() {
    DiscoveryOutcome out;
    const std::array<std::string, kPortDevInfoCount> lastRead = g_LastDiscovery.serialsRead;
    // What runs sent to each drive, and the Seq. slots, for the drives that leave.
    std::vector<LeftDrive> sent;
    for (int p = 0; p < kPortDevInfoCount; ++p)
        if (LeftDrive d = DriveLeaving(p); !d.Empty())
            sent.push_back(std::move(d));
    std::copy(std::begin(AP_INIState.DevicePortNum), std::end(AP_INIState.DevicePortNum), out.slotsBefore.begin());
    // A drive that arrives after this may not be the one whose serial the walk reads.
    out.readSeq = platform::DeviceEventSeqnumNow();
    out.connected = GetZQChipConnectedNum(gZQGlobal.DevInfo);
    out.walkClean = LastUSBWalkClean();
    if (out.walkClean)
        out.sockets = g_USBPortSocket;
    if (out.walkClean)
        out.unusedLines = app::UnusedDeviceLines(gZQGlobal.DevInfo);
    LogPrint("USBDevice  new ================================= g_nPortConnectedNum = %d , g_TotalPortCount = %d\r\n",
             out.connected, g_TotalPortCount);
    const int ports = std::clamp(g_TotalPortCount, 0, kPortDevInfoCount);
    for (int j = 0; j < ports; ++j) {
        PortDevInfo& rec = gPortDevInfo[j];
        if (rec.nPortChipConnect == 0)
            continue;
        std::lock_guard<platform::PortDeviceMutex> deviceLock(platform::PortDeviceLock(j));
        const auto port = static_cast<uint8_t>(j);
        const auto i = static_cast<std::size_t>(j);
        // Another drive on the port (swapped between two passes): it reports a serial that is
        // neither what the last pass read nor what the drive there reported or was sent last (a
        // drive the run renumbered keeps its record and result). A drive that reports the serial
        // read before stays, also under a renewed instance id (the same drive on the other speed
        // of its socket). The record then forgets the drive before it, as for an empty port: its
        // scanned serial is asked again.
        const std::string before = DriveSerialText(AP_Instance[j].sOldSN);
        const std::string read = ReadOldSerial(port, out.modes[i]);
        out.serialsRead[i] = read;
        if (AnotherDrive(read, {lastRead[i], before, AP_Instance[j].sSentSN})) {
            LogPrint("######### - Port %d: another drive (SN %s), its record starts afresh\n", j + 1, read.c_str());
            ForgetPortDrive(j);
            app::ClearOwedValue(j);
        }
        if (ReadSortingState(port, rec))
            out.sortPoll = true;
        AP_Instance[j].bNurbStation = AP_INIState.NurbStation;
    }
    // A drive whose record was cleared (the port empty) or forgotten (another drive) has left.
    for (const LeftDrive& d : sent)
        if (DriveLeaving(d.port).Empty())
            out.left.push_back(d);
    g_LastDiscovery = out;
    return out;
}

void ClearDeviceBoxesOf(const LeftDrive& d, std::span<const uint8_t, 16> slots) {
    for (std::size_t k = 0; k < slots.size(); ++k) {
        if (slots[k] != d.port + 1)
            continue;
        auto& sn = AP_INIState.sDeviceSerialNum[k];
        auto& wwn = AP_INIState.sDeviceWWN[k];
        const std::string boxSn(settings::FieldText(sn)), boxWwn(settings::FieldText(wwn));
        if (!boxSn.empty() && (boxSn == d.serial || boxSn == d.runSerial)) {
            LogPrint("######### - Device %zu: SN %s left with the drive of port %d\n", k + 1, boxSn.c_str(),
                     d.port + 1);
            std::memset(sn, 0, sizeof sn);
        }
        if (!boxWwn.empty() && (boxWwn == d.wwn || boxWwn == d.runWwn))
            std::memset(wwn, 0, sizeof wwn);
    }
}

void ClearDeviceBoxesOfLeftDrives(const DiscoveryOutcome& out) {
    for (const LeftDrive& d : out.left)
        ClearDeviceBoxesOf(d, out.slotsBefore);
}

void RunIdentityPrompts(int port, const BarcodePrompt& prompt) {
    PortDevInfo& rec = gPortDevInfo[port];
    const int mode = AP_INIState.BarCodeInputMode;
    if (AP_INIState.EnBarCode != 0 && Empty(rec.sSerialNumber)) {
        g_BarcodeKind = 1;
        gZQGlobal.BarcodePromptOpen[0] = 1;
        std::memset(gZQGlobal.PortSN[port], 0, sizeof gZQGlobal.PortSN[port]);
        if (mode == 1) {
            settings::StoreText(rec.sSerialNumber, settings::FieldText(gZQGlobal.CommonSN));
            settings::StoreText(gZQGlobal.PortSN[port], settings::FieldText(gZQGlobal.CommonSN));
        } else if (mode == 0) {
            prompt(port, 1);
        }
        gZQGlobal.BarcodePromptOpen[0] = 0;
    }
    if (AP_INIState.EnBarCodeWWN != 0 && Empty(rec.sWWN) && mode == 0) {
        g_BarcodeKind = 2;
        gZQGlobal.BarcodePromptOpen[1] = 1;
        // As for the SN: a cancelled prompt leaves no WWN of the port's previous drive behind.
        std::memset(gZQGlobal.PortWWN[port], 0, sizeof gZQGlobal.PortWWN[port]);
        prompt(port, 2);
        gZQGlobal.BarcodePromptOpen[1] = 0;
    }
    if (AP_INIState.EnPPID != 0 && Empty(rec.sPPID))
        AskIdentifier(port, 3, rec.sPPID, gZQGlobal.PortPPID[port], gZQGlobal.CommonPPID, prompt);
    if (AP_INIState.EnPSID != 0 && Empty(rec.sPSID))
        AskIdentifier(port, 4, rec.sPSID, gZQGlobal.PortPSID[port], gZQGlobal.CommonPSID, prompt);
}

std::vector<int> IdentityOrder(const std::function<void(int)>& full) {
    std::vector<int> order;
    const int ports = std::clamp(g_TotalPortCount, 0, kPortDevInfoCount);
    for (int j = 0; j < ports; ++j) {
        if (gPortDevInfo[j].nPortChipConnect == 0)
            continue;
        if (AP_INIState.EnShowBarcodeInDeviceNumSequency == 0) {
            order.push_back(j);
            continue;
        }
        if (AssignDevice2PortNum(AP_INIState.DevicePortNum, j + 1) == 0 && full)
            full(j);
        for (int k = 0; k < kSeqSlotCount; ++k)
            if (AP_INIState.DevicePortNum[k] == j + 1)
                order.push_back(j);
    }
    return order;
}

bool AutoTestCountReached() {
    return AP_INIState.EnAutoTest != 0 && AP_INIState.EnAutoTest == g_nPortConnectedNum;
}

PassEnd DecidePassEnd(bool barcodeWindowShowing, bool armsAutoStart) {
    PassEnd e;
    const AP_INIState_T& s = AP_INIState;
    const bool snCommon = s.EnPPID == 0 && s.EnBarCode == 1 && s.BarCodeInputMode == 1;
    const bool ppidCommon = s.EnPPID == 1 && s.EnBarCode == 0 && s.BarCodeInputMode == 1;
    if (g_nPortConnectedNum == 0) {
        if (snCommon || ppidCommon) {
            e.promptKind = barcodeWindowShowing ? 0 : (snCommon ? 1 : 3);
            e.clearCountHeld = true;
        }
        e.barcodeBoxesEnabled = s.BarCodeInputMode == 0;
        return e;
    }
    e.armAutoTest = AutoTestCountReached();
    if (e.armAutoTest && !armsAutoStart) {
        // The drives may be the last lot's: it never starts again by itself (the lines before say why).
        LogPrint("AutoTestTimer not enabled: the automatic start waits\n");
        e.armAutoTest = false;
    }
    e.startEnabled = g_nChipConnectedNum != 0 && (s.ConnectDevNum == 0 || s.ConnectDevNum == g_nChipConnectedNum);
    if ((snCommon || ppidCommon) && s.BarCodeInputMaxCnt > g_nPortConnectedNum && gZQGlobal.bBarcodeCountHeld == 0 &&
        !barcodeWindowShowing)
        e.promptKind = snCommon ? 1 : 3;
    return e;
}

int ForceZQSSDIntoLoaderMode(std::span<const bool, 128> ticked) {
    const int ports = std::clamp(g_TotalPortCount, 0, kPortDevInfoCount);
    std::array<bool, kPortDevInfoCount> jumped{};
    for (int i = 0; i < ports; ++i) {
        if (gPortDevInfo[i].nPortChipConnect == 0 || !ticked[static_cast<std::size_t>(i)])
            continue;
        std::lock_guard<platform::PortDeviceMutex> deviceLock(platform::PortDeviceLock(i));
        const auto port = static_cast<uint8_t>(i);
        VP_EnableVendorCmd(port, true);
        if (VP_IsLoaderMode(port) == 0) {
            // The count below waits for the drives, not for this one in its mode.
            const platform::UnwaitedModeChange unwaited(i);
            VP_JumpToLoader(port, 10, 0);
            jumped[static_cast<std::size_t>(i)] = true;
        }
    }
    int count = 0;
    for (int n = 0; n < 7; ++n) {
        count = GetZQChipConnectedNum(gZQGlobal.DevInfo);
        if (count == g_nPortConnectedNum || n == 6)
            break;
        platform::SleepMs(3000);
    }
    // The jumps end with the count: a drive that leaves or arrives after it is the operator's.
    for (int i = 0; i < ports; ++i)
        if (jumped[static_cast<std::size_t>(i)])
            platform::EndModeChangeStep(i);
    return count;
}
