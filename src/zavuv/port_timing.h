#pragma once
// The NAND timing a port works with. A DQS sweep on one drive tunes the I/O delays for that
// drive only: the swept words are kept in the port's own record, and the default timing set
// that the port's parameter pages carry is the program-wide set with the port's words in it.
#include "records/ap_fwset.h"

#include <cstdint>

// The port argument of an image that every port receives (the GDP program): no port's own
// delays, the program-wide set.
inline constexpr uint8_t kProgramWidePort = 0xFF;

// The default timing set (AP_FwSet set 1) with this port's swept dnphy_io_delay words, when
// a sweep of this port set them.
NandTimingSet_T PortDefaultTimingSet(uint8_t port);
// Keeps the four swept words for the port (ports out of range are ignored).
void SetPortSweptIoDelay(uint8_t port, const uint32_t (&words)[4]);
// Forgets them: the port goes back to the program-wide words.
void ClearPortSweptIoDelay(uint8_t port);
