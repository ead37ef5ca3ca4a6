/*
 * Computes, without touching any widget, the values and control changes that the window's start-up
 * pass applies. FeatureRules reads the settings record and records each change, in call order,
 * through a Rules collector, together with the test item rows to clear. The window then reads that
 * list and applies it.
 */
#include "app/startup_rules.h"

#include "mprun/version_text.h"
#include "platform/paths.h"
#include "settings/test_items.h"
#include "zavuv/str_printf.h"

namespace app {

std::string MPTimeTag(int month, int day, int hour, int minute, int second) {
    // Second and minute take 6 bits each, hour and day 5 each, and the month starts at bit 22. A
    // month of 12 gives 0x3000000, so seven hex digits hold every tag and "%07X" pads smaller ones
    // with zeros.
    const unsigned tag = (static_cast<unsigned>(month) << 22) | (static_cast<unsigned>(day) << 17) |
                         (static_cast<unsigned>(hour) << 12) | (static_cast<unsigned>(minute) << 6) |
                         static_cast<unsigned>(second);
    return StrPrintf("%07X", tag);
}

CapacityTexts CapacityTextsFor(float idemaCapacity, int channels, int ces) {
    if (channels == 0 || ces == 0)
        return {"0", "0"};
    // × 2^30 × 2^-9 × 10^-9 × 512, each step in single precision.
    float v = idemaCapacity * 1073741824.0f;
    v = v / 512.0f;
    v = v * 1e-9f;
    v = v * 512.0f;
    // Example: an IDEMA capacity of 256.0 goes through 274877906944, 536870912, about 0.5369 and
    // about 274.878, giving "256.00" and "274.88".
    return {StrPrintf("%4.2f", static_cast<double>(idemaCapacity)), StrPrintf("%4.2f", static_cast<double>(v))};
}

std::string CaptionText(std::string_view customTitle) {
    std::string text = StrPrintf("Zequora %s MP/SORT Tool %s", "574x", kToolVersion);
    auto replaceAll = [&text](std::string_view from, std::string_view to) {
        // The search resumes after the inserted text, so a replacement that contains the searched
        // text is not replaced again.
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    };
    replaceAll("Zequora", "Dravo");
    replaceAll("574x", "DVA7702/DVA7701");
    // Only the first three characters are compared, so "N/A", or any title starting with it, adds
    // nothing.
    if (!customTitle.empty() && customTitle.substr(0, 3) != "N/A")
        text += " - " + std::string(customTitle);
    return text;
}

std::string LogFolderFromSetting(std::string_view setting, const std::filesystem::path& programDir) {
    std::filesystem::path folder;
    if (setting == "log")
        folder = programDir / "log";
    else
        folder = platform::ResolvePath(setting, programDir);
    std::string text = folder.string();
    // For example, "log" with the program folder /opt/x gives "/opt/x/log/".
    if (text.empty() || text.back() != '/')
        text += '/';
    return text;
}

PreformatTops PreformatStacking(bool rdt, bool sort, bool autoInherit) {
    PreformatTops t;
    // Only these four combinations move anything. Every other one, such as all three items
    // visible, leaves both items where they are.
    if (rdt && !sort && autoInherit) {
        t.item5 = 108;
    } else if (!rdt && sort && autoInherit) {
        t.item4 = 86;
        t.item5 = 108;
    } else if (!rdt && sort && !autoInherit) {
        t.item4 = 86;
    } else if (!rdt && !sort && autoInherit) {
        t.item5 = 86;
    }
    return t;
}

namespace {

// Collects ControlRule entries in the order of the calls; Take hands the list over once.
class Rules {
public:
    void Show(const char* c, bool v) { r_.push_back({c, ControlRule::Kind::Visible, v, {}}); }
    void Enable(const char* c, bool v) { r_.push_back({c, ControlRule::Kind::Enabled, v, {}}); }
    void Check(const char* c, bool v) { r_.push_back({c, ControlRule::Kind::Checked, v, {}}); }
    void Colour(const char* c, const char* colour) { r_.push_back({c, ControlRule::Kind::Colour, true, colour}); }
    void Tab(int page, bool v) { r_.push_back({std::to_string(page), ControlRule::Kind::TabVisible, v, {}}); }
    std::vector<ControlRule> Take() { return std::move(r_); }

private:
    std::vector<ControlRule> r_;
};

constexpr int kTestItemDramTest = 5;
constexpr int kTestItemCheckPower = 6;
constexpr int kTestItemSetMaxLba = 18;

} // namespace

FeatureResult FeatureRules(const AP_INIState_T& s, bool settingsUnlocked, int flashKind) {
    FeatureResult out;
    Rules r;
    const bool power = s.bEnCheckPower != 0;
    r.Enable("CheckPower_GB", power);
    r.Show("CheckPower_GB", power);
    if (!power)
        out.clearedTestItems.push_back(kTestItemCheckPower);
    if (s.EnIDEMAGroupBox == 0)
        r.Show("IDEMAGroupBox", false);
    const bool fwui = s.En_FWUI != 0;
    for (const char* c : {"DOZ_CB_Threshold_LabEdit", "EnPagetProgTh_CB", "GroupBox16", "GPIO_GB", "GroupBox25",
                          "CHMap_GroupBox", "CEMap_GroupBox", "EnFastBLKCheck_CB", "GroupBox18"})
        r.Show(c, fwui);
    r.Tab(7, fwui);
    // Some controls are only ever shown here, or only ever hidden. When their flag says otherwise,
    // the rule list leaves them as they are.
    if (s.TProgramTimeThreshold != 0) {
        r.Show("SortDA_CB", true);
        r.Show("ChecktPro_CB", true);
    }
    if (s.EnFeatureSettingII_UI != 0) {
        for (const char* c : {"ThermalGroupBox", "DisableHIPM_CB", "DisableDIPM_CB"})
            r.Show(c, true);
    }
    r.Enable("End_SerialNumLabeledEdit", s.bEndSN != 0);
    // While the settings are locked, no rule touches WWNGroupBox.
    if (settingsUnlocked)
        r.Enable("WWNGroupBox", s.enWWN != 0);
    const bool dram = s.bDramOnboard != 0;
    r.Enable("DramTest_GB", dram);
    r.Show("DramTest_GB", dram);
    if (!dram)
        out.clearedTestItems.push_back(kTestItemDramTest);
    r.Show("EnCustomSMART", s.EnShowCustom_SMART != 0);
    r.Show("EnableSDML_CB", s.EnChangeID_UI != 0);
    r.Show("ChangeID_CB", s.EnChangeID_UI != 0);
    r.Show("SetMaxLba_GB", s.enTestItemIndex[kTestItemSetMaxLba] != 0);
    r.Enable("SATA_Para_GP", s.bSATAPara_Customer != 0);
    // A chip mode above 1 leaves these four controls without a rule.
    if (s.bChipMode <= 1) {
        for (const char* c : {"En_VD_CB", "PureSLC_CB", "EnableTCG_ChB", "EnablePLP_ChB"})
            r.Enable(c, s.bChipMode == 1);
    }
    r.Enable("Enable_DS_ChB", s.bEnOPAL == 0);
    // EnableTCG_ChB may already have a rule from the chip mode above; this one comes later in the
    // list.
    r.Enable("EnableTCG_ChB", s.enDeviceSleep == 0);
    r.Enable("ParaFilterEdit_1", s.EnAutoLoadPara != 0);
    r.Check("AutoParaCheckBox", s.EnAutoLoadPara != 0);
    // With partial good on, GroupBox7 is enabled and coloured and GroupBox8 greyed; with it off,
    // the reverse. Each branch disables its own advance threshold edits.
    if (s.bEnPartialGood != 0) {
        r.Enable("GroupBox7", true);
        r.Colour("GroupBox7", "clInfoBk");
        r.Enable("GroupBox8", false);
        r.Colour("GroupBox8", "clBtnFace");
        r.Enable("Advance_BBP_TH", false);
        r.Enable("Advance_BBD_TH", false);
    } else {
        r.Enable("GroupBox7", false);
        r.Colour("GroupBox7", "clBtnFace");
        r.Enable("GroupBox8", true);
        r.Colour("GroupBox8", "clInfoBk");
        r.Enable("Advance_BBDr_TH", false);
    }
    if (s.EnOutputAutoSORTResult != 0)
        r.Colour("GroupBox31", "clInfoBk");
    else
        r.Show("GroupBox31", false);
    if (s.bEnSMARTCheck == 0)
        r.Show("GroupBox30", false);
    r.Show("ResetSeq_Btn", s.EnAutoAlignmentByPortMapping != 0);
    r.Show("SaveSeq_Btn", s.EnAutoAlignmentByPortMapping != 0);
    for (const char* c : {"K1_Btn", "K2_Btn", "K3_Btn"})
        r.Show(c, s.EnK1K2K3 != 0);
    r.Enable("FW_SWL_LabEd", s.EnSwThrAuto == 0);
    r.Enable("FW_SWECThreshold_LabEd", s.EnSwThrAuto == 0);
    for (const char* c : {"NurbStation_CB", "Label37", "EnSaveDiskResult_CB"})
        r.Show(c, true);
    r.Enable("OBJ_CheckPPGGBox", flashKind == 1);
    out.rules = r.Take();
    return out;
}

std::optional<std::string> SortToolCaption(int runSortingMode) {
    // Forwards to the global function of the same name.
    return ::SortToolCaption(runSortingMode);
}

} // namespace app
