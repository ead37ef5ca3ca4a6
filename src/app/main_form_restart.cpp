// K 1 - K 3: restart the MP run from the settings, or from the settings and firmware image a
// drive keeps in its loader block.
#include "app/action_runner.h"
#include "app/engineering_frame.h"
#include "app/main_form.h"
#include "app/main_globals.h"
#include "app/station_claim.h"
#include "mprun/stored_image_check.h"
#include "mprun/stored_image_restart.h"
#include "platform/clock.h"
#include "platform/line_ends.h"
#include "platform/paths.h"
#include "platform/whole_file.h"
#include "records/fixed_text.h"
#include "records/records.h"
#include "settings/lean_mptool_ini.h"
#include "settings/pages/prompts.h"
#include "settings/pages/radio_group.h"
#include "settings/pages/settings_handlers.h"
#include "settings/restart_counters.h"
#include "settings/settings_save.h"
#include "zavuv/ini_engine.h"
#include "zavuv/log.h"
#include "zavuv/mode_control.h"
#include "zavuv/page_ops.h"

#include <QTimer>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string_view>
#include <system_error>

namespace pages = settings::pages;

namespace {

// The SYS image file under SYS\ of the program folder; nothing when the selected name is
// not one plain file name.
std::optional<std::filesystem::path> SysImageTarget() {
    const std::string name = gZQGlobal.SysBinName;
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos)
        return std::nullopt;
    const std::filesystem::path path = platform::ProgramDir() / "SYS" / name;
    if (path.string().size() >= sizeof AP_Param.sSysBin)
        return std::nullopt;
    return path;
}

void SetSysBin(const std::filesystem::path& path) {
    const std::string text = path.string();
    std::memset(AP_Param.sSysBin, 0, sizeof AP_Param.sSysBin);
    std::memcpy(AP_Param.sSysBin, text.data(), std::min(text.size(), sizeof AP_Param.sSysBin - 1));
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines)
        text += l + "\n";
    return text;
}

} // namespace

void TMainForm::K1_BtnClick() {
    if (g_InitDome == 0 || AP_INIState.bToolMode != 1)
        return;
    std::optional<platform::OwnerClaim> claim = app::ClaimStationOrTell(this, platform::Action::K1);
    if (!claim)
        return;
    LogPrint("######### - K1\n");
    UpdateUI2Struct();
    if (!SaveMPTINI())
        return;
    IniLoadMain(platform::ResolvePath(sMPToolIni).string().c_str());
    // What K 2 would refuse of the drive's copy is refused here, before any drive is written.
    if (const std::string refusal =
            mprun::K1Refusal(settings::K1SettingsPageText(), PageSlotBytes(), AP_Param.sK1FwBin);
        !refusal.empty()) {
        LogPrint("######### - %s\n", refusal.c_str());
        pages::MessageBox(this, "Error", QString::fromStdString(refusal), pages::PromptIcon::Error);
        return;
    }
    // START takes the station over (nothing runs in between on this thread).
    claim->Release();
    ExecuteButtonClick();
}

