#pragma once
// Ways a test loses a simulated drive part way, after a number of the requests it is sent.
#include "sim/sim_drive.h"
#include "sim/sim_faults.h"

#include <cstddef>
#include <cstdint>

namespace testsupport {

// The drive leaves the bus: `requests` more are answered, the next fails to open.
inline void DropAfter(sim::SimDrive& d, std::size_t requests) {
    d.VanishAfter(static_cast<uint32_t>(requests));
}

// The drive's controller restarts at the request after `requests` more (FaultAction::Reset):
// the diagnostic program gives way to the firmware in flash, a firmware from flash starts again.
inline void RestartAfter(sim::SimDrive& d, std::size_t requests) {
    sim::FaultRule rule;
    rule.action = sim::FaultAction::Reset;
    rule.skip = static_cast<int>(requests);
    rule.times = 1;
    d.AddFault(rule);
}

} // namespace testsupport
