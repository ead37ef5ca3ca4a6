// The cost a port's command pays for the check that the node it opened sits in the port's
// socket: the opened descriptor's device number, its sysfs device path made canonical, the
// nearest USB device on it. Measured on the host's own sysfs, on its deepest device node (a USB
// disk's sg node lies about as deep), against the open and close every command makes anyway.
#include "platform/linux/sysfs_tree.h"
#include "platform/port_socket.h"

#include <benchmark/benchmark.h>

#include <filesystem>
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

} // namespace
