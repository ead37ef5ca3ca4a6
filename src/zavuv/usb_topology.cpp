/*
 * Walks the USB tree from each matching root hub, giving every downstream port a number from 1 in
 * visiting order and, for each port holding a non-hub device, storing its driver key and instance
 * id in gUSBPortDevInfo. SetupDi_DisplayUSB resets the shared counter g_StartUSBPortIndex and the
 * socket table, then calls EnumerateRootHub for each root hub, which opens the hub and hands its
 * port count to GetPortData. GetPortData bumps the counter once per port and recurses into
 * external hubs after taking back the number of the hub's own port, so numbering runs depth first
 * across all hubs of one walk. Each hub query goes through TryTwice, and a query that still fails
 * ends the current hub's port loop.
 */
#include "zavuv/usb_topology.h"

#include "platform/clock.h"
#include "platform/usb_topology_source.h"
#include "records/ap_inistate.h"
#include "records/fixed_text.h"
#include "zavuv/log.h"

#include <cstring>
#include <vector>

// Counts up across the whole walk, not per hub: GetPortData reads it as the current port's number,
// and SetupDi_DisplayUSB copies its final value into g_TotalUSBPortCount.
int32_t g_StartUSBPortIndex = 0;
int32_t g_TotalUSBPortCount = 0;
uint8_t gUSBEnumStatus = 0;
std::array<std::string, kPortDevInfoCount> g_USBPortSocket;

namespace {

// Logged after a failed hub query, preceded by the RescanKind number, just before TryTwice waits
// and repeats the query.
constexpr char kRescanLine[] = " *** WARM *** *** WARM *** *** WARM *** *** WARM *** *** WARM *** *** WARM *** *** "
                               "WARM *** *** WARM *** *** WARM *** *** WARM *** *** WARM *** *** WARM *** *** WARM ***"
                               "   Rescan DeviceIoControl  \n";
constexpr uint32_t kRescanWaitMs = 500;

// Which query a rescan line is about: 1 connection information, 2 connection name of a
// device, 3 connection name of a hub, 4 node information of an external hub.
enum RescanKind { kRescanConnectionInfo = 1, kRescanDeviceName = 2, kRescanHubName = 3, kRescanHubNodeInfo = 4 };

// Gates the detail-only log lines of the walk; errors, USB 1.1 ports and connected I/O devices are
// logged regardless.
bool DetailOn() {
    return DozLogOn(kDozLogDetail);
}

// Every hub query of the walk is tried at most twice, 500 ms apart.
template <typename Query> bool TryTwice(RescanKind kind, Query query) {
    // The second attempt's result is final; a failure there is left to the caller, which counts it
    // in gUSBEnumStatus and gives up on the hub.
    if (query())
        return true;
    LogPrint("%d%s", static_cast<int>(kind), kRescanLine);
    platform::SleepMs(kRescanWaitMs);
    return query();
}

// Turns a 1-based port number into its record; 0, negatives and numbers above kPortDevInfoCount
// give null, so such ports are numbered but not stored. Example: port 1 is gUSBPortDevInfo[0],
// port 129 is null.
PortDevInfo* RecordOf(int number) {
    return number >= 1 && number <= kPortDevInfoCount ? &gUSBPortDevInfo[number - 1] : nullptr;
}

} // namespace

// Statuses outside the six listed give an empty string, which callers print as is.
const char* ConnectionStatusName(uint32_t status) {
    switch (status) {
    case platform::kUsbNoDeviceConnected:
        return "No device connected";
    case platform::kUsbDeviceConnected:
        return "Device connected";
    case platform::kUsbDeviceFailedEnumeration:
        return "Device FAILED enumeration";
    case platform::kUsbDeviceGeneralFailure:
        return "Device general FAILURE";
    case platform::kUsbDeviceCausedOvercurrent:
        return "Device caused overcurrent";
    case platform::kUsbDeviceNotEnoughPower:
        return "Not enough power for device";
    default:
        return "";
    }
}

