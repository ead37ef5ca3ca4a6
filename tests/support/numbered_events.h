#pragma once
// A USB topology that only numbers device events, as a test moves them on: it lists no hub and
// answers every other question with nothing.
#include "platform/usb_topology_source.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class NumberedEvents : public platform::UsbTopologySource {
public:
    bool ListHubInterfaces(std::vector<std::string>&) override { return true; }
    int OpenHub(const std::string&) override { return -1; }
    void CloseHub(int) override {}
    bool NodeInformation(int, platform::UsbNodeInformation&) override { return false; }
    bool NodeConnectionInformation(int, uint32_t, platform::UsbConnectionInformation&) override { return false; }
    bool NodeConnectionName(int, uint32_t, std::string&) override { return false; }
    bool NodeConnectionDriverKeyName(int, uint32_t, std::string&) override { return false; }
    bool FindDeviceInstanceByDriverKey(const std::string&, std::string&) override { return false; }
    int LastError() const override { return 0; }
    uint64_t DeviceEventSeqnum() override { return seq; }
    std::atomic<uint64_t> seq{100}; // the kernel's number of the last event (read by other threads)
};

} // namespace testsupport
