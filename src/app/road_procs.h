#pragma once
// The road's test-item step: the first four test items of an MP run (flash module, bus
// interface, flash interface, DRAM) on one port's drive after GDP was loaded, run as a port
// worker runs them, each result printed, a failed item with the operator lines of its records.
#include "app/road.h"

#include <iosfwd>

namespace app {

void RunTestItemsOnPort(RoadPort& p, std::ostream& out);

} // namespace app
