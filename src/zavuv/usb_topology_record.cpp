/*
 * Defines both port-record tables, zero-filled at start, one entry per port.
 */
#include "zavuv/usb_topology_record.h"

PortDevInfo gUSBPortDevInfo[kPortDevInfoCount] = {};
PortDevInfo gPortDevInfo[kPortDevInfoCount] = {};
