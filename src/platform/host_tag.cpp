#include "platform/host_tag.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

namespace platform {

namespace {

std::string FirstLine(const char* path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The host name in letters, digits and '-' (anything else becomes '-'), at most 32 of them.
std::string HostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "host";
    std::string out;
    for (const char* c = name; *c != '\0' && out.size() < 32; ++c)
        out += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '-';
    return out;
}

} // namespace

const std::string& HostTag() {
    static const std::string tag = [] {
        // The machine id (systemd's, else D-Bus's) tells apart machines that share a host
        // name, clones included once their id is renewed.
        std::string id = FirstLine("/etc/machine-id");
        if (id.empty())
            id = FirstLine("/var/lib/dbus/machine-id");
        uint64_t hash = 14695981039346656037ULL; // FNV-1a
        for (const unsigned char c : id) {
            hash ^= c;
            hash *= 1099511628211ULL;
        }
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
        return "vorlane-" + HostName() + "-" + hex;
    }();
    return tag;
}

} // namespace platform
