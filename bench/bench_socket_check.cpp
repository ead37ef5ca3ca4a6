// The cost a port's command pays for the check that the node it opened sits in the port's
// socket: the opened descriptor's device number, its sysfs device link read, the nearest USB
// device on it, and that device's socket. Measured on the host's own sysfs on its deepest device
// node (a USB disk's sg node lies about as deep), and on a small fake sysfs tree with the USB 2
// and USB 3 sides of each socket joined by peer links: a drive at high speed (its device is named
// as the socket), a drive at SuperSpeed (named by the USB 3 side), a SuperSpeed drive behind a
// hub, and the same with 16 ports checking at once. Against the open and close every command
// makes anyway.
#include "platform/linux/sysfs_tree.h"
#include "platform/linux/sysfs_usb_topology.h"
#include "platform/port_socket.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The device number of the node under /sys/dev whose device lies deepest; /dev/null's when none.
struct DeepNode {
    bool block = false;
    unsigned major = 1;
    unsigned minor = 3;
    std::size_t depth = 0;
};

DeepNode FindDeepNode() {
    DeepNode best;
    for (const char* kind : {"char", "block"}) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(fs::path("/sys/dev") / kind, ec)) {
            const fs::path target = fs::canonical(e.path(), ec);
            if (ec)
                continue;
            const std::size_t depth = static_cast<std::size_t>(std::distance(target.begin(), target.end()));
            const std::string name = e.path().filename().string();
            const std::size_t colon = name.find(':');
            if (depth <= best.depth || colon == std::string::npos)
                continue;
            best = {std::string(kind) == "block", static_cast<unsigned>(std::stoul(name.substr(0, colon))),
                    static_cast<unsigned>(std::stoul(name.substr(colon + 1))), depth};
        }
    }
    return best;
}

// The open and close of a node, as every command makes them.
void BM_OpenClose(benchmark::State& state) {
    for (auto _ : state) {
        const int fd = ::open("/dev/null", O_RDWR | O_NONBLOCK | O_CLOEXEC);
        benchmark::DoNotOptimize(fd);
        ::close(fd);
    }
}
BENCHMARK(BM_OpenClose);

