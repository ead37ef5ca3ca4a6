/*
 * Reads TMC.ini and Dram.ini through the INI engine into the firmware and INI records. Each reader
 * first has the engine load the file; a load the engine refuses reports its problem and changes
 * nothing. The TMC reader then takes a default section picked by bAutoDetect into timing set 1
 * and, when the IO-pad profile is enabled, the section of the chosen timing and interface mode
 * into set 0. The Dram reader takes the section of bDramProfile. SectionReader wraps every look-up
 * so that an empty section name yields each key's default.
 */
#include "settings/tmc_dram.h"

#include "records/fixed_text.h"
#include "records/records.h"
#include "settings/notifier.h"
#include "zavuv/ap_instance.h"
#include "zavuv/ini_engine.h"
#include "zavuv/log.h"

#include <cstdint>
#include <cstdio>
#include <utility>

namespace {

constexpr const char* kTMCText = "TMC.ini";
constexpr const char* kDramText = "Dram.ini";

// Look-ups of one section; an empty section name stands for "no section" and gives
// every default.
class SectionReader {
public:
    // text names the engine's loaded file (kTMCText or kDramText) and is handed unchanged to every
    // look-up.
    SectionReader(std::string section, const char* text) : section_(std::move(section)), text_(text) {}

    unsigned Hex(const char* key, unsigned def) const {
        return section_.empty() ? def : IniGetHex(section_.c_str(), key, def, text_);
    }
    int Int(const char* key, int def) const {
        return section_.empty() ? def : IniGetInt(section_.c_str(), key, def, text_);
    }
    std::string String(const char* key, const char* def) const {
        if (section_.empty()) {
            return def;
        }
        // The buffer's size goes to the engine with it, so a string value is limited to this
        // 256-byte buffer.
        char out[256];
        IniGetString(section_.c_str(), key, def, out, static_cast<int>(sizeof out), text_);
        return out;
    }

private:
    std::string section_;
    const char* text_;
};

// Every key of a section except TMCNote and NPU; fields keep the low bits.
void ReadTimingSet(const SectionReader& s, NandTimingSet_T& set, unsigned pllDefault) {
    // The casts keep the low bits: a value of 0x1FF read for a byte field stores 0xFF.
    auto b = [&](const char* key, unsigned def) { return static_cast<uint8_t>(s.Hex(key, def)); };
    auto w = [&](const char* key, unsigned def) { return static_cast<uint16_t>(s.Hex(key, def)); };
    set.bData_IF = b("bData_IF", 0x0);
    set.bTiming_mode = b("bTiming_mode", 0x0);
    set.bDQS_n = b("bDQS_n", 0x1);
    set.bRE = b("bRE", 0x1);
    set.bODT = b("bODT", 0x0);
    set.bOutput_Drive_Strength = b("bOutput_Drive_Strength", 0x6);
    set.bScramble = b("bScramble", 0x0);
    set.bnops_rty_th0 = b("bnops_rty_th0", 0x0);
    set.bnops_rty_th1 = b("bnops_rty_th1", 0x32);
    set.bnops_rty_th2 = b("bnops_rty_th2", 0xFA);
    set.bnops_rty_th3 = b("bnops_rty_th3", 0xFF);
    set.bVref = b("bVref", 0x0);
    set.wnops_tmr_unit0 = w("wnops_tmr_unit0", 0x4E20);
    set.wnops_tmr_unit1 = w("wnops_tmr_unit1", 0x7D0);
    set.wnops_tmr_unit2 = w("wnops_tmr_unit2", 0xC8);
    set.wnops_tmr_unit3 = w("wnops_tmr_unit3", 0x0);
    set.wnifc_timing_set = w("wnifc_timing_set", 0x4444);
    struct Array {
        const char* name;
        uint32_t* values;
        unsigned def;
    } const arrays[] = {
        {"dnphy_io_tx", set.dnphy_io_tx, 0x20F},           {"dnphy_io_rx", set.dnphy_io_rx, 0x10014},
        {"dnphy_io_delay", set.dnphy_io_delay, 0x8080008}, {"dnphy_delay_sel", set.dnphy_delay_sel, 0x1008},
        {"dnifc_dps_mask", set.dnifc_dps_mask, 0xF0502},   {"dnphy_actl_con", set.dnphy_actl_con, 0x8},
        {"dnifc_cur_odt_ctl", set.dnifc_cur_odt_ctl, 0x0},
    };
    for (const Array& a : arrays) {
        // Each array takes four keys, name[0] to name[3], all with the same default, so every
        // field listed here must hold at least four entries.
        for (int i = 0; i < 4; ++i) {
            char key[40];
            std::snprintf(key, sizeof key, "%s[%d]", a.name, i);
            a.values[i] = s.Hex(key, a.def);
        }
    }
    // The PLL default depends on the set: 0x3AA97 for the default set 1, 0x22097 for the best set
    // 0.
    set.pll_flash_actl = s.Hex("pll_flash_actl", pllDefault);
}

void ReadNoteAndNpu(const SectionReader& s) {
    settings::StoreText(AP_FwSet.TMCNote, s.String("TMCNote", "Normal"));
    // NPU goes into set 0 even when read from the default section; a best section read afterwards
    // overwrites it and TMCNote.
    AP_FwSet.timing_setting_after_setfeature[0].NPU = static_cast<uint16_t>(s.Int("NPU", 200));
}

} // namespace

