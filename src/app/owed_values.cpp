/*
 * Keeps one reason text per port behind one mutex, where an empty string means the port owes
 * nothing. Each call ignores a port outside 0 to kPortDevInfoCount - 1, and OwedOperatorValue
 * returns empty for it.
 */
#include "app/owed_values.h"

#include "zavuv/log.h"
#include "zavuv/usb_topology_record.h"

#include <array>
#include <mutex>

namespace app {

namespace {

std::mutex g_lock;
std::array<std::string, kPortDevInfoCount> g_owed;

bool ValidPort(int port) {
    return port >= 0 && port < kPortDevInfoCount;
}

} // namespace

void OweOperatorValue(int port, const std::string& why) {
    // An empty reason would read as no mark, so it is not stored.
    if (!ValidPort(port) || why.empty())
        return;
    const std::lock_guard<std::mutex> lock(g_lock);
    g_owed[static_cast<std::size_t>(port)] = why;
}

std::string OwedOperatorValue(int port) {
    if (!ValidPort(port))
        return {};
    const std::lock_guard<std::mutex> lock(g_lock);
    return g_owed[static_cast<std::size_t>(port)];
}

void ClearOwedValue(int port) {
    if (!ValidPort(port))
        return;
    const std::lock_guard<std::mutex> lock(g_lock);
    // The log line appears only when a mark is actually dropped.
    if (!g_owed[static_cast<std::size_t>(port)].empty())
        LogPrint("######### - Port %d: its drive no longer owes the operator's value\n", port + 1);
    g_owed[static_cast<std::size_t>(port)].clear();
}

void ForgetOwedValues() {
    const std::lock_guard<std::mutex> lock(g_lock);
    for (std::string& why : g_owed)
        why.clear();
}

} // namespace app
