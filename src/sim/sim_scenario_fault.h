#pragma once
// The fault rules of scenario files: "fault = ACTION MATCH [options]" (see sim_scenario.h).
#include "sim/sim_faults.h"
#include "sim/sim_scenario_text.h"

namespace sim::scenario {

// The rule an entry's value describes; a failure naming the entry's line when it is malformed.
FaultRule ParseFaultRule(const Entry& e);

} // namespace sim::scenario
