#pragma once
// Who the drive on a port says it is, read by IDENTIFY as the station reads it.
#include "platform/station_owners.h"
#include "zavuv/mode_control.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

struct DriveIdentity {
    std::string serial, wwn;
};

// What the drive on a port (0-based) reports in IDENTIFY: its serial (blanks after it cut) and
// its WWN (words 108-111 as 16 hexadecimal digits).
inline DriveIdentity IdentifyOf(int port) {
    const std::lock_guard<platform::PortDeviceMutex> lock(platform::PortDeviceLock(port));
    std::vector<uint8_t> id(512, 0);
    if (!VP_Identify(static_cast<uint8_t>(port), id.data(), 1))
        return {"(no IDENTIFY)", ""};
    DriveIdentity r;
    for (int i = 20; i < 40; ++i)
        r.serial += static_cast<char>(id[static_cast<std::size_t>(i ^ 1)]);
    r.serial.erase(r.serial.find_last_not_of(' ') + 1);
    char word[8];
    for (int w = 108; w < 112; ++w) {
        std::snprintf(word, sizeof word, "%02X%02X", id[static_cast<std::size_t>(2 * w + 1)],
                      id[static_cast<std::size_t>(2 * w)]);
        r.wwn += word;
    }
    return r;
}
