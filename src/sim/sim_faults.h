#pragma once
// Faults that a test (or a demo scenario) injects into a simulated drive. A rule matches
// requests by what they carry and replaces the drive's normal answer for a number of them.
#include <cstdint>

namespace sim {

enum class FaultAction : uint8_t {
    Fail,        // CHECK CONDITION, ABORTED COMMAND (ATA: status ERR, error ABRT); no data moves
    MediumError, // CHECK CONDITION, MEDIUM ERROR / unrecovered read error (ATA: ERR + UNC); no data moves
    ShortReply,  // the data phase moves only shortBytes bytes; the rest of the buffer is untouched
    Garbage,     // the command "succeeds" but a data-in phase is filled with pseudo-random bytes
    ControlFail, // the request itself fails (IoStatus::ControlFailed, lastError EIO)
    Delay,       // the answer is normal but takes delayMs of device time (on the current clock)
    Timeout,     // nothing comes back: the request's time-out passes, then ControlFailed (ETIMEDOUT)
    Vanish,      // the drive leaves the bus: this request fails (ControlFailed, ENODEV), later ones do not open
    Hang,        // the request is answered, but the controller's jobs hang: every GDP program running or
                 // started from now on stays busy (0xAA) until the drive is power-cycled (PowerCycle)
    Reset,       // the controller restarts while the request is under way: the request is aborted; the
                 // diagnostic program (it ran from RAM) or a loader gives way to the boot from flash, a
                 // firmware from flash starts again; the vendor tunnel is closed, NAND and SPI are kept
};

enum class FaultMatchKind : uint8_t {
    Any,          // every request
    VendorOpcode, // a vendor command with this opcode (bridge CDB, or tunnel command and data phases)
    AtaCommand,   // an ATA command byte (ATA pass-through CDBs and the native ATA route)
    ScsiOpcode,   // the first CDB byte
    LbaRange,     // an ordinary (not tunnel) read or write touching [lbaFirst, lbaLast]
};

enum class FaultDir : uint8_t { Any, Read, Write };

struct FaultRule {
    FaultMatchKind match = FaultMatchKind::Any;
    uint8_t code = 0; // opcode or command byte for the matching kinds that use one
    uint64_t lbaFirst = 0;
    uint64_t lbaLast = 0;
    FaultDir dir = FaultDir::Any;
    FaultAction action = FaultAction::Fail;
    int skip = 0;            // let this many matching requests pass first
    int times = -1;          // then act on this many (-1: for ever)
    uint32_t shortBytes = 0; // ShortReply: bytes that do move
    uint32_t delayMs = 0;    // Delay: device time taken
    // Once the rule has acted on its first match, it matches every request (in its direction):
    // "from this request on".
    bool onward = false;
};

} // namespace sim
