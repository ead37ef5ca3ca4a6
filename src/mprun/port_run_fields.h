#pragma once
// The run fields of a port record that the run, the watchdog, Stop and the panels share:
// the result (1 pass, -1 fail, 0 nothing to count) and the failure row first in the
// record's run bytes, then the partition byte; the temperature byte follows the PSID.
#include "zavuv/usb_topology_record.h"

#include <cstdint>
#include <string>
#include <string_view>

constexpr int kWatchdogErrorRow = 46; // "T00", "Timeout"

int32_t PortResult(const PortDevInfo& rec);
void SetPortResult(PortDevInfo& rec, int32_t value);
int32_t PortFailItem(const PortDevInfo& rec);
void SetPortFailItem(PortDevInfo& rec, int32_t value);
uint8_t PortPartitionByte(const PortDevInfo& rec);
void SetPortPartitionByte(PortDevInfo& rec, uint8_t value);
int8_t PortTemperature(const PortDevInfo& rec);
// The identifiers the port's last run may have put on its drive (IdentityMark bits): the
// records name its serial number and WWN only when they are set.
uint8_t PortIdentityMarks(const PortDevInfo& rec);
void SetPortIdentityMarks(PortDevInfo& rec, uint8_t marks);
// Whether the record's serial is the counter's number or one of the reuse list (the only kind
// SNErrReuse takes back), not a scan, a typed box, the drive's own or one read from its tables;
// and whether it is the counter's value its lot wrote to every drive it numbered (lotWide),
// which SNErrReuse never takes back.
bool PortSerialFromCounter(const PortDevInfo& rec);
bool PortSerialLotWide(const PortDevInfo& rec);
void SetPortSerialFromCounter(PortDevInfo& rec, bool fromCounter, bool lotWide = false);
// A worker's end: its identity marks into the port's record, and what they say went out (the
// run's serial, its WWN) noted as carried by the drive on the port (AP_Instance sSentSN,
// sSentWWN).
void PublishIdentityMarks(int port, PortDevInfo& rec, std::string_view serial, std::string_view wwn);
// The drive's own serial as the records show it (the serial read from it, sOldSN), without the
// blanks of an unanswered IDENTIFY or of the drive's padding.
std::string DriveSerialText(const char (&sOldSN)[22]);
// What the records of a finished port name: the serial its run sent to the drive, else the
// drive's own (driveSerial), else none; the WWN its run sent, else none. Never a number that
// was only planned for the port.
std::string NamedSerial(const PortDevInfo& rec, std::string_view driveSerial);
std::string NamedWwn(const PortDevInfo& rec);

// A worker ended by its watchdog: error and failure row 46, failed; the result is left, so
// a timed-out run is not counted in the yield.
void MarkWatchdogExpired(PortDevInfo& rec);
// A worker ended by Stop: failed with the error recorded so far, result -1 (counted).
void MarkStopped(PortDevInfo& rec);
