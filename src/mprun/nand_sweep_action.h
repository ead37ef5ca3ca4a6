#pragma once
// The NAND sweep of the engineering menu, without Qt: the drive's reply record, its checks
// against the expected steps of the settings, the summary the result view shows, the best
// steps put into the current timing set and the TMC.ini save. The device part runs on the
// thread that holds the port's device lock.
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace mprun {

#pragma pack(push, 1)
// The first 25 bytes of the sweep's reply sector. Lanes 0-3 are the channels "CH 0".."CH 3";
// a safe window is its low edge, then its high edge.
struct NandSweepResultRecord {
    uint8_t bInterface;
    uint8_t bBestDQSI[4];
    uint8_t bBestDQSO[4];
    uint8_t bSafeDQSI[4][2];
    uint8_t bSafeDQSO[4][2];
};
#pragma pack(pop)
static_assert(sizeof(NandSweepResultRecord) == 25);

inline constexpr int kSweepInterfaceNames = 18;
inline constexpr std::size_t kSweepWorkBufferSize = 0x20000;

// The record from the start of a reply; false when the reply is shorter than the record.
bool ReadNandSweepRecord(std::span<const uint8_t> reply, NandSweepResultRecord& out);

// The name of an interface code; codes past the table read "Unknown (%d)".
std::string SweepInterfaceName(int code);

// Width of a safe window: high - low + 1 as a signed number (a high edge below the low
// edge gives 0 or less).
int SweepWindowWidth(uint8_t low, uint8_t high);

// What the result view shows of one port's sweep. Lanes are in the view's order: DQSI 0-3,
// then DQSO 0-3.
struct NandSweepResult {
    std::string m_InterfaceText;
    std::string m_DQSText;
    std::array<uint8_t, 8> m_bOutOfRange{};
    std::array<int32_t, 8> m_nSafeWidth{};
    // The sweep ran in another interface than the selected flash's: the view shows its
    // mismatch label.
    bool m_bInterfaceMismatch = false;

    // Every out-of-range flag and the mismatch cleared; widths and texts stay.
    void ClearResult() {
        m_bOutOfRange.fill(0);
        m_bInterfaceMismatch = false;
    }
};

// The settings the reply is checked against.
struct SweepExpectation {
    uint32_t dwDefaultDQSI = 0; // byte i: the expected best DQSI step of lane i
    uint32_t dwDefaultDQSO = 0;
    uint8_t bDQSIORange = 0;    // tolerance around the expected step, both directions
    uint8_t flashInterface = 0; // the selected flash's interface code
};
// The expectation of the settings in force.
SweepExpectation CurrentSweepExpectation();

// The 32-bit DQSI and DQSO words: byte i is lane i's best step.
uint32_t SweepDqsiWord(const NandSweepResultRecord& r);
uint32_t SweepDqsoWord(const NandSweepResultRecord& r);

// Fills result from the record (the flags are set on top of what result holds, so the
// caller clears it first) and logs the out-of-range lanes.
void GradeNandSweep(const NandSweepResultRecord& r, const SweepExpectation& expect, NandSweepResult& result);

// The record's 25 log lines, in record order.
void LogNandSweepRecord(const NandSweepResultRecord& r);

// The timing set's I/O delay words with the best steps put in: bits 0-7 the DQSI step,
// bits 24-31 the DQSO step, bits 8-23 kept.
std::array<uint32_t, 4> SweptIoDelays(const std::array<uint32_t, 4>& words, const NandSweepResultRecord& r);
// Puts the best steps into the in-memory best timing set (the one TMC.ini's
// "TIMING_SETTING_AFTER_SETFEATURE_%02d%02d" section fills).
void ApplySweepToTimingSet(const NandSweepResultRecord& r);

// Writes the best timing set's four dnphy_io_delay words as "0x%08X" into the section of
// the timing mode and timing interface in force of the TMC.ini at file; every other line of
// the file stays. False when the file could not be saved.
bool SaveSweepToTmc(const std::filesystem::path& file);

// One port's sweep on the drive: GDP downloaded again (forced), vendor commands on, the
// sweep run and polled. False when the sweep did not answer; the record is then untouched.
// result is cleared before the sweep and again after it, as the view expects. A port whose
// path cannot carry the sweep is not sent it: notSent then says why.
bool RunNandSweepOnPort(int port, NandSweepResultRecord& record, NandSweepResult& result,
                        std::string* notSent = nullptr);

} // namespace mprun
