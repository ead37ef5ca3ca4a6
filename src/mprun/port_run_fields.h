#pragma once
// The run fields of a port record that the run, the watchdog, Stop and the panels share:
// the result (1 pass, -1 fail, 0 nothing to count) and the failure row first in the
// record's run bytes, then the partition byte; the temperature byte follows the PSID.
#include "zavuv/usb_topology_record.h"

#include <cstdint>

constexpr int kWatchdogErrorRow = 46; // "T00", "Timeout"

int32_t PortResult(const PortDevInfo& rec);
void SetPortResult(PortDevInfo& rec, int32_t value);
int32_t PortFailItem(const PortDevInfo& rec);
void SetPortFailItem(PortDevInfo& rec, int32_t value);
uint8_t PortPartitionByte(const PortDevInfo& rec);
void SetPortPartitionByte(PortDevInfo& rec, uint8_t value);
int8_t PortTemperature(const PortDevInfo& rec);

// A worker ended by its watchdog: error and failure row 46, failed; the result is left, so
// a timed-out run is not counted in the yield.
void MarkWatchdogExpired(PortDevInfo& rec);
// A worker ended by Stop: failed with the error recorded so far, result -1 (counted).
void MarkStopped(PortDevInfo& rec);