namespace {

std::function<void(std::string_view)>& RestartStepHook() {
    static std::function<void(std::string_view)> hook;
    return hook;
}

// A step of K 2 / K 3 that left files behind.
void RestartStep(std::string_view step) {
    if (RestartStepHook())
        RestartStepHook()(step);
}

// MPTOOL.ini as it stood before this press, kept as MPTOOL.ini.bak once, before the first
// drive's text is applied. False (told) when it could not be kept: no drive's text is used.
bool KeepStationSettings(TMainForm& form) {
    const std::filesystem::path ini = platform::ProgramDir() / "MPTOOL.ini";
    std::error_code ec;
    bool present = false;
    app::RunOffUiThread([&] {
        present = std::filesystem::exists(ini, ec);
        if (present)
            std::filesystem::copy_file(ini, platform::ProgramDir() / "MPTOOL.ini.bak",
                                       std::filesystem::copy_options::overwrite_existing, ec);
    });
    if (present && ec) {
        pages::MessageBox(&form, "Error",
                          QString::fromStdString("MPTOOL.ini could not be kept as MPTOOL.ini.bak (" + ec.message() +
                                                 "); the drive's settings were not used."),
                          pages::PromptIcon::Error);
        return false;
    }
    RestartStep("backup");
    return true;
}

// The drive's settings text becomes MPTOOL.ini and every setting is reloaded from it. A counter
// the text holds lower than the station's keeps the station's value (in the text, so that no
// file ever holds the lower one). False when the settings did not take.
bool ApplyStoredSettings(TMainForm& form, const char* button, const std::string& text) {
    if (platform::HasCrOnlyLineEnds(text)) {
        // Saved as MPTOOL.ini it would read as one line, every setting at its default.
        const std::string refusal =
            std::string(button) + ": the drive's settings text " + std::string(platform::kCrOnlyLineEndsText);
        LogPrint("######### - %s\n", refusal.c_str());
        pages::MessageBox(&form, "Error", QString::fromStdString(refusal), pages::PromptIcon::Error);
        return false;
    }
    const settings::KeptCounters kept = settings::KeepStationCounters(text, settings::FieldText(AP_INIState.SerialNum),
                                                                      settings::FieldText(AP_INIState.UID));
    for (const std::string& line : kept.lines)
        LogPrint("######### - %s: %s\n", button, line.c_str());
    const std::string previous = IniGetRewriteText();
    IniSetRewriteText(kept.text);
    const bool inForce = form.K1K2K3_LoadINI();
    // The reload armed a discovery pass; none runs before START.
    form.Timer129()->stop();
    // Settings that did not take leave no trace in what the next save writes.
    if (!inForce)
        IniSetRewriteText(previous);
    RestartStep("settings");
    return inForce;
}

// Reads each connected, ticked port on a worker; a port whose drive runs another firmware is
// told wrongMode between ports. The last port's work ends with the three-second wait the
// drives are given before START. True when every port was read; false after a Cancel or a
// failure of the walk itself (told), when nothing read may be applied.
bool WalkRestartPorts(TMainForm& form, const QString& title, const char* wrongMode,
                      const std::function<bool(int port, const app::StepReport& step)>& read) {
    const std::vector<int> ports = app::AcceptedPorts(0);
    std::vector<int> wrong;
    bool walked = false;
    bool cancelled = false;
    app::RunGuarded(&form, title, [&] {
        const app::ActionOutcome out = app::RunPortActions(
            &form, title, ports,
            [&](int port, const app::StepReport& step) {
                const bool ok = read(port, step);
                if (!ok)
                    wrong.push_back(port);
                if (port == ports.back()) {
                    step("wait");
                    platform::SleepMs(3000);
                }
                return ok;
            },
            [&](int port) {
                if (!wrong.empty() && wrong.back() == port)
                    pages::MessageBox(&form, QString(), wrongMode, pages::PromptIcon::None);
                return true;
            });
        cancelled = out.cancelled;
        walked = true;
    });
    if (cancelled) {
        LogPrint("######### - %s cancelled\n", title.toLocal8Bit().constData());
        pages::MessageBox(&form, QString(),
                          title + " cancelled: no setting was applied, no file written, no run started.",
                          pages::PromptIcon::None);
    }
    return walked && !cancelled;
}

// Tool type MP, the panels redrawn, START.
void StartMpRun(TMainForm& form) {
    RestartStep("start");
    if (auto* g = form.Control<pages::RadioGroup>("ToolType_RG"))
        g->SetItemIndex(0);
    form.Handlers().ToolType_RGClick();
    form.UpdateDrawPanel();
    form.ExecuteButtonClick();
}

} // namespace

void TMainForm::SetRestartStepHook(std::function<void(std::string_view step)> hook) {
    RestartStepHook() = std::move(hook);
}

