#pragma once
// The results an earlier burn-in / sorting run left in a drive's NAND: per die one result
// block whose pages hold the bad-block table, the mark page, the RDT error records, the
// factory bitmaps, the whole-info page, the die-info list, the ECC page and the end page.
// EncodeResultRun lays the pages out as the sorting firmware writes them; SimDrive::
// LoadResultRun writes them and makes the result-block scan report the blocks.
#include "sim/sim_geometry.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sim {

struct SimResultUnit {
    uint16_t unit = 0;
    uint8_t mask = 0; // bit p = plane p bad
};

// One raw error record as the firmware logs it.
struct SimErrorRecord {
    uint8_t chipBank = 0; // die x bank count + bank
    uint8_t channel = 0;
    uint8_t planeMask = 0;
    uint8_t errorType = 0;
    uint16_t page = 0;
    uint16_t unit = 0;
    uint8_t eccInfo = 0;
    uint8_t action = 0;
    bool slc = false;
    uint8_t readLoop = 0;
    uint8_t thermal = 0;
    uint16_t errorLoop = 0;
    uint32_t ticks = 0;
};

struct SimResultDie {
    // Where the die is (NAND channel, CE, LUN) and its result block (0: the die has none).
    uint8_t channel = 0, ce = 0, lun = 0;
    uint16_t block = 0;
    // The firmware's numbering of the die (mark page bytes 5188-5190).
    uint8_t tagBK = 0, tagCH = 0, tagDie = 0;
    uint8_t markMaxBBDie = 0;
    // Bad-block table; bbNum overrides the entry count written at bytes 2-3.
    std::vector<SimResultUnit> badUnits;
    std::optional<uint16_t> bbNum;
    std::vector<SimResultUnit> factoryUnits; // the die's factory bitmap
    uint8_t eccValue = 0;                    // max error bits of every block on the ECC page
    bool finished = true;                    // end page written ("SORT"); false: left blank
    std::vector<uint16_t> blankPages;        // logical pages the firmware never wrote (erased)
    // Its die-info record (record tagDie).
    std::array<uint8_t, 7> flashId{0xA5, 0x3C, 0x98, 0xB3, 0x76, 0xE2, 0x00};
    uint16_t badBlockCount = 0;
    std::array<uint16_t, 4> planeBBs{};
    uint16_t eccFailNum = 0, programFailNum = 0, eraseFailNum = 0;
    uint8_t factoryVerdict = 0;
    uint16_t factoryBadNum = 0, slcUncNum = 0;
    uint8_t tEraseSlc = 2, tErase = 5;
    uint16_t tProgSlc = 180, tReadSlc = 30, tProg = 900, tRead = 60;
    uint8_t bResult = 0; // whole-info byte 80 + tagDie
};

// The sorting firmware's UART output: text pages from page 128 of one block of one die.
struct SimUartLog {
    uint8_t channel = 0, ce = 0;
    uint16_t block = 0;
    std::vector<std::string> pages; // page 128 + k holds text k
};

struct SimResultRun {
    std::optional<SimUartLog> uart;
    std::vector<SimResultDie> dies;
    // Mark page counters of the drive: TBB, ECC, PF, EF, FBB.
    std::array<uint32_t, 5> markCounts{};
    // Page counts of the error and factory runs (mark page index entries 0 and 1).
    uint16_t errorPages = 1, factoryPages = 4;
    // Factory bitmap bytes per die (784, or 1000 for the "BIC4" parts of kind 3).
    uint16_t factoryBitmapBytes = 784;
    std::vector<SimErrorRecord> errors;
    bool errorEnd = true;     // an 0xAA record after the last one
    uint8_t dieInfoCount = 8; // records on the die-info page (at least the highest tagDie + 1)
    bool dieInfoEnd = true;   // 0xEE after them; false: the page is full of records
    // Whole-info page.
    uint8_t flashTestResult = 0;
    uint32_t runTicks = 400 * 3723; // 1:02:03
    uint16_t maxBBPerPlane = 50, maxBBPerDie = 100, maxReadFailPerPlane = 10;
    std::vector<uint8_t> serial = {'V', 'D', 'R', 'S', 'L', 'T', '0', '0', '0', '1'}; // raw bytes at 16..63
    bool serialNul = true;                                                            // NUL after the serial
    std::string fwVersion = "R1A0B2";                                                 // written at 64
    int fwVersionEndAt = 70; // 0xAA at this byte (70..73), or none (0)
    uint8_t errBitTh = 40, slcErrBitTh = 30;
    uint16_t maxPFPerPlane = 8, maxEFPerPlane = 8;
    uint16_t tsad = 70;
    uint8_t openCardTemp = 35, maxSRIndex = 3, lastLoopFail = 0;
    uint16_t maxBBPerDrive = 0, maxPFPerDrive = 0, maxEFPerDrive = 0;
    bool inherited = false;
    std::array<std::pair<uint8_t, uint16_t>, 10> sfr{};
    uint32_t totalLoops = 12;
    uint16_t slcLoops = 4;
    std::string dozVersion = "DOZ-1.02.03", gdpVersion = "GDP-2.01", thirdText = "SIM-BURNIN-RUN-1";
};

// One page the run leaves: where it lies and its bytes (one page of the geometry).
struct SimResultPage {
    uint8_t channel = 0, bank = 0; // bank = ce x LUNs + LUN
    uint16_t block = 0, page = 0;
    std::vector<uint8_t> bytes;
};

// The pages of a run; pageMap turns the logical page numbers into physical ones (empty: the
// identity).
std::vector<SimResultPage> EncodeResultRun(const SimResultRun& run, const SimGeometry& geometry,
                                           std::span<const uint16_t> pageMap);

// The fixture run: every die of the geometry with a result block, 8 die-info records, one
// error page with one record, four factory pages; every die passes.
SimResultRun FixtureResultRun(const SimGeometry& geometry);

} // namespace sim
