/*
 * Holds, per port, the words of the last refusal to send commands that a bridge path cannot carry.
 * RefuseNotCarried and RefuseUnaskedSystemMode build the text, log it and store it under one
 * mutex. TakeNotCarriedWhy hands the text out and empties the slot, so each refusal is reported
 * once.
 */
#include "zavuv/not_carried.h"

#include "zavuv/ap_instance.h"
#include "zavuv/log.h"
#include "zavuv/usb_topology_record.h"
#include "zavuv/vendor_exec.h"

#include <array>
#include <mutex>
#include <utility>

namespace {

std::mutex gLock;
std::array<std::string, kApPortCount> gWhy;

// Ports beyond the device-info table report bridge type 0 in the refusal text.
int BridgeType(uint8_t port) {
    return port < kPortDevInfoCount ? static_cast<int>(gPortDevInfo[port].nChipType) : 0;
}

// The log line is written before the lock is taken. The stored text replaces any earlier refusal
// that has not yet been taken.
void Keep(uint8_t port, std::string_view step, const std::string& why) {
    LogPrint("Port(%d) %.*s %s\n", port + 1, static_cast<int>(step.size()), step.data(), why.c_str());
    const std::lock_guard guard(gLock);
    gWhy[port] = why;
}

} // namespace

// Example: {{false, kCmdNandSweep}, {true, kCmdPatternLoop}} yields only PATTERN LOOP.
std::vector<std::string_view> AskedCommands(std::initializer_list<std::pair<bool, std::string_view>> commands) {
    std::vector<std::string_view> asked;
    for (const auto& [on, command] : commands)
        if (on)
            asked.push_back(command);
    return asked;
}

std::string NotCarriedWhy(uint8_t port, const std::vector<std::string_view>& commands) {
    if (commands.empty() || !IsBridgePathPort(port))
        return {};
    // Names are joined with " / " in the order they were asked.
    std::string names;
    for (std::string_view c : commands) {
        if (!names.empty())
            names += " / ";
        names += c;
    }
    return "not sent: bridge type " + std::to_string(BridgeType(port)) + " carries no " + names;
}

bool RefuseNotCarried(uint8_t port, std::string_view step, const std::vector<std::string_view>& commands) {
    const std::string why = NotCarriedWhy(port, commands);
    if (why.empty())
        return false;
    Keep(port, step, why);
    return true;
}

bool RefuseUnaskedSystemMode(uint8_t port, std::string_view step) {
    if (!IsBridgePathPort(port))
        return false;
    Keep(port, step,
         "not checked: bridge type " + std::to_string(BridgeType(port)) + " does not tell the running firmware");
    return true;
}

std::string TakeNotCarriedWhy(uint8_t port) {
    if (port >= kApPortCount)
        return {};
    const std::lock_guard guard(gLock);
    return std::exchange(gWhy[port], std::string());
}
