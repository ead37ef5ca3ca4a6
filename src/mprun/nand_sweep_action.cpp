/*
 * Turns one NAND sweep reply into what the result view and the settings use. RunNandSweepOnPort
 * reloads GDP, sends the sweep and copies the 25-byte record out of the reply buffer.
 * GradeNandSweep checks that record against a SweepExpectation taken from the global settings and
 * builds the summary text. ApplySweepToTimingSet then puts the best steps into the global timing
 * set. SaveSweepToTmc writes that set's delay words to TMC.ini. The grade sets flags on top of
 * what the result already holds, so the caller clears it beforehand.
 */
#include "mprun/nand_sweep_action.h"

#include "records/records.h"
#include "settings/profile_ini.h"
#include "settings/tmc_dram.h"
#include "zavuv/firmware_load.h"
#include "zavuv/log.h"
#include "zavuv/mode_control.h"
#include "zavuv/not_carried.h"
#include "zavuv/proc_wrappers.h"
#include "zavuv/str_printf.h"

#include <algorithm>
#include <cstring>

namespace mprun {

namespace {

// Indexed by the drive's interface code; several codes share a name, for example "Legacy" at 0, 4
// and 11.
constexpr const char* kInterfaceNames[kSweepInterfaceNames] = {
    "Legacy",     "Toggle 2.0",           "ONFI 2.X", "Legacy to Toggle 1.0", "Legacy",   "Legacy to Toggle 1.0",
    "Toggle 2.0", "Toggle 1.0",           "ONFI 3.0", "Legacy to Toggle 2.0", "ONFI 4.0", "Legacy",
    "Toggle 2.0", "Legacy to Toggle 1.0", "ONFI 3.0", "Legacy to Toggle 2.0", "ONFI 4.0", "Toggle 1.0",
};

// Lane i is byte i, lowest first: word 0x0A0B0C0D, lane 1 gives 0x0C.
uint8_t ExpectedStep(uint32_t word, int lane) {
    return static_cast<uint8_t>((word >> (8 * lane)) & 0xFF);
}

// Inclusive on both sides: expected 8 with tolerance 2 accepts 6 through 10, and 11 or 5 is out of
// range.
bool OutOfRange(int best, int expected, int tolerance) {
    return best > expected + tolerance || best < expected - tolerance;
}

// Packs the steps little-endian: steps {1, 2, 3, 4} give 0x04030201.
uint32_t Word(const uint8_t (&steps)[4]) {
    return static_cast<uint32_t>(steps[0]) | static_cast<uint32_t>(steps[1]) << 8 |
           static_cast<uint32_t>(steps[2]) << 16 | static_cast<uint32_t>(steps[3]) << 24;
}

} // namespace

// A plain byte copy fits because the record is packed; bytes past the first 25 are ignored.
bool ReadNandSweepRecord(std::span<const uint8_t> reply, NandSweepResultRecord& out) {
    if (reply.size() < sizeof out)
        return false;
    std::memcpy(&out, reply.data(), sizeof out);
    return true;
}

std::string SweepInterfaceName(int code) {
    if (code >= 0 && code < kSweepInterfaceNames)
        return kInterfaceNames[code];
    return StrPrintf("Unknown (%d)", code);
}

// Edges are counted inclusively: low 3, high 10 gives 8.
int SweepWindowWidth(uint8_t low, uint8_t high) {
    return static_cast<int>(high) - static_cast<int>(low) + 1;
}

// Reads the globals at the moment of the call, so a grade reflects the settings in force then.
SweepExpectation CurrentSweepExpectation() {
    SweepExpectation e;
    e.dwDefaultDQSI = AP_INIState.dwDefaultDQSI;
    e.dwDefaultDQSO = AP_INIState.dwDefaultDQSO;
    e.bDQSIORange = AP_INIState.bDQSIORange;
    e.flashInterface = AP_Flash.ucInterface;
    return e;
}

uint32_t SweepDqsiWord(const NandSweepResultRecord& r) {
    return Word(r.bBestDQSI);
}

uint32_t SweepDqsoWord(const NandSweepResultRecord& r) {
    return Word(r.bBestDQSO);
}

void GradeNandSweep(const NandSweepResultRecord& r, const SweepExpectation& expect, NandSweepResult& result) {
    // In this branch only lanes whose window spans all of 0..15 are flagged; the tolerance checks
    // below still run for every lane.
    if (r.bInterface != expect.flashInterface) {
        result.m_bInterfaceMismatch = true;
        for (int i = 0; i < 4; ++i) {
            // A window over the whole range in another interface is no measurement.
            if (r.bSafeDQSI[i][0] == 0 && r.bSafeDQSI[i][1] == 15)
                result.m_bOutOfRange[i] = 1;
            if (r.bSafeDQSO[i][0] == 0 && r.bSafeDQSO[i][1] == 15)
                result.m_bOutOfRange[4 + i] = 1;
        }
    }
    // The tolerance is widened to int, so the subtraction in OutOfRange can go below zero without
    // wrapping.
    const int tolerance = expect.bDQSIORange;
    for (int i = 0; i < 4; ++i)
        if (OutOfRange(r.bBestDQSI[i], ExpectedStep(expect.dwDefaultDQSI, i), tolerance)) {
            LogPrint("######### - pNandSweepResult->bBestDQSI[%d] is out of range!\n", i);
            result.m_bOutOfRange[i] = 1;
        }
    for (int i = 0; i < 4; ++i)
        if (OutOfRange(r.bBestDQSO[i], ExpectedStep(expect.dwDefaultDQSO, i), tolerance)) {
            LogPrint("######### - pNandSweepResult->bBestDQSO[%d] is out of range!\n", i);
            result.m_bOutOfRange[4 + i] = 1;
        }
    // An unknown code shows as "Unknown (n)" instead of failing.
    result.m_InterfaceText = SweepInterfaceName(r.bInterface);
    for (int i = 0; i < 4; ++i) {
        result.m_nSafeWidth[i] = SweepWindowWidth(r.bSafeDQSI[i][0], r.bSafeDQSI[i][1]);
        result.m_nSafeWidth[4 + i] = SweepWindowWidth(r.bSafeDQSO[i][0], r.bSafeDQSO[i][1]);
    }
    // Lines end in CR LF, and the " " lines keep a blank row between the parts. Each safe-range
    // line ends with the window width computed above.
    std::string text =
        StrPrintf("DQSI is 0x%08X\r\nDQSO is 0x%08X\r\n \r\nSafe DQSI range:\r\n", SweepDqsiWord(r), SweepDqsoWord(r));
    for (int i = 0; i < 4; ++i)
        text += StrPrintf("CH %d is 0x%02X ~ 0x%02X,%d\r\n", i, r.bSafeDQSI[i][0], r.bSafeDQSI[i][1],
                          result.m_nSafeWidth[i]);
    text += " \r\nSafe DQSO range:\r\n";
    for (int i = 0; i < 4; ++i)
        text += StrPrintf("CH %d is 0x%02X ~ 0x%02X,%d\r\n", i, r.bSafeDQSO[i][0], r.bSafeDQSO[i][1],
                          result.m_nSafeWidth[4 + i]);
    result.m_DQSText = std::move(text);
}

void LogNandSweepRecord(const NandSweepResultRecord& r) {
    LogPrint("######### - pNandSweepResult.bInterface is 0x%02X\n", r.bInterface);
    for (int i = 0; i < 4; ++i)
        LogPrint("######### - pNandSweepResult.bBestDQSI[%d] is 0x%02X\n", i, r.bBestDQSI[i]);
    for (int i = 0; i < 4; ++i)
        LogPrint("######### - pNandSweepResult.bBestDQSO[%d] is 0x%02X\n", i, r.bBestDQSO[i]);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 2; ++j)
            LogPrint("######### - pNandSweepResult.bSafeDQSI[%d][%d] is 0x%02X\n", i, j, r.bSafeDQSI[i][j]);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 2; ++j)
            LogPrint("######### - pNandSweepResult.bSafeDQSO[%d][%d] is 0x%02X\n", i, j, r.bSafeDQSO[i][j]);
}

