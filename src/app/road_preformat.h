#pragma once
// The road's preformat step: Get Loader Block and Preformat on every port whose drive runs
// GDP, one worker thread per port on its own copy of the run settings (as the MP run's port
// workers do), and one line per port: the loader blocks chosen, the bad blocks the scan
// found and the preformat's result code.
#include "app/road.h"

#include <iosfwd>
#include <vector>

namespace app {

void PreformatPorts(std::vector<RoadPort>& ports, std::ostream& out);

} // namespace app