std::string TMCSectionName(int timingMode, int interfaceMode) {
    char name[64];
    // Timing mode 2 and interface mode 0 give TIMING_SETTING_AFTER_SETFEATURE_0200.
    std::snprintf(name, sizeof name, "TIMING_SETTING_AFTER_SETFEATURE_%02d%02d", timingMode, interfaceMode);
    return name;
}

std::string DramSectionName(int dramProfile) {
    char name[32];
    // The profile is 1-based here: profile 3 gives DRAM_PROFILE_002, and both 0 and 1 give
    // DRAM_PROFILE_000.
    std::snprintf(name, sizeof name, "DRAM_PROFILE_%3.3d", dramProfile != 0 ? dramProfile - 1 : 0);
    return name;
}

namespace {

// A file the engine refused (its line ends) changes no setting: told with its name.
bool RefusedLoad(const std::string& path) {
    // An empty problem text means the engine took the file.
    const std::string problem = IniLoadProblem();
    if (problem.empty())
        return false;
    settings::NotifyError("The file " + path + " " + problem);
    return true;
}

} // namespace

int ReadTMCIni(const std::string& path) {
    // With no path nothing is loaded or changed, and the result is 0.
    if (path.empty()) {
        return 0;
    }
    // The result records the load, but a failed load that the engine does not report as refused
    // still goes on to set every field from the look-ups below.
    const int result = IniLoadTMC(path.c_str()) ? 1 : 0;
    if (RefusedLoad(path))
        return 0;
    // New timing settings: no port keeps the delays an earlier sweep tuned from the old ones.
    for (int port = 0; port < kApPortCount; ++port)
        ClearPortTuning(static_cast<uint8_t>(port));

    std::string section;
    // bAutoDetect 1 picks section 0200, 2 picks 0300 and 0 picks 0000; any other value leaves the
    // section empty, so set 1, TMCNote and NPU take their defaults.
    switch (AP_INIState.bAutoDetect) {
    case 1:
        section = TMCSectionName(2, 0);
        LogPrint("-------------- ReadTMCIni GDP default timming 0200 \n");
        break;
    case 2:
        section = TMCSectionName(3, 0);
        LogPrint("-------------- ReadTMCIni GDP default timming 0300 \n");
        break;
    case 0:
        section = TMCSectionName(0, 0);
        LogPrint("-------------- ReadTMCIni GDP default timming 0000 \n");
        break;
    default:
        break; // no section: every key takes its default
    }
    const SectionReader def(section, kTMCText);
    ReadNoteAndNpu(def);
    ReadTimingSet(def, AP_FwSet.timing_setting_after_setfeature[1], 0x3AA97);

    // The best section is read only when the IO-pad profile is enabled, into set 0, after the
    // default section.
    if (AP_FwSet.EnIoPadTimingSettingProfile != 0) {
        LogPrint("-------------- ReadTMCIni Best TIMING_SETTING_AFTER_SETFEATURE_%02d%02d\n ", AP_FwSet.Set_Timingmode,
                 AP_FwSet.ucInterfaceMode);
        const SectionReader best(TMCSectionName(AP_FwSet.Set_Timingmode, AP_FwSet.ucInterfaceMode), kTMCText);
        ReadNoteAndNpu(best);
        ReadTimingSet(best, AP_FwSet.timing_setting_after_setfeature[0], 0x22097);
    }
    return result;
}

int ReadDramIni(const std::string& path) {
    if (path.empty()) {
        return 0;
    }
    const int result = IniLoadDram(path.c_str()) ? 1 : 0;
    if (RefusedLoad(path))
        return 0;
    // Every DRAM byte field defaults to 0; only DRAM_PARA_TYPE and DRAM_MCLK_FREQ are read as
    // decimal integers, the rest as hex.
    const SectionReader s(DramSectionName(AP_INIState.bDramProfile), kDramText);
    auto b = [&](const char* key) { return static_cast<uint8_t>(s.Hex(key, 0x0)); };
    AP_INIState.bDRAM_LPD_TYPE = b("DRAM_LPD_TYPE");
    AP_INIState.bDRAM_BURST_TYPE = b("DRAM_BURST_TYPE");
    AP_INIState.bDRAM_ENV_TYPE = b("DRAM_ENV_TYPE");
    AP_INIState.bDRAM_DM_RATIO = b("DRAM_DM_RATIO");
    AP_INIState.bDRAM_SYNC_TYPE = b("DRAM_SYNC_TYPE");
    AP_INIState.bDRAM_DEN_SIZE = b("DRAM_DEN_SIZE");
    AP_INIState.bDRAM_DQ_WIDTH = b("DRAM_DQ_WIDTH");
    AP_INIState.bDRAM_CSB_NUM = b("DRAM_CSB_NUM");
    AP_INIState.bDRAM_INIT_TIME = b("DRAM_INIT_TIME");
    AP_INIState.bDRAM_ODT_SET = b("DRAM_ODT_SET");
    AP_INIState.bDRAM_RTT_SET = b("DRAM_RTT_SET");
    AP_INIState.bDRAM_ODI_SET = b("DRAM_ODI_SET");
    AP_INIState.dwDRAM_PARA_TYPE = static_cast<uint32_t>(s.Int("DRAM_PARA_TYPE", 1));
    AP_INIState.dwDRAM_MCLK_FREQ = static_cast<uint32_t>(s.Int("DRAM_MCLK_FREQ", 2));
    AP_INIState.dwDRAM_DCLK_FREQ = s.Hex("DRAM_DCLK_FREQ", 0x1);
    AP_INIState.DramSize = static_cast<uint16_t>(s.Hex("DramSize", 0x0));
    // The result is the load's outcome, whatever the look-ups found.
    return result;
}
