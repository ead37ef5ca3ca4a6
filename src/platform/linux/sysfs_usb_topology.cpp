/*
 * Answers hub-tree queries from the USB device folders under roots_.sys. ListHubInterfaces names
 * the hubs. OpenHub turns one hub, together with its peer-linked partner of the other speed, into
 * a numbered list of sockets kept under a handle. The Node* queries read that list to find the
 * device on a port and its attributes. Handles, open hubs and lastError_ are shared under mutex_,
 * and each failing call leaves an errno value for LastError. SocketOf answers without the lock
 * from a per-thread cache that UsbTopologyChanged empties by raising a global generation; each hub
 * walk raises it too.
 */
#include "platform/linux/sysfs_usb_topology.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <set>
#include <unordered_map>

namespace platform::sysfs {

namespace fs = std::filesystem;

namespace {

// Joins the name to the devices folder without checking it.
fs::path UsbDev(const Roots& roots, const std::string& name) {
    return roots.sys / "bus" / "usb" / "devices" / name;
}

// Root hubs are "usb" followed by one or more digits: "usb2" qualifies, "usb" and "usb2a" do not.
bool IsRootHub(const std::string& name) {
    return name.size() > 3 && name.rfind("usb", 0) == 0 && std::all_of(name.begin() + 3, name.end(), [](char c) {
               return std::isdigit(static_cast<unsigned char>(c));
           });
}

bool Exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// Takes only unsigned decimal text of at most 9 digits, so the value stays below 10^9 and fits an
// int; empty, longer, signed or unreadable text gives fallback.
int IntAttr(const fs::path& file, int fallback) {
    const auto text = ReadAttr(file);
    if (!text || text->empty() || text->size() > 9)
        return fallback;
    int value = 0;
    for (char c : *text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return fallback;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Link speed in Mbit/s ("1.5" counts as 1).
int Speed(const Roots& roots, const std::string& dev) {
    const auto text = ReadAttr(UsbDev(roots, dev) / "speed");
    if (!text)
        return 0;
    // Reads the leading digits and stops at the first other character, so "480" gives 480 and
    // "5000" gives 5000; the cap at 1000000 keeps a long digit run from overflowing. An unreadable
    // file gives 0, which callers take as the hub being absent.
    int value = 0;
    for (char c : *text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            break;
        value = std::min(value * 10 + (c - '0'), 1000000);
    }
    return value;
}

// 5000 Mbit/s and up is treated as the USB 3 side of a hub pair; everything slower is a USB 2
// side.
bool SuperSpeed(const Roots& roots, const std::string& dev) {
    return Speed(roots, dev) >= 5000;
}

int MaxChild(const Roots& roots, const std::string& hub) {
    // A missing or malformed maxchild gives 0 ports; the clamp keeps the count within what a byte
    // can hold.
    return std::clamp(IntAttr(UsbDev(roots, hub) / "maxchild", 0), 0, 255);
}

bool IsHubDevice(const Roots& roots, const std::string& dev) {
    // A device counts as a hub by class code 09 or by having ports; ReadAttr trims the file, so
    // "09\n" matches.
    return ReadAttr(UsbDev(roots, dev) / "bDeviceClass") == "09" || MaxChild(roots, dev) > 0;
}

// "usb1" port 3 -> "usb1-port3" under an interface folder of the hub; "1-2" port 3 -> "1-2-port3".
fs::path PortDir(const Roots& roots, const std::string& hub, int port) {
    // The port folder sits in one of the hub's interface folders, whose names contain ':'; the
    // first interface holding it wins, and an empty path means the port is not there now.
    const std::string portName = hub + "-port" + std::to_string(port);
    for (const std::string& entry : ListNames(UsbDev(roots, hub)))
        if (entry.find(':') != std::string::npos && Exists(UsbDev(roots, hub) / entry / portName))
            return UsbDev(roots, hub) / entry / portName;
    return {};
}

// The port at the other end of a port's "peer" link.
bool PeerOf(const Roots& roots, const std::string& hub, int port, std::string& peerHub, int& peerPort) {
    const fs::path dir = PortDir(roots, hub, port);
    if (dir.empty())
        return false;
    std::error_code ec;
    // canonical resolves the link to the real port folder, so going up twice from it (past the
    // interface folder) reaches the hub's own folder.
    const fs::path peer = fs::canonical(dir / "peer", ec);
    if (ec)
        return false;
    const std::string portName = peer.filename().string();
    const std::string hubName = peer.parent_path().parent_path().filename().string();
    const std::string prefix = hubName + "-port";
    // A link that leads anywhere but a "<hub>-portN" folder under a device-named hub gives false;
    // "usb2-port3" under "usb2" gives peerHub "usb2" and peerPort 3.
    if (!IsDeviceName(hubName) || portName.rfind(prefix, 0) != 0)
        return false;
    const std::string number = portName.substr(prefix.size());
    // At most three digits keeps stoi in range.
    if (number.empty() || number.size() > 3 ||
        !std::all_of(number.begin(), number.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return false;
    peerHub = hubName;
    peerPort = std::stoi(number);
    return true;
}

// The device name on a hub port: port 3 of "usb2" is "2-3", port 3 of "2-1" is "2-1.3".
std::string ChildName(const std::string& hub, int port) {
    // substr(3) drops "usb", so port 3 of "usb2" gives "2-3".
    if (IsRootHub(hub))
        return hub.substr(3) + "-" + std::to_string(port);
    return hub + "." + std::to_string(port);
}

// The hub joined to this one through port peer links, or "".
std::string PeerHub(const Roots& roots, const std::string& hub) {
    // The first port whose peer link leads to another hub decides; a hub with no linked ports has
    // no peer.
    const int ports = MaxChild(roots, hub);
    for (int p = 1; p <= ports; ++p) {
        std::string peerHub;
        int peerPort = 0;
        if (PeerOf(roots, hub, p, peerHub, peerPort) && peerHub != hub)
            return peerHub;
    }
    return {};
}

// bcdUSB from the "version" attribute (" 2.10" -> {0x10, 0x02}).
void ParseBcd(const std::string& text, uint8_t bcd[2]) {
    // Both bytes stay 0 unless, after spaces are removed, the text is one or two hex digits, a dot
    // and exactly two hex digits; " 2.10" gives {0x10, 0x02}.
    bcd[0] = bcd[1] = 0;
    std::string t = text;
    t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
    const size_t dot = t.find('.');
    if (dot == std::string::npos || dot == 0 || dot > 2 || t.size() - dot - 1 != 2)
        return;
    auto hex = [](const std::string& s, uint8_t& out) {
        unsigned v = 0;
        for (char c : s) {
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                return false;
            v = v * 16 + static_cast<unsigned>(
                             std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
        }
        out = static_cast<uint8_t>(v);
        return true;
    };
    uint8_t major = 0, minor = 0;
    if (hex(t.substr(0, dot), major) && hex(t.substr(dot + 1), minor)) {
        // Minor byte first, the byte order of the descriptor field.
        bcd[0] = minor;
        bcd[1] = major;
    }
}

// Up to four hex digits read as a 16-bit value; empty, longer or non-hex text, or an unreadable
// file, gives 0.
uint16_t HexAttr(const fs::path& file) {
    const auto text = ReadAttr(file);
    if (!text || text->empty() || text->size() > 4)
        return 0;
    unsigned v = 0;
    for (char c : *text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return 0;
        v = v * 16 +
            static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
    }
    return static_cast<uint16_t>(v);
}

} // namespace

// Sets lastError_ and returns false so failure paths can end in one statement; each caller holds
// mutex_.
bool SysfsUsbTopology::Fail(int error) {
    lastError_ = error;
    return false;
}

int SysfsUsbTopology::LastError() const {
    std::lock_guard guard(mutex_);
    return lastError_;
}

bool SysfsUsbTopology::ListHubInterfaces(std::vector<std::string>& paths) {
    // A walk of the hubs follows every device change: the sockets kept by device name go with it.
    UsbTopologyChanged();
    std::lock_guard guard(mutex_);
    paths.clear();
    const fs::path devices = roots_.sys / "bus" / "usb" / "devices";
    if (!Exists(devices)) {
        lastError_ = 0; // no USB subsystem: no hubs
        return true;
    }
    // External hubs are gathered apart so that all root hubs come first, each group in the order
    // ListNames gives.
    std::vector<std::string> external;
    for (const std::string& name : ListNames(devices)) {
        // Interfaces such as "1-0:1.0" contain ':' and are skipped.
        if (!IsDeviceName(name) || name.find(':') != std::string::npos)
            continue;
        if (IsRootHub(name)) {
            const int speed = Speed(roots_, name);
            if (speed >= 5000) {
                // Walked together with its USB 2 peer when it has one.
                const std::string peer = PeerHub(roots_, name);
                // A USB 3 root hub is skipped when its peer is a USB 2 hub, since opening that USB
                // 2 hub takes its ports too; with no peer, or a SuperSpeed peer, it is listed
                // alone.
                if (!peer.empty() && !SuperSpeed(roots_, peer))
                    continue;
                // The "#..." suffix tells the hub's kind; OpenHub cuts it off and uses only the
                // name before it.
                paths.push_back(name + "#root_hub30");
            } else if (speed == 480) {
                paths.push_back(name + "#root_hub20");
            } else {
                paths.push_back(name + "#root_hub");
            }
        } else if (IsHubDevice(roots_, name)) {
            external.push_back(name + "#hub");
        }
    }
    paths.insert(paths.end(), external.begin(), external.end());
    lastError_ = 0;
    return true;
}

int SysfsUsbTopology::OpenHub(const std::string& pathOrName) {
    std::lock_guard guard(mutex_);
    // Everything before '#' is the device name, so "usb2#root_hub20" and "usb2" open alike; a hub
    // must have a maxchild file, else ENOENT and -1.
    const std::string name = pathOrName.substr(0, pathOrName.find('#'));
    if (!IsDeviceName(name) || name.find(':') != std::string::npos || !Exists(UsbDev(roots_, name)) ||
        !Exists(UsbDev(roots_, name) / "maxchild")) {
        lastError_ = ENOENT;
        return -1;
    }
    std::string hub2, hub3;
    const std::string peer = PeerHub(roots_, name);
    // hub2 becomes the USB 2 side and hub3 the USB 3 side whichever of the pair was named; a peer
    // of the same speed is not joined.
    if (SuperSpeed(roots_, name)) {
        hub3 = name;
        if (!peer.empty() && !SuperSpeed(roots_, peer))
            hub2 = peer;
    } else {
        hub2 = name;
        if (!peer.empty() && SuperSpeed(roots_, peer))
            hub3 = peer;
    }
    OpenedHub hub;
    std::set<int> joined3;
    // USB 2 ports come first in port order, each joined to the hub3 port its peer link names, and
    // joined3 keeps those so the USB 3 loop adds only unpaired ports after them. A hub2 with 2
    // ports peered to ports 1 and 2 of a 3-port hub3 gives three sockets: two pairs, then hub3
    // port 3 alone.
    if (!hub2.empty()) {
        const int ports = MaxChild(roots_, hub2);
        for (int p = 1; p <= ports; ++p) {
            Socket s{hub2, p, {}, 0};
            std::string peerHub;
            int peerPort = 0;
            if (!hub3.empty() && PeerOf(roots_, hub2, p, peerHub, peerPort) && peerHub == hub3) {
                s.hub3 = hub3;
                s.port3 = peerPort;
                joined3.insert(peerPort);
            }
            hub.sockets.push_back(s);
        }
    }
    if (!hub3.empty()) {
        const int ports = MaxChild(roots_, hub3);
        for (int p = 1; p <= ports; ++p)
            if (!joined3.count(p))
                hub.sockets.push_back(Socket{{}, 0, hub3, p});
    }
    // Handles count up from 1, so a closed handle's number is not taken by the next open.
    const int handle = next_++;
    open_[handle] = std::move(hub);
    lastError_ = 0;
    return handle;
}

void SysfsUsbTopology::CloseHub(int handle) {
    std::lock_guard guard(mutex_);
    // Erasing an unknown handle does nothing and sets no error.
    open_.erase(handle);
}

const SysfsUsbTopology::OpenedHub* SysfsUsbTopology::Find(int handle) {
    // An unknown handle sets EBADF. The returned pointer is only good while the caller holds
    // mutex_, as CloseHub erases the entry.
    auto it = open_.find(handle);
    if (it == open_.end()) {
        lastError_ = EBADF;
        return nullptr;
    }
    return &it->second;
}

bool SysfsUsbTopology::NodeInformation(int handle, UsbNodeInformation& out) {
    std::lock_guard guard(mutex_);
    const OpenedHub* hub = Find(handle);
    if (!hub)
        return false;
    out = {};
    // The port count is the socket count, so a USB 2/USB 3 pair counts once; it is capped at 255
    // to fit the byte field.
    out.numberOfPorts = static_cast<uint8_t>(std::min<size_t>(hub->sockets.size(), 255));
    lastError_ = 0;
    return true;
}

bool SysfsUsbTopology::DeviceOn(const Socket& s, std::string& device) {
    device.clear();
    std::string dev2, dev3;
    // A side whose port folder has gone (hub unplugged during the walk) makes the query fail.
    if (!s.hub3.empty()) {
        if (PortDir(roots_, s.hub3, s.port3).empty())
            return Fail(ENODEV);
        // A device's name is built from its hub and port, and it counts only while its sysfs
        // folder exists.
        if (Exists(UsbDev(roots_, ChildName(s.hub3, s.port3))))
            dev3 = ChildName(s.hub3, s.port3);
    }
    if (!s.hub2.empty()) {
        if (PortDir(roots_, s.hub2, s.port2).empty())
            return Fail(ENODEV);
        if (Exists(UsbDev(roots_, ChildName(s.hub2, s.port2))))
            dev2 = ChildName(s.hub2, s.port2);
    }
    // When both sides show a device, the USB 3 side's name is given.
    device = !dev3.empty() ? dev3 : dev2;
    return true;
}

const SysfsUsbTopology::Socket* SysfsUsbTopology::SocketAt(int handle, uint32_t port) {
    const OpenedHub* hub = Find(handle);
    if (!hub)
        return nullptr;
    // Ports are 1-based socket numbers in OpenHub's order; 0 or a number past the last socket sets
    // EINVAL.
    if (port < 1 || port > hub->sockets.size()) {
        Fail(EINVAL);
        return nullptr;
    }
    return &hub->sockets[port - 1];
}

bool SysfsUsbTopology::NodeConnectionInformation(int handle, uint32_t port, UsbConnectionInformation& out) {
    std::lock_guard guard(mutex_);
    const Socket* socket = SocketAt(handle, port);
    std::string device;
    // A null socket has already set EBADF or EINVAL; DeviceOn fails with ENODEV when a port folder
    // has gone.
    if (socket == nullptr || !DeviceOn(*socket, device))
        return false;
    out = {};
    out.connectionIndex = port;
    // An empty port still succeeds, with only connectionIndex set in the zeroed record.
    if (!device.empty()) {
        const fs::path dir = UsbDev(roots_, device);
        out.connectionStatus = kUsbDeviceConnected;
        out.deviceIsHub = IsHubDevice(roots_, device);
        // A missing version file leaves bcdUSB zero, and a missing id reads as 0.
        ParseBcd(ReadAttr(dir / "version").value_or(""), out.bcdUSB);
        out.idVendor = HexAttr(dir / "idVendor");
        out.idProduct = HexAttr(dir / "idProduct");
    }
    lastError_ = 0;
    return true;
}

bool SysfsUsbTopology::NodeConnectionName(int handle, uint32_t port, std::string& name) {
    std::lock_guard guard(mutex_);
    const Socket* socket = SocketAt(handle, port);
    if (socket == nullptr || !DeviceOn(*socket, name))
        return false;
    // Unlike NodeConnectionInformation, an empty port fails here with ENODEV, as there is no name
    // to give.
    if (name.empty())
        return Fail(ENODEV);
    lastError_ = 0;
    return true;
}

bool SysfsUsbTopology::NodeSocketName(int handle, uint32_t port, std::string& socket) {
    std::lock_guard guard(mutex_);
    const Socket* s = SocketAt(handle, port);
    if (s == nullptr)
        return false;
    // A socket with a USB 2 side is named by it even when the device sits on the USB 3 side, the
    // same name SocketOf gives; a USB 3-only socket is named by its USB 3 port.
    socket = s->hub2.empty() ? ChildName(s->hub3, s->port3) : ChildName(s->hub2, s->port2);
    lastError_ = 0;
    return true;
}

bool SysfsUsbTopology::NodeConnectionDriverKeyName(int handle, uint32_t port, std::string& key) {
    // Driver keys are device names here, so the lookup is the same; FindDeviceInstanceByDriverKey
    // takes them back.
    return NodeConnectionName(handle, port, key);
}

bool SysfsUsbTopology::FindDeviceInstanceByDriverKey(const std::string& key, std::string& instanceId) {
    std::lock_guard guard(mutex_);
    // Lowercasing accepts "USB2" for "usb2"; the key must be a device name whose folder exists
    // now, and the instance id is that same name.
    std::string lower = key;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!IsDeviceName(lower) || !Exists(UsbDev(roots_, lower)))
        return Fail(ENOENT);
    instanceId = lower;
    lastError_ = 0;
    return true;
}

namespace {

// The topology's generation: raised when a hub comes or goes, which drops every cached socket.
std::atomic<uint64_t> g_generation{0};
// Gives each instance its own id_ counting from 1, leaving 0 as the cache's value for no owner.
std::atomic<uint64_t> g_instances{0};

// Each thread's own sockets by device name (a port's commands run on its own thread): a hit reads
// nothing of sysfs and takes no lock another port's command could wait on.
struct SocketCache {
    // The instance and generation the cached entries belong to; a mismatch empties the map before
    // any lookup.
    uint64_t owner = 0;
    uint64_t generation = 0;
    std::unordered_map<std::string, std::string> sockets;
};
// One map per thread, shared by every instance, filled without a lock; the owner check keeps one
// instance's answers from another.
thread_local SocketCache t_sockets;
// Past this many names a thread's answers are still computed, just not stored.
constexpr std::size_t kCachedSockets = 1024;

} // namespace

SysfsUsbTopology::SysfsUsbTopology(Roots roots)
    : roots_(std::move(roots)), id_(g_instances.fetch_add(1, std::memory_order_relaxed) + 1) {}

std::string SysfsUsbTopology::SocketOf(const std::string& deviceName) {
    SocketCache& cache = t_sockets;
    // The acquire load pairs with the release in UsbTopologyChanged, so a thread that sees the new
    // generation drops what it cached before.
    const uint64_t generation = g_generation.load(std::memory_order_acquire);
    if (cache.owner != id_ || cache.generation != generation) {
        cache.sockets.clear();
        cache.owner = id_;
        cache.generation = generation;
    }
    if (const auto it = cache.sockets.find(deviceName); it != cache.sockets.end())
        return it->second;
    bool fixed = false;
    std::string socket = WalkSocketOf(deviceName, fixed);
    // Only answers WalkSocketOf marks fixed are stored; one resting on a hub folder missing for
    // now is worked out again next time.
    if (fixed && cache.sockets.size() < kCachedSockets)
        cache.sockets.emplace(deviceName, socket);
    return socket;
}

// Reads only roots_, which never changes: no lock. fixed: the answer follows from links and speeds
// that were read (a USB 3 port's peer, or a hub that is not SuperSpeed), not from a file missing
// for the moment (a hub that is re-enumerating), so it holds until the topology changes.
std::string SysfsUsbTopology::WalkSocketOf(const std::string& deviceName, bool& fixed) const {
    fixed = false;
    // Interfaces and names that are no device names come back unchanged and unfixed.
    if (!IsDeviceName(deviceName) || deviceName.find(':') != std::string::npos)
        return deviceName;
    // "2-1.3": port 3 of hub "2-1"; "2-3": port 3 of root hub "usb2".
    const std::size_t dot = deviceName.rfind('.');
    const std::size_t dash = deviceName.find('-');
    std::string hub, number;
    // The last dot splits off the port on a non-root hub; with no dot the part before the first
    // dash is the bus, so "2-3" gives hub "usb2" and port "3". A name with neither, such as
    // "usb1", finds no hub and comes back as it is.
    if (dot != std::string::npos) {
        hub = deviceName.substr(0, dot);
        number = deviceName.substr(dot + 1);
    } else if (dash != std::string::npos) {
        hub = "usb" + deviceName.substr(0, dash);
        number = deviceName.substr(dash + 1);
    }
    if (hub.empty() || number.empty() || number.size() > 3 ||
        !std::all_of(number.begin(), number.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return deviceName;
    const int speed = Speed(roots_, hub);
    // A speed of 0 means the hub's folder cannot be read now, which is not fixed.
    if (speed == 0)
        return deviceName; // the hub is not there (now)
    // A hub below 5000 Mbit/s is a USB 2 side, whose names already are socket names.
    if (speed < 5000) {
        fixed = true;
        return deviceName;
    }
    std::string peerHub;
    int peerPort = 0;
    // A SuperSpeed hub port with no readable peer link keeps its own name, unfixed, as the link
    // may still appear.
    if (!PeerOf(roots_, hub, std::stoi(number), peerHub, peerPort))
        return deviceName;
    const int peerSpeed = Speed(roots_, peerHub);
    if (peerSpeed == 0)
        return deviceName;
    fixed = true;
    // Only a USB 2 peer changes the name: "4-1.3", whose hub "4-1" port 3 peers with "2-1" port 3,
    // gives ChildName("2-1", 3) = "2-1.3"; a SuperSpeed peer keeps the name.
    return peerSpeed >= 5000 ? deviceName : ChildName(peerHub, peerPort);
}

uint64_t SysfsUsbTopology::DeviceEventSeqnum() {
    const auto text = ReadAttr(roots_.sys / "kernel" / "uevent_seqnum");
    // Up to 19 digits keeps stoull clear of overflow; any other text or an unreadable file gives
    // 0.
    if (!text || text->empty() || text->size() > 19 ||
        !std::all_of(text->begin(), text->end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return 0;
    return std::stoull(*text);
}

} // namespace platform::sysfs

namespace platform {

void UsbTopologyChanged() {
    // The release pairs with SocketOf's acquire load; every thread's cache empties on its next
    // lookup, for every instance.
    sysfs::g_generation.fetch_add(1, std::memory_order_release);
}

} // namespace platform
