#pragma once
// The road's download step: every port whose preformat passed gets the download (one worker
// thread per port, on its own copy of the run settings, as the MP run's port workers do);
// then a simulated drive boots from what was written, and one line per port says whether it
// booted.
#include "app/road.h"

#include <iosfwd>
#include <vector>

namespace app {

void DownloadPorts(std::vector<RoadPort>& ports, std::ostream& out);

} // namespace app