// What the check adds to a command: fstat of the descriptor, the node's USB device from sysfs, the
// comparison with the socket.
void BM_SocketCheck(benchmark::State& state) {
    static const DeepNode node = FindDeepNode();
    state.SetLabel("sysfs depth " + std::to_string(node.depth));
    const int fd = ::open("/dev/null", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    platform::sysfs::Roots roots;
    for (auto _ : state) {
        struct stat st {};
        benchmark::DoNotOptimize(::fstat(fd, &st));
        const std::string device = platform::sysfs::UsbDeviceOfNode(roots, node.block, node.major, node.minor);
        benchmark::DoNotOptimize(device == "2-1");
    }
    ::close(fd);
}
BENCHMARK(BM_SocketCheck);

// A fake sysfs tree as the kernel lays it out: root hubs usb1 (high speed) and usb2 (SuperSpeed)
// on one controller, their ports joined by peer links; a hub in socket 1-2 with its USB 2 side
// "1-2" and its USB 3 side "2-2", ports joined likewise. Three drives with sg nodes 21:0-2.
class FakeSysfs {
public:
    FakeSysfs() : root_(fs::temp_directory_path() / ("vorlane_bench_sysfs_" + std::to_string(::getpid()))) {
        fs::remove_all(root_);
        roots_.sys = root_ / "sys";
        roots_.proc = root_ / "proc";
        roots_.dev = root_ / "dev";
        fs::create_directories(roots_.sys / "bus/usb/devices");
        fs::create_directories(roots_.sys / "dev/char");
        const fs::path pci = roots_.sys / "devices/pci0000:00/0000:00:14.0";
        const fs::path usb1 = Hub(pci, "usb1", "1-0:1.0", 480);
        const fs::path usb2 = Hub(pci, "usb2", "2-0:1.0", 5000);
        for (int p = 1; p <= 4; ++p)
            Peer(usb1 / "1-0:1.0" / ("usb1-port" + std::to_string(p)),
                 usb2 / "2-0:1.0" / ("usb2-port" + std::to_string(p)));
        const fs::path hub2 = Hub(usb1, "1-2", "1-2:1.0", 480);
        const fs::path hub3 = Hub(usb2, "2-2", "2-2:1.0", 5000);
        for (int p = 1; p <= 4; ++p)
            Peer(hub2 / "1-2:1.0" / ("1-2-port" + std::to_string(p)),
                 hub3 / "2-2:1.0" / ("2-2-port" + std::to_string(p)));
        Drive(usb1, "1-3", 480, 0);    // high speed: the device is the socket's own name
        Drive(usb2, "2-1", 5000, 1);   // SuperSpeed in socket 1-1
        Drive(hub3, "2-2.3", 5000, 2); // SuperSpeed behind the hub, socket 1-2.3
    }
    ~FakeSysfs() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    const platform::sysfs::Roots& Roots() const { return roots_; }

private:
    static void Attr(const fs::path& dir, const char* name, const std::string& value) {
        fs::create_directories(dir);
        std::ofstream(dir / name) << value << "\n";
    }
    fs::path Device(const fs::path& parent, const std::string& name, int speed, int maxchild) {
        const fs::path dir = parent / name;
        Attr(dir, "speed", std::to_string(speed));
        Attr(dir, "maxchild", std::to_string(maxchild));
        Attr(dir, "bDeviceClass", maxchild > 0 ? "09" : "00");
        fs::create_directory_symlink(dir, roots_.sys / "bus/usb/devices" / name);
        return dir;
    }
    fs::path Hub(const fs::path& parent, const std::string& name, const std::string& iface, int speed) {
        const fs::path dir = Device(parent, name, speed, 4);
        for (int p = 1; p <= 4; ++p)
            fs::create_directories(dir / iface / (name + "-port" + std::to_string(p)));
        return dir;
    }
    static void Peer(const fs::path& a, const fs::path& b) {
        fs::create_directory_symlink(b, a / "peer");
        fs::create_directory_symlink(a, b / "peer");
    }
    void Drive(const fs::path& parent, const std::string& name, int speed, int minor) {
        const fs::path dir = Device(parent, name, speed, 0);
        const fs::path sg =
            dir / (name + ":1.0") / "host7/target7:0:0/7:0:0:0/scsi_generic" / ("sg" + std::to_string(minor));
        fs::create_directories(sg);
        fs::create_directory_symlink(sg, roots_.sys / "dev/char" / ("21:" + std::to_string(minor)));
    }

    fs::path root_;
    platform::sysfs::Roots roots_;
};

const FakeSysfs& Tree() {
    static const FakeSysfs tree;
    return tree;
}

// The whole check of one command on the fake tree: the descriptor's device number, the node's USB
// device, and whether it sits in the port's socket (each thread is one port). range(0) picks the
// drive: 0 high speed, 1 SuperSpeed, 2 SuperSpeed behind a hub.
void BM_SocketCheckFakeTree(benchmark::State& state) {
    static const char* const kSockets[] = {"1-3", "1-1", "1-2.3"};
    static const char* const kLabels[] = {"high speed", "SuperSpeed", "SuperSpeed behind a hub"};
    const int drive = static_cast<int>(state.range(0));
    static platform::sysfs::SysfsUsbTopology usb(Tree().Roots());
    const int fd = ::open("/dev/null", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    bool in = true;
    for (auto _ : state) {
        struct stat st {};
        benchmark::DoNotOptimize(::fstat(fd, &st));
        const std::string device =
            platform::sysfs::UsbDeviceOfNode(Tree().Roots(), false, 21, static_cast<unsigned>(drive));
        in = in && platform::DeviceInSocket(device, kSockets[drive], usb);
    }
    ::close(fd);
    if (!in)
        state.SkipWithError("the drive was not found in its socket");
    state.SetLabel(kLabels[drive]);
}
BENCHMARK(BM_SocketCheckFakeTree)->DenseRange(0, 2)->Threads(1)->Threads(16)->UseRealTime();

// The same check when the socket of the device is looked up in sysfs on every command (the hub's
// speed, its port's peer link): what a command would pay without the sockets kept by name.
void BM_SocketCheckFakeTreeWalked(benchmark::State& state) {
    static platform::sysfs::SysfsUsbTopology usb(Tree().Roots());
    bool in = true;
    for (auto _ : state) {
        platform::UsbTopologyChanged();
        const std::string device = platform::sysfs::UsbDeviceOfNode(Tree().Roots(), false, 21, 1);
        in = in && platform::DeviceInSocket(device, "1-1", usb);
    }
    if (!in)
        state.SkipWithError("the drive was not found in its socket");
}
BENCHMARK(BM_SocketCheckFakeTreeWalked);

} // namespace
