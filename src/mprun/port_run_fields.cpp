/*
 * Reads and writes the values packed into a port record's raw run bytes. The layout is the result
 * in bytes 0-3, the failure row in bytes 4-7 and the partition byte in byte 8. Identity marks and
 * the serial's origin sit in the further run bytes. The identity marks decide whether NamedSerial
 * and NamedWwn report what the run sent.
 */
#include "mprun/port_run_fields.h"

#include "zavuv/ap_instance.h"
#include "zavuv/identity_marks.h"
#include "zavuv/text_helpers.h"

#include <cstring>

namespace {
// memcpy reads the four bytes in native order at any alignment. A pointer cast could not promise
// that.
int32_t ReadInt(const uint8_t* p) {
    int32_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return v;
}
void WriteInt(uint8_t* p, int32_t v) {
    std::memcpy(p, &v, sizeof v);
}
} // namespace

int32_t PortResult(const PortDevInfo& rec) {
    return ReadInt(rec.bRunFields);
}
void SetPortResult(PortDevInfo& rec, int32_t value) {
    WriteInt(rec.bRunFields, value);
}
int32_t PortFailItem(const PortDevInfo& rec) {
    return ReadInt(rec.bRunFields + 4);
}
void SetPortFailItem(PortDevInfo& rec, int32_t value) {
    WriteInt(rec.bRunFields + 4, value);
}
uint8_t PortPartitionByte(const PortDevInfo& rec) {
    return rec.bRunFields[8];
}
void SetPortPartitionByte(PortDevInfo& rec, uint8_t value) {
    rec.bRunFields[8] = value;
}
int8_t PortTemperature(const PortDevInfo& rec) {
    return static_cast<int8_t>(rec.bFurtherRunField[0]);
}
uint8_t PortIdentityMarks(const PortDevInfo& rec) {
    return rec.bFurtherRunFields[0];
}
void SetPortIdentityMarks(PortDevInfo& rec, uint8_t marks) {
    rec.bFurtherRunFields[0] = marks;
}
// The serial's byte: 0 not the counter's, 1 the counter's, 2 the counter's value of a lot.
bool PortSerialFromCounter(const PortDevInfo& rec) {
    return rec.bFurtherRunFields[1] != 0;
}
bool PortSerialLotWide(const PortDevInfo& rec) {
    return rec.bFurtherRunFields[1] == 2;
}
void SetPortSerialFromCounter(PortDevInfo& rec, bool fromCounter, bool lotWide) {
    // No counter gives 0, the counter gives 1, and a lot-wide counter value gives 2. lotWide
    // counts only when fromCounter is set.
    rec.bFurtherRunFields[1] = !fromCounter ? 0 : lotWide ? 2 : 1;
}

void PublishIdentityMarks(int port, PortDevInfo& rec, std::string_view serial, std::string_view wwn) {
    // Ports outside the AP_Instance range leave both the record and the instance untouched.
    if (port < 0 || port >= kApPortCount)
        return;
    const uint8_t marks = IdentityMarks(static_cast<uint8_t>(port));
    SetPortIdentityMarks(rec, marks);
    AP_Instance_T& inst = AP_Instance[port];
    // Only the identifiers the marks say went out are recorded. A cleared bit keeps the previous
    // sSentSN or sSentWWN.
    if ((marks & kMarkSerial) != 0)
        inst.sSentSN = TrimBlanks(serial); // as the drive reports it, without its field's blanks
    if ((marks & kMarkWwn) != 0)
        inst.sSentWWN = wwn;
}

// strnlen stops at 22 bytes, so a field with no terminator is still read within bounds.
std::string DriveSerialText(const char (&sOldSN)[22]) {
    return TrimBlanks(std::string_view(sOldSN, strnlen(sOldSN, sizeof sOldSN)));
}

std::string NamedSerial(const PortDevInfo& rec, std::string_view driveSerial) {
    if ((PortIdentityMarks(rec) & kMarkSerial) != 0)
        return {rec.sSerialNumber, strnlen(rec.sSerialNumber, sizeof rec.sSerialNumber)};
    return std::string(driveSerial);
}

std::string NamedWwn(const PortDevInfo& rec) {
    if ((PortIdentityMarks(rec) & kMarkWwn) != 0)
        return {rec.sWWN, strnlen(rec.sWWN, sizeof rec.sWWN)};
    return {};
}

void MarkWatchdogExpired(PortDevInfo& rec) {
    // The result is not touched here.
    rec.nErrorCode = kWatchdogErrorRow;
    SetPortFailItem(rec, kWatchdogErrorRow);
    rec.nExecuteStatus = -1;
}

void MarkStopped(PortDevInfo& rec) {
    rec.nExecuteStatus = -1;
    // The failure row takes whatever error code the record already holds.
    SetPortFailItem(rec, rec.nErrorCode);
    SetPortResult(rec, -1);
}