int SetupDi_DisplayUSB() {
    LogPrint(
        "@@@@@ fn SetupDi_DisplayUSB "
        "=========================================================================================================="
        "=============== [S]\n");
    // Counter, total and sockets are cleared before the walk so numbering starts again at 1; the
    // records in gUSBPortDevInfo are not cleared here.
    g_StartUSBPortIndex = 0;
    g_TotalUSBPortCount = 0;
    g_USBPortSocket.fill({});

    std::vector<std::string> hubs;
    // When the hub list cannot be read, 0 is returned with the total left at 0 and every socket
    // already empty.
    if (!platform::CurrentUsbTopology().ListHubInterfaces(hubs))
        return 0;
    // Hubs past kMaxUsbHubPaths are dropped before the loop, so their ports get no numbers.
    if (hubs.size() > static_cast<std::size_t>(kMaxUsbHubPaths)) {
        LogPrint("######### - %d hubs present, only the first %d are walked\n", static_cast<int>(hubs.size()),
                 kMaxUsbHubPaths);
        hubs.resize(kMaxUsbHubPaths);
    }
    for (std::size_t i = 0; i < hubs.size(); ++i) {
        const std::string& path = hubs[i];
        if (DetailOn())
            LogPrint("Check pDetail->DevicePath[%d] bResult(%d) , %s\n", static_cast<int>(i), 1, path.c_str());
        // Only paths containing one of these three substrings are walked as root hubs; other
        // interfaces in the list are not walked from this loop.
        if (path.find("root_hub20") != std::string::npos || path.find("root_hub30") != std::string::npos ||
            path.find("asmediausbd_hub") != std::string::npos) {
            if (DetailOn())
                LogPrint("SetupDi_DisplayUSB =========================================================> "
                         "pDetail->DevicePath[%d] %s\n",
                         static_cast<int>(i), path.c_str());
            // The result is not checked: a root hub that fails to open or answer adds no ports,
            // and the loop goes on.
            EnumerateRootHub(path);
        }
    }
    LogPrint(
        "@@@@@ fn SetupDi_DisplayUSB "
        "=========================================================================================================="
        "=============== Total USB Port Count %d [E]\n",
        g_StartUSBPortIndex);
    // The total is the counter after the last hub: every numbered port, USB 1.1 and empty ones
    // included, but not the hubs' own ports.
    g_TotalUSBPortCount = g_StartUSBPortIndex;
    return g_TotalUSBPortCount;
}

int EnumerateRootHub(const std::string& hubDevicePath) {
    platform::UsbTopologySource& usb = platform::CurrentUsbTopology();
    if (DetailOn())
        LogPrint("@@@@@@ EnumerateRootHub(%s)\n", hubDevicePath.c_str());
    // A negative handle means the open failed; the source's last error is returned, or -1 when it
    // reports none.
    const int hub = usb.OpenHub(hubDevicePath);
    if (hub < 0)
        return usb.LastError() != 0 ? usb.LastError() : -1;
    if (DetailOn())
        LogPrint(">>>>>>>>>>>>>>>>>>Root hub handle %d created\n", hub);
    platform::UsbNodeInformation info;
    if (!usb.NodeInformation(hub, info)) {
        // The error is read before CloseHub so that closing cannot change the value returned.
        const int error = usb.LastError();
        usb.CloseHub(hub);
        return error != 0 ? error : -1;
    }
    if (DetailOn())
        LogPrint("Root hub handle %d  have NumberOfPorts %d\n", hub, info.numberOfPorts);
    // Depth 0 marks a root hub; each external hub level adds 1.
    GetPortData(hub, info.numberOfPorts, 0);
    if (DetailOn())
        LogPrint(">>>>>>>>>>>>>>>>>>Closing root hub handle %d\n", hub);
    // Closed after GetPortData returns, which ends the validity of the hHubHandle stored in this
    // hub's device records.
    usb.CloseHub(hub);
    return 0;
}

