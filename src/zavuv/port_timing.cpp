/*
 * Builds a port's default timing set from program-wide set 1, overlaying the port's own swept I/O
 * delay words when its flag is set. The setters keep or drop those words per port.
 */
#include "zavuv/port_timing.h"

#include "records/records.h"
#include "zavuv/ap_instance.h"

#include <algorithm>
#include <cstring>

NandTimingSet_T PortDefaultTimingSet(uint8_t port) {
    NandTimingSet_T set = AP_FwSet.timing_setting_after_setfeature[1];
    // kProgramWidePort and any other out-of-range port skip the overlay.
    if (port < kApPortCount && AP_Instance[port].bSweptIoDelay)
        std::memcpy(&set.dnphy_io_delay, AP_Instance[port].dwSweptIoDelay, sizeof set.dnphy_io_delay);
    return set;
}

void SetPortSweptIoDelay(uint8_t port, const uint32_t (&words)[4]) {
    if (port >= kApPortCount)
        return;
    std::copy(std::begin(words), std::end(words), std::begin(AP_Instance[port].dwSweptIoDelay));
    AP_Instance[port].bSweptIoDelay = 1;
}

void ClearPortSweptIoDelay(uint8_t port) {
    if (port < kApPortCount)
        AP_Instance[port].bSweptIoDelay = 0;
}
