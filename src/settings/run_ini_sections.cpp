/*
 * RunIniSectionsFromSettings copies five values out of AP_INIState and AP_FwSet, and
 * CheckRunIniSections turns them into section names and checks them in a fixed order: version,
 * PARA, TMC, then Dram. The first failure's message is returned and the checks after it are not
 * run.
 */
#include "settings/run_ini_sections.h"

#include "records/records.h"
#include "settings/tmc_dram.h"
#include "zavuv/ini_engine.h"
#include "zavuv/log.h"

#include <cstdio>

namespace {

// The section in the text that fileName chooses, logged when found; else its refusal.
std::string RequireSection(const std::string& section, const char* fileName, const char* label) {
    // Empty means found; any non-empty text is the refusal the caller passes on.
    if (!IniFindSection(section.c_str(), fileName))
        return "[" + section + "] is not exist! Please check " + label + " setting";
    LogPrint("######### - %s [%s] is exist!!! \n", label, section.c_str());
    return {};
}

} // namespace

RunIniSectionInputs RunIniSectionsFromSettings() {
    RunIniSectionInputs in;
    in.paraIniVer = AP_INIState.bParaIniVer;
    in.lunNumCount = AP_INIState.bLunNumCount;
    in.timingMode = AP_FwSet.Set_Timingmode;
    in.tmcType = AP_FwSet.ucInterfaceMode;
    in.dramProfile = AP_INIState.bDramProfile;
    return in;
}

std::string CheckRunIniSections(const RunIniSectionInputs& in) {
    if (in.paraIniVer != 2)
        return "Not Support Old Para.ini Version!";
    char para[16];
    // %01d sets no upper width, so a LunNumCount of 4 gives "PARA_4" and 12 gives "PARA_12".
    std::snprintf(para, sizeof para, "PARA_%01d", in.lunNumCount);
    if (std::string t = RequireSection(para, "Para", "Para"); !t.empty())
        return t;
    if (std::string t = RequireSection(TMCSectionName(in.timingMode, in.tmcType), "TMC.ini", "TMC"); !t.empty())
        return t;
    return RequireSection(DramSectionName(in.dramProfile), "Dram.ini", "Dram");
}