// Example: word 0x11223344, DQSI step 0x05 and DQSO step 0x07 give 0x07223305.
std::array<uint32_t, 4> SweptIoDelays(const std::array<uint32_t, 4>& words, const NandSweepResultRecord& r) {
    std::array<uint32_t, 4> out{};
    for (int i = 0; i < 4; ++i)
        out[i] = (words[i] & 0x00FFFF00u) | r.bBestDQSI[i] | (static_cast<uint32_t>(r.bBestDQSO[i]) << 24);
    return out;
}

void ApplySweepToTimingSet(const NandSweepResultRecord& r) {
    // Only the first entry of timing_setting_after_setfeature is changed. It is copied out, merged
    // and copied back in place.
    uint32_t(&delay)[4] = AP_FwSet.timing_setting_after_setfeature[0].dnphy_io_delay;
    std::array<uint32_t, 4> words{};
    std::copy(std::begin(delay), std::end(delay), words.begin());
    words = SweptIoDelays(words, r);
    std::copy(words.begin(), words.end(), std::begin(delay));
}

bool SaveSweepToTmc(const std::filesystem::path& file) {
    // HoldSaves keeps the four writes below in memory until SaveHeld.
    settings::ProfileIni ini(file);
    ini.HoldSaves();
    // The section follows the timing mode and interface mode now set in AP_FwSet, so changing
    // either before the call changes the section written.
    const std::string section = TMCSectionName(AP_FwSet.Set_Timingmode, AP_FwSet.ucInterfaceMode);
    const uint32_t(&delay)[4] = AP_FwSet.timing_setting_after_setfeature[0].dnphy_io_delay;
    for (int i = 0; i < 4; ++i)
        ini.WriteString(section, StrPrintf("dnphy_io_delay[%d]", i), StrPrintf("0x%08X", delay[i]));
    // The four keys go to the file in one save: a failure leaves the file as it was.
    if (!ini.SaveHeld()) {
        LogPrint("######### - %s could not be saved\n", file.string().c_str());
        return false;
    }
    // The delay words are logged only after a successful save.
    for (int i = 0; i < 4; ++i)
        LogPrint("######### - AP_FwSet.timing_setting_after_setfeature.dnphy_io_delay[%d] is 0x%08X\n", i, delay[i]);
    return true;
}

