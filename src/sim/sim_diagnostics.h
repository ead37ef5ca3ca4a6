#pragma once
// What the diagnostic program (GDP) of a simulated drive reports about its flash, DRAM and
// interfaces: the flash-module record, flash IDs per CE, VID bytes, the flash diagnostics and
// their error block, the DQS sweep, the pattern loop, tProg timings, the M26/N28 check and the
// DRAM test. The defaults describe a healthy drive; each field scripts one failure.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace sim {

// A chip enable of one channel.
using SimCe = std::pair<uint8_t, uint8_t>; // (channel, CE)
// One die slot as the vendor commands address it: (channel, bank), bank = CE x LUNs + LUN.
using SimSlot = std::pair<uint8_t, uint8_t>;

struct SimDiagnostics {
    // CEs of the board whose die does not answer: their flash ID reads zeros, the module
    // record leaves them out, their VID bytes read 0.
    std::vector<SimCe> deadCe;
    // CEs outside the board that still answer in the module record (a stray CE line).
    std::vector<SimCe> extraCe;
    // A flash ID that differs from the geometry's on one CE.
    std::map<SimCe, std::array<uint8_t, 6>> flashIdOf;
    // UNIC byte of a CE in the module record (default 0xFF answering, 1 not answering).
    std::map<SimCe, uint8_t> unicOf;

    // The five VID bytes every slot reports, and slots that report others.
    std::array<uint8_t, 5> vid{0x20, 0x20, 0x20, 0x20, 0x20};
    std::map<SimSlot, std::array<uint8_t, 5>> vidOf;

    // Flash diagnostic (0x21) by type: the error code it fails with, for how many runs
    // (-1: every run), and the slot its error record names.
    struct DiagnosticFailure {
        uint8_t code = 1;
        int runs = -1;
        SimSlot slot{0, 0};
    };
    std::map<uint8_t, DiagnosticFailure> diagnosticFailures;

    // DQS sweep result (0x42): interface, best steps and safe windows (low, high) per lane.
    uint8_t sweepInterface = 1;
    std::array<uint8_t, 4> bestDqsi{0x08, 0x08, 0x08, 0x08};
    std::array<uint8_t, 4> bestDqso{0x08, 0x08, 0x08, 0x08};
    std::array<std::pair<uint8_t, uint8_t>, 4> safeDqsi{{{0x02, 0x0E}, {0x02, 0x0E}, {0x02, 0x0E}, {0x02, 0x0E}}};
    std::array<std::pair<uint8_t, uint8_t>, 4> safeDqso{{{0x02, 0x0E}, {0x02, 0x0E}, {0x02, 0x0E}, {0x02, 0x0E}}};

    // Pattern loop (0x4E/0x4F): error bits and error count per slot (none by default).
    std::map<SimSlot, std::pair<uint32_t, uint32_t>> loopErrors;

    // tProg measurement (0x43/0x50, result 0x44/0x51): erase, program and read time of every
    // block, and program times of single blocks, keyed (channel, bank, block).
    std::array<uint16_t, 3> blockTimes{400, 120, 6};
    std::map<std::tuple<uint8_t, uint8_t, uint16_t>, uint16_t> programTimeOf;

    // M26/N28 check (0x52/0x53): the NAND type code reported for cells without a die, and
    // cells that report another value.
    uint8_t nandType = 0;
    std::map<SimCe, uint8_t> m26n28Of;

    // DRAM fault: the DRAM diagnostic (0x25) fails.
    bool dramFault = false;

    // The flash-module record (0x05) as these raw bytes instead of the board's (tests and
    // fuzzing of the host's decoding); shorter than the reply: zeros behind.
    std::optional<std::vector<uint8_t>> moduleRecordRaw;
    // The flash parameter page (0x10): its signature (bytes 0-3) and the device model
    // (bytes 44-63, blank-padded). An empty signature gives a page of zeros.
    std::string paramSignature = "ONFI";
    std::string paramModel;
};

// What the test procedures sent the controller (the last of each), for tests to assert.
struct SimReceived {
    // Pattern loop (0x4E): block, second value, loop count, mode and the pattern sectors.
    uint16_t loopBlock = 0;
    uint16_t loopValue = 0;
    uint32_t loopCount = 0;
    uint8_t loopMode = 0;
    std::vector<uint8_t> loopPattern;
    // NAND sweep (0x41): parameter byte and the pattern it stored.
    uint8_t sweepParameter = 0;
    std::vector<uint8_t> sweepPattern;
    // M26/N28 check (0x52): the block it checks.
    uint16_t m26n28Block = 0;
    // Flash diagnostic (0x21): the 16-bit value of the last run of each type.
    std::map<uint8_t, uint16_t> diagnosticValue;
    // Flash-ID reads (0x88): every pair of option bytes (5, 6) received, refused ones too.
    std::set<std::pair<uint8_t, uint8_t>> flashIdOptions;
};

// Run-time state of the diagnostics inside the drive.
struct SimDiagnosticState {
    std::map<uint8_t, int> failedRuns;                           // flash diagnostic runs that failed, per type
    std::vector<uint8_t> errorRecords;                           // 32-byte records left for the error block (0x06)
    std::vector<uint8_t> dramSetup;                              // last DRAM set-up sector (0x3D)
    uint32_t loopCount = 0;                                      // loop count of the last pattern loop (0x4E)
    std::tuple<uint8_t, uint8_t, uint16_t> tprogTarget{0, 0, 0}; // last tProg measurement
    std::vector<uint8_t> testBuffer1;                            // the second test buffer (selector 1)
    SimReceived received;
};

} // namespace sim
