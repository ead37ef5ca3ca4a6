#pragma once
// The host's IPv4 address as text: the non-loopback IPv4 addresses of the host's
// interfaces in system order, the last one kept; "0.0.0.0" when there is none.
#include <string>
#include <vector>

namespace platform {

struct InterfaceAddress {
    std::string address; // dotted IPv4 text
    bool loopback = false;
};

// The rule on a list of addresses (tests give their own).
std::string ChooseHostAddress(const std::vector<InterfaceAddress>& addresses);
// The IPv4 addresses of the host's interfaces, in the order the system lists them.
std::vector<InterfaceAddress> HostIPv4Addresses();
// ChooseHostAddress(HostIPv4Addresses()).
std::string HostAddressText();

} // namespace platform
