// Reading driver of the MP-tool INI: staging copy, section readers in their order, commit.
#include <cstring>
#include <string>
#include <utility>

#include "platform/line_ends.h"
#include "settings/delay_setting.h"
#include "settings/mptool_ini.h"
#include "settings/notifier.h"
#include "zavuv/ini_engine.h"
#include "zavuv/log.h"

std::unique_ptr<MPToolIniRecords> MPToolIniRecords::FromGlobals() {
    auto r = std::make_unique<MPToolIniRecords>();
    std::memcpy(&r->ini, &AP_INIState, sizeof r->ini);
    r->fw = AP_FwSet;
    r->rdt = AP_RDT_Param;
    std::memcpy(r->identify, IdentiyData, sizeof r->identify);
    r->sw.SataBusMode = SataBusMode.load(std::memory_order_relaxed);
    r->sw.EnNoCheckBridge = EnNoCheckBridge.load(std::memory_order_relaxed);
    r->sw.EnableWorkOrder = EnableWorkOrder.load(std::memory_order_relaxed);
    r->sw.DumpDebugFile = DumpDebugFile.load(std::memory_order_relaxed);
    r->sw.DumpPftFile = DumpPftFile.load(std::memory_order_relaxed);
    r->sw.DumpDBG = DumpDBG.load(std::memory_order_relaxed);
    r->sw.EnGodMode = EnGodMode.load(std::memory_order_relaxed);
    r->sw.EnCheckefuse = EnCheckefuse.load(std::memory_order_relaxed);
    r->sw.IsAutoDetect = IsAutoDetect.load(std::memory_order_relaxed);
    r->delayRefusal = settings::LoadedDelayRefusal();
    return r;
}

void MPToolIniRecords::CommitToGlobals() const {
    std::memcpy(&AP_INIState, &ini, sizeof ini);
    AP_FwSet = fw;
    AP_RDT_Param = rdt;
    std::memcpy(IdentiyData, identify, sizeof identify);
    SataBusMode.store(sw.SataBusMode, std::memory_order_relaxed);
    EnNoCheckBridge.store(sw.EnNoCheckBridge, std::memory_order_relaxed);
    EnableWorkOrder.store(sw.EnableWorkOrder, std::memory_order_relaxed);
    DumpDebugFile.store(sw.DumpDebugFile, std::memory_order_relaxed);
    DumpPftFile.store(sw.DumpPftFile, std::memory_order_relaxed);
    DumpDBG.store(sw.DumpDBG, std::memory_order_relaxed);
    EnGodMode.store(sw.EnGodMode, std::memory_order_relaxed);
    EnCheckefuse.store(sw.EnCheckefuse, std::memory_order_relaxed);
    IsAutoDetect.store(sw.IsAutoDetect, std::memory_order_relaxed);
    settings::SetLoadedDelayRefusal(delayRefusal);
}

bool ReadMPToolIniSections(MPToolIniRecords& r) {
    // The readers name the main text by a fixed file name: the operator's path, whatever its
    // folders or name hold, never chooses another text.
    const char* text = kMPToolIniText;
    return ReadIniSetting(text, r) && ReadIniTestItems(text, r) && ReadIniDeviceSetting(text, r) &&
           ReadIniFlashSetting(text, r) && ReadIniFwSetting(text, r) && ReadIniRDT(text, r) &&
           ReadIniRDSetting(text, r);
}

bool ReadMPToolIni(const char* path) {
    LogPrint("Read Ini = %s \n", path);
    std::string previousText = IniGetMainText();
    if (IniLoadMain(path) == 0) {
        // A file that is there but unreadable would load as defaults and be saved over later.
        IniRestoreMainText(std::move(previousText));
        const std::string name = std::string("The file ") + (path ? path : "");
        const std::string error = IniLoadProblem() == platform::kCrOnlyLineEndsText
                                      ? name + " " + std::string(platform::kCrOnlyLineEndsText)
                                      : name + " could not be read!";
        LogPrint("######### - Read Ini stopped: %s\n", error.c_str());
        settings::NotifyError(error);
        return false;
    }
    auto staged = MPToolIniRecords::FromGlobals();
    MPToolIniRecords& r = *staged;
    if (!ReadMPToolIniSections(r)) {
        // A refused file leaves the records and the engine's text as they were, so that the next
        // save writes the old settings into the old text.
        IniRestoreMainText(std::move(previousText));
        LogPrint("######### - Read Ini stopped: %s\n", r.error.c_str());
        settings::NotifyError(r.error);
        return false;
    }
    r.CommitToGlobals();
    return true;
}
