#pragma once
// The road's steps through each drive's own system firmware after it booted from its
// download: Check Tables (signatures, then the bad-list cross-check), the R/W test and the
// SMART clear/preset (MP tool mode), one worker thread per port on its own copy of the run settings, one
// line per step and port.
#include "app/road.h"

#include <iosfwd>
#include <vector>

namespace app {

void SystemFirmwarePorts(std::vector<RoadPort>& ports, std::ostream& out);

} // namespace app