void TMainForm::K2_BtnClick() {
    if (g_InitDome == 0)
        return;
    std::optional<platform::OwnerClaim> claim = app::ClaimStationOrTell(this, platform::Action::K2);
    if (!claim)
        return;
    LogPrint("######### - K2\n");
    const std::optional<std::filesystem::path> target = SysImageTarget();
    if (!target) {
        pages::MessageBox(this, QString(), "K 2: no SYS firmware file is selected.", pages::PromptIcon::None);
        return;
    }
    const mprun::RestartGeometry geometry = mprun::CurrentRestartGeometry();
    mprun::StoredRestart stored;
    bool found = false;
    bool written = false;
    {
        app::LockWindowControls(*this);
        const bool complete = WalkRestartPorts(
            *this, "K 2", "Please transform to RDT mode !!", [&](int port, const app::StepReport& step) {
                if (stored.iniText && stored.image) // read already: the drive is still asked for its mode
                    return VP_IsRDTMode(static_cast<uint8_t>(port)) != 0;
                step("read the stored settings and image");
                return mprun::ReadStoredOnRdtPort(port, geometry, stored) == mprun::StoredModeAnswer::Right;
            });
        if (!complete)
            stored = {};
        if (stored.iniText)
            found = KeepStationSettings(*this) && ApplyStoredSettings(*this, "K 2", *stored.iniText);
        if (stored.image && found) {
            const std::string_view bytes(reinterpret_cast<const char*>(stored.image->data()), stored.image->size());
            app::RunOffUiThread([&] { written = platform::WriteFileWhole(*target, bytes); });
            if (written) {
                SetSysBin(*target);
                RestartStep("image");
            } else {
                pages::MessageBox(this, "Error",
                                  QString::fromStdString("K 2: " + target->string() + " could not be written."),
                                  pages::PromptIcon::Error);
            }
        }
        if ((!stored.iniText || !stored.image) && !stored.refusals.empty())
            pages::MessageBox(this, QString(),
                              QString::fromStdString("K 2 refused the drive's copy:\n" + Joined(stored.refusals)),
                              pages::PromptIcon::None);
        app::UnlockWindowControls(*this);
    }
    claim->Release();
    if (found && written)
        StartMpRun(*this);
}

void TMainForm::K3_BtnClick() {
    if (g_InitDome == 0)
        return;
    std::optional<platform::OwnerClaim> claim = app::ClaimStationOrTell(this, platform::Action::K3);
    if (!claim)
        return;
    LogPrint("######### - K3\n");
    const mprun::RestartGeometry geometry = mprun::CurrentRestartGeometry();
    bool lastFound = false;
    bool written = false;
    {
        app::LockWindowControls(*this);
        std::map<int, mprun::StoredRestart> stored;
        std::map<int, bool> found;
        std::vector<int> handled; // the ports in their system firmware, in order
        const bool complete = WalkRestartPorts(
            *this, "K 3", "Please transform to SYS mode !!", [&](int port, const app::StepReport& step) {
                step("read the stored settings and image");
                bool f = false;
                const bool ok =
                    mprun::ReadStoredOnSysPort(port, geometry, stored[port], f) == mprun::StoredModeAnswer::Right;
                found[port] = f;
                if (ok)
                    handled.push_back(port);
                return ok;
            });
        // Each handled drive's settings are reloaded in turn and its image rewrites the file;
        // only once every port was read, so a Cancel applies nothing. The station's own file
        // is kept once, before the first drive's text. Every port's refused copy is told in
        // turn, whether its settings were taken or not.
        const bool anyFound =
            complete && std::any_of(handled.begin(), handled.end(), [&found](int port) { return found[port]; });
        const bool kept = anyFound && KeepStationSettings(*this);
        for (int port : complete ? handled : std::vector<int>{}) {
            const mprun::StoredRestart& s = stored[port];
            if ((!found[port] || !s.image) && !s.refusals.empty())
                pages::MessageBox(this, QString(),
                                  QString::fromStdString("K 3 refused the drive's copy:\n" + Joined(s.refusals)),
                                  pages::PromptIcon::None);
            lastFound = kept && found[port] && ApplyStoredSettings(*this, "K 3", *s.iniText);
            if (!lastFound)
                continue;
            // The file sSysBin names now, after the reload.
            const std::filesystem::path target = platform::ResolvePath(AP_Param.sSysBin);
            const std::filesystem::path sys = (platform::ProgramDir() / "SYS").lexically_normal();
            const std::filesystem::path rel = target.lexically_normal().lexically_relative(sys);
            if (s.image && !rel.empty() && *rel.begin() != ".." && rel.has_filename()) {
                const std::string_view bytes(reinterpret_cast<const char*>(s.image->data()), s.image->size());
                bool ok = false;
                app::RunOffUiThread([&] { ok = platform::WriteFileWhole(target, bytes); });
                if (ok) {
                    written = true;
                    RestartStep("image");
                } else {
                    pages::MessageBox(this, "Error",
                                      QString::fromStdString("K 3: " + target.string() + " could not be written."),
                                      pages::PromptIcon::Error);
                }
            } else if (s.image) {
                pages::MessageBox(this, QString(), "K 3: the SYS firmware file is not under SYS.",
                                  pages::PromptIcon::None);
            }
        }
        app::UnlockWindowControls(*this);
    }
    claim->Release();
    if (lastFound && written)
        StartMpRun(*this);
}
