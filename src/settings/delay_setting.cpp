/*
 * Checks a [Setting] Delay text against the 16-bit millisecond range, and keeps, under one mutex,
 * the refusal the settings in force were read with, for START and the save-back to read.
 */
#include "settings/delay_setting.h"

#include <mutex>
#include <utility>

namespace settings {

namespace {
std::mutex g_mutex;
std::string g_loadedRefusal;
} // namespace

std::string DelayRefusal(std::string_view text) {
    long value = 0;
    bool whole = true;
    for (const char c : text) {
        // The loop stops once the value passes 65535, so a long run of digits stops growing:
        // "700000" breaks at its sixth digit, while "65536" ends the loop and fails the check
        // below. An empty text passes as 0.
        if (c < '0' || c > '9' || value > kDelayMaxMs) {
            whole = false;
            break;
        }
        value = value * 10 + (c - '0');
    }
    if (whole && value <= kDelayMaxMs)
        return {};
    return "[Setting] Delay \"" + std::string(text) +
           "\" is refused: Delay takes a whole number of milliseconds, 0-65535!";
}

std::string LoadedDelayRefusal() {
    std::lock_guard lock(g_mutex);
    return g_loadedRefusal;
}

void SetLoadedDelayRefusal(std::string refusal) {
    std::lock_guard lock(g_mutex);
    g_loadedRefusal = std::move(refusal);
}

} // namespace settings
