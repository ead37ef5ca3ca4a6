#pragma once
// Each port's DozTableSet: what the preformat's table engine built for the drive on that
// port, read by the download's page writers. Allocated on first use, kept for the program.
#include <cstdint>

#include "tableformat/doz_table_set.h"

// port must be below 128 (an index past it takes the last port's set, logged by the caller).
DozTableSet& PortTableSet(uint8_t port);