std::optional<std::string> GetDriverKeyName(int hubHandle, uint32_t port) {
    std::string key;
    // An empty key counts as no key, so callers never store an empty driver key.
    if (!platform::CurrentUsbTopology().NodeConnectionDriverKeyName(hubHandle, port, key) || key.empty())
        return std::nullopt;
    return key;
}

std::optional<std::string> FindDeviceInstanceByDriverKey(const std::string& key) {
    std::string id;
    if (!platform::CurrentUsbTopology().FindDeviceInstanceByDriverKey(key, id))
        return std::nullopt;
    return id;
}

void GetPortData(int hubHandle, int numberOfPorts, int hubDepth) {
    platform::UsbTopologySource& usb = platform::CurrentUsbTopology();
    for (int j = 1; j <= numberOfPorts; ++j) {
        const auto port = static_cast<uint32_t>(j);
        // The counter goes up before any query, so a port is numbered even when its queries fail.
        g_StartUSBPortIndex += 1;
        if (DetailOn())
            LogPrint("Port[%d] = g_StartUSBPortIndex %d", j, g_StartUSBPortIndex);
        // The socket is recorded for every numbered port within range whatever is connected; a
        // failed lookup leaves it empty rather than holding a partial value.
        if (g_StartUSBPortIndex >= 1 && g_StartUSBPortIndex <= kPortDevInfoCount) {
            std::string& socket = g_USBPortSocket[static_cast<std::size_t>(g_StartUSBPortIndex - 1)];
            if (!usb.NodeSocketName(hubHandle, port, socket))
                socket.clear();
        }

        platform::UsbConnectionInformation conn;
        // A failure after the retry abandons the remaining ports of this hub only; a parent hub's
        // loop carries on with its next port, and this call skips setting gUSBEnumStatus to 0xFF.
        if (!TryTwice(kRescanConnectionInfo, [&] { return usb.NodeConnectionInformation(hubHandle, port, conn); })) {
            LogPrint(" *** ERROR *** Node connection information not returned\n");
            ++gUSBEnumStatus;
            return;
        }
        if (DetailOn())
            LogPrint(" bcdUSB[0]=%d , bcdUSB[1]=%d \n", conn.bcdUSB[0], conn.bcdUSB[1]);
        // bcdUSB is two bytes, low first: 0x10, 0x01 is version 1.10. Such a device keeps its port
        // number but gets no record, and the log names it with the no-device text.
        if (conn.connectionStatus == platform::kUsbDeviceConnected && conn.bcdUSB[0] == 0x10 &&
            conn.bcdUSB[1] == 0x01) {
            LogPrint("Port %d : %s  is USB1.1\n", j, ConnectionStatusName(platform::kUsbNoDeviceConnected));
            continue;
        }

        if (conn.connectionStatus == platform::kUsbDeviceConnected && conn.deviceIsHub) {
            if (DetailOn())
                LogPrint("Port[%d] = g_StartUSBPortIndex %d "
                         "=================================================================================> Hub "
                         "connected\n",
                         j, g_StartUSBPortIndex);
            std::string name;
            if (!TryTwice(kRescanHubName, [&] { return usb.NodeConnectionName(hubHandle, port, name); })) {
                LogPrint(" *** ERROR *** HubHandle %d :  Node connection name not returned\n", hubHandle);
                ++gUSBEnumStatus;
                return;
            }
            const int child = usb.OpenHub(name);
            if (child >= 0 && DetailOn())
                LogPrint("Connected hub handle %d created\n", child);
            platform::UsbNodeInformation info;
            // A child that opened but gave no node information is closed before returning; a
            // failed open has nothing to close.
            if (child < 0 || !TryTwice(kRescanHubNodeInfo, [&] { return usb.NodeInformation(child, info); })) {
                LogPrint(" *** ERROR *** Node information not returned\n");
                ++gUSBEnumStatus;
                if (child >= 0)
                    usb.CloseHub(child);
                return;
            }
            if (DetailOn()) {
                LogPrint("##### g_StartUSBPortIndex = %d \n", g_StartUSBPortIndex);
                LogPrint("##### Recursively GetPortData  g_StartUSBPortIndex--  #####\n");
            }
            // The hub's socket is dropped because its number passes to the hub's first port, or to
            // the next port visited when the hub has none.
            if (g_StartUSBPortIndex >= 1 && g_StartUSBPortIndex <= kPortDevInfoCount)
                g_USBPortSocket[static_cast<std::size_t>(g_StartUSBPortIndex - 1)].clear();
            g_StartUSBPortIndex -= 1; // the hub's own port takes no number
            // Example: root ports 1-4 with a 4-port hub on root port 2: root port 1 is 1, root
            // port 2 counts to 2 and back to 1, the hub's ports become 2-5, and root ports 3 and 4
            // become 6 and 7.
            GetPortData(child, info.numberOfPorts, hubDepth + 1);
            if (DetailOn()) {
                LogPrint("##### g_StartUSBPortIndex = %d  , HubDepth = %d  , "
                         "NodeInformation.HubDescriptor.bNumberOfPorts = %d\n",
                         g_StartUSBPortIndex, hubDepth, info.numberOfPorts);
                LogPrint("Closing connected hub handle %d\n", child);
            }
            usb.CloseHub(child);
        } else if (conn.connectionStatus == platform::kUsbDeviceConnected) {
            LogPrint("Port[%d] = g_StartUSBPortIndex %d "
                     "=================================================================================> I/O device "
                     "connected\n",
                     j, g_StartUSBPortIndex);
            std::string name;
            if (!TryTwice(kRescanDeviceName, [&] { return usb.NodeConnectionName(hubHandle, port, name); })) {
                LogPrint("*** ERROR *** Node connection name not returned\n");
                ++gUSBEnumStatus;
                return;
            }
            if (DetailOn())
                LogPrint("CONECTION NAME: %s\n", name.c_str());
            // Looked up before the key queries; null above kPortDevInfoCount, in which case the
            // key and instance are found and logged but not kept.
            PortDevInfo* record = RecordOf(g_StartUSBPortIndex);
            const std::optional<std::string> key = GetDriverKeyName(hubHandle, port);
            if (key) {
                if (DetailOn())
                    LogPrint("DriverKeyName: %s\n", key->c_str());
                const std::optional<std::string> instance = FindDeviceInstanceByDriverKey(*key);
                if (instance) {
                    if (DetailOn())
                        LogPrint("Device Desc: %s\n", instance->c_str());
                    // Key and instance id are stored only together, when both lookups succeed;
                    // otherwise the record keeps whatever it held before.
                    if (record) {
                        settings::StoreText(record->sDriverKey, *key);
                        settings::StoreText(record->sDeviceInstanceId, *instance);
                    }
                }
            }
            LogPrint("*******************************  Port(%d) Connect is True  *******************************\n",
                     g_StartUSBPortIndex);
            LogPrint("##### g_StartUSBPortIndex = %d  , PortIndex = %d\n", g_StartUSBPortIndex, j);
            // nPortConnect is set whatever the key lookups gave, so a connected device may have a
            // record without key or instance id.
            if (record) {
                record->nPortConnect = 1;
                // Stores the parent hub's handle, which that hub's CloseHub makes stale once the
                // walk leaves it.
                record->hHubHandle = hubHandle;
            } else {
                LogPrint("######### - Port(%d) beyond %d ports, not recorded\n", g_StartUSBPortIndex,
                         kPortDevInfoCount);
            }
            LogPrint("*******************************  Port  Connect   is  True  *******************************\n");
        } else if (DetailOn()) {
            LogPrint("Port %d : %s\n", j, ConnectionStatusName(conn.connectionStatus));
        }
    }
    // Set only when the loop ends without an early return; a later failure elsewhere adds 1 to it
    // and wraps it to 0.
    gUSBEnumStatus = 0xFF;
}
