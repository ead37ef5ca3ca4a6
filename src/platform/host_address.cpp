/*
 * Lists the host's IPv4 interface addresses with getifaddrs and picks one of them as text.
 */
#include "platform/host_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace platform {

std::string ChooseHostAddress(const std::vector<InterfaceAddress>& addresses) {
    std::string chosen = "0.0.0.0";
    for (const InterfaceAddress& a : addresses) {
        if (!a.loopback && !a.address.empty())
            chosen = a.address;
    }
    return chosen;
}

std::vector<InterfaceAddress> HostIPv4Addresses() {
    std::vector<InterfaceAddress> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return out;
    for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        // Entries with no address or of another family, such as IPv6, are skipped.
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr)
            continue;
        out.push_back({text, (i->ifa_flags & IFF_LOOPBACK) != 0});
    }
    freeifaddrs(list);
    return out;
}

std::string HostAddressText() {
    return ChooseHostAddress(HostIPv4Addresses());
}

} // namespace platform