bool RunNandSweepOnPort(int port, NandSweepResultRecord& record, NandSweepResult& result, std::string* notSent) {
    const auto p = static_cast<uint8_t>(port);
    std::vector<uint8_t> work(kSweepWorkBufferSize, 0);
    // Downloaded and started again even when the drive already runs it.
    bForceReloadGDP.store(true, std::memory_order_relaxed);
    // The flag is raised only for this one load and lowered right after it, so later loads are not
    // forced.
    uint8_t flag = 0;
    VP_LoadGDP(p, work, &flag, 0);
    bForceReloadGDP.store(false, std::memory_order_relaxed);
    result.ClearResult();
    VP_EnableVendorCmd(p, true);
    // The buffer is cleared before the sweep, so the record read from it afterwards comes from
    // this sweep's reply.
    std::fill(work.begin(), work.end(), uint8_t{0});
    // The reason is taken once here and thrown away, so the reason taken after a failure belongs
    // to this sweep.
    TakeNotCarriedWhy(p);
    if (!VP_PROC_NandSweep(p, work, 0)) {
        if (std::string why = TakeNotCarriedWhy(p); notSent != nullptr)
            *notSent = std::move(why);
        return false;
    }
    result.ClearResult();
    // The buffer is 0x20000 bytes, far more than the 25 the record needs. Once the sweep answers,
    // this copy succeeds.
    return ReadNandSweepRecord(work, record);
}

} // namespace mprun
