#pragma once
// A drive that does not give back a page its system firmware is asked for: the fault rule for
// its page reads, and the host's log line that comes before such a read is sent (the hook
// where a test puts the fault in).
#include "sim/sim_faults.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace testsupport {

// The system firmware's page reads (vendor opcode 0x04) get the action: the next one, or with
// `onward` every request from it on.
inline sim::FaultRule SysPageReadFault(sim::FaultAction action, bool onward = false) {
    sim::FaultRule rule;
    rule.match = sim::FaultMatchKind::VendorOpcode;
    rule.code = 0x04;
    rule.action = action;
    rule.times = onward ? -1 : 1;
    rule.onward = onward;
    return rule;
}

// True for the log line of a system page read of physical page `page`.
inline bool IsSysPageReadLine(std::string_view line, uint16_t page) {
    char text[32];
    std::snprintf(text, sizeof text, "wPageNo = %x,", page);
    return line.find("VA_SysReadPage") != std::string_view::npos && line.find(text) != std::string_view::npos;
}

} // namespace testsupport
