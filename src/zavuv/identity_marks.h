#pragma once
// Which of a port's identifiers its drive may carry since the port's current run began. The
// writers mark the port just before the first page or command that carries the serial number
// (or the WWN) goes out, so a run that fails after that point still knows the drive may report
// them: such a serial is never handed out again, and the run's records name it.
#include <cstdint>

enum IdentityMark : uint8_t {
    kMarkSerial = 1, // the serial number went out
    kMarkWwn = 2,    // the WWN went out
};

// Out-of-range ports are ignored (clear, mark) or give 0.
void ClearIdentityMarks(uint8_t port);
void MarkIdentitySent(uint8_t port, uint8_t marks);
uint8_t IdentityMarks(uint8_t port);
