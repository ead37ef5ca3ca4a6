// The engineering mode and the engineering actions of the Tools menu and the tool bar.
#include "app/action_runner.h"
#include "app/engineering_frame.h"
#include "app/main_form.h"
#include "app/main_globals.h"
#include "app/station_claim.h"
#include "mprun/code_block_erase.h"
#include "mprun/dpd_dump.h"
#include "mprun/firmware_load_actions.h"
#include "mprun/spi_actions.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "records/records.h"
#include "settings/notifier.h"
#include "settings/pages/prompts.h"
#include "zavuv/log.h"

#include <QAbstractButton>
#include <QAction>
#include <QWidget>
#include <algorithm>
#include <cstring>
#include <map>

namespace pages = settings::pages;
using mprun::PortPromptStyle;
using platform::Action;

namespace {

// The GDP prompt text is also the one T 1, Erase CB and Erase SPI show, and the SYS_S text is the
// one T 3, T 4 and Load TEST bin show.
constexpr char kPromptGdp[] = "Please input port number to load GDP(0 to all):";
constexpr char kPromptSysS[] = "Please input port number to load SYS_S(0 to all):";

// The image the SORT/RDT loaders read; false (with a message) when the path does not fit.
bool SetTestBin(const std::filesystem::path& file) {
    const std::string text = file.string();
    // One byte is left for the terminator. With a 256-byte field, for example, a 255-character
    // path fits and a 256-character path is refused with nothing changed.
    if (text.size() >= sizeof AP_Param.sTestBin) {
        settings::NotifyError("The image path is too long: " + text);
        return false;
    }
    // The whole field is cleared before the copy, so the path ends in a zero and no tail of a
    // longer earlier path stays behind it.
    std::memset(AP_Param.sTestBin, 0, sizeof AP_Param.sTestBin);
    std::memcpy(AP_Param.sTestBin, text.data(), text.size());
    return true;
}

// The SORT folder under the program's own directory, whatever the working directory is.
std::filesystem::path SortFolderImage(const char* name) {
    return platform::ProgramDir() / "SORT" / name;
}

} // namespace

// Turning the mode on shows three menu actions and the four T buttons, and turning it off hides
// them again; names the form lacks are skipped. EraseCB_Btn is not among them: EraseAllCB1Click
// shows it.
void TMainForm::SetEngineeringMode(bool on) {
    g_bGodMode = on ? 1 : 0;
    LogPrint("######### - engineering mode %s\n", on ? "on" : "off");
    for (const char* name : {"N4", "JumptoLoader", "LoadGDP"})
        if (auto* a = findChild<QAction*>(QString::fromUtf8(name)))
            a->setVisible(on);
    for (const char* name : {"Test1SpeedButton", "Test2SpeedButton", "Test3SpeedButton", "Test4SpeedButton"})
        if (auto* b = findChild<QWidget*>(QString::fromUtf8(name)))
            b->setVisible(on);
}

void TMainForm::ConnectEngineering() {
    // Each helper connects by object name and skips a name the form does not have, so a missing
    // item only leaves its handler unreachable.
    const auto action = [this](const char* name, void (TMainForm::*handler)()) {
        if (auto* a = findChild<QAction*>(QString::fromUtf8(name)))
            connect(a, &QAction::triggered, this, handler);
    };
    action("JumptoLoader", &TMainForm::JumptoLoaderClick);
    action("LoadGDP", &TMainForm::LoadGDPClick);
    action("LoadTESTbin", &TMainForm::LoadTESTbinClick);
    action("EraseAllCB1", &TMainForm::EraseAllCB1Click);
    action("DumpDPD", &TMainForm::DumpDPDClick);
    action("ProgramSPI", &TMainForm::ProgramSPIClick);
    action("EraseSPI1", &TMainForm::EraseSPI1Click);
    // Buttons connect through clicked and menu items through triggered. These connections are not
    // unique, so a second call of ConnectEngineering would run each handler twice per click.
    const auto button = [this](const char* name, void (TMainForm::*handler)()) {
        if (auto* b = findChild<QAbstractButton*>(QString::fromUtf8(name)))
            connect(b, &QAbstractButton::clicked, this, handler);
    };
    button("Test1SpeedButton", &TMainForm::Test1SpeedButtonClick);
    button("Test3SpeedButton", &TMainForm::Test3SpeedButtonClick);
    button("Test4SpeedButton", &TMainForm::Test4SpeedButtonClick);
    button("EraseCB_Btn", &TMainForm::EraseCB_BtnClick);
    button("Test2SpeedButton", &TMainForm::Test2SpeedButtonClick);
    ConnectMaintenance();
}

// Ports are chosen in the port frame, where 0 means all. The step returns true whatever
// JumpToLoaderOnPort did, so no port is reported as failed.
void TMainForm::JumptoLoaderClick() {
    app::RunPortFrameOnList(*this, Action::JumpToLoader,
                            {"Please input port number to jump to Loader(0 to all):", PortPromptStyle::DefaultAll},
                            [this](const std::vector<int>& ports) {
                                app::RunPortActions(this, "Jump to Loader", ports,
                                                    [](int port, const app::StepReport&) {
                                                        mprun::JumpToLoaderOnPort(port);
                                                        return true;
                                                    });
                            });
}

// The same frame as the jump, with a step name shown while GDP loads. Here too each port counts as
// passed whatever LoadGdpOnPort did.
void TMainForm::LoadGDPClick() {
    app::RunPortFrameOnList(*this, Action::LoadGdp, {kPromptGdp, PortPromptStyle::DefaultAll},
                            [this](const std::vector<int>& ports) {
                                app::RunPortActions(this, "Load GDP", ports, [](int port, const app::StepReport& step) {
                                    step("Load GDP");
                                    mprun::LoadGdpOnPort(port);
                                    return true;
                                });
                            });
}

// T 1 picks a code image, checks and logs its header, stores its code map and then loads its parts
// into each chosen port. Because the claim is taken before the file dialog and handed on to the
// frame, the stored map and the downloads fall under one hold of the station.
void TMainForm::Test1SpeedButtonClick() {
    // The code map that every port's download reads is rewritten below: the station first.
    std::optional<platform::OwnerClaim> claim = app::ClaimStationOrTell(this, Action::T1);
    if (!claim)
        return;
    // plan stays empty when the dialog is cancelled or the path is not a regular file. The port
    // choice still follows, but its body returns at once.
    std::optional<mprun::CodeImagePlan> plan;
    std::filesystem::path file;
    const std::optional<QString> picked = pages::OpenFileDialog(
        this, QString(), QString::fromStdString(platform::ProgramDir().string()), "BIN file(*.bin)|*.bin");
    if (picked && !picked->isEmpty()) {
        file = picked->toStdString();
        LogPrint("######### - asBinFileName is %s\n", file.string().c_str());
        std::error_code ec;
        // The error_code overload does not throw, so an unreadable path counts as no file.
        if (std::filesystem::is_regular_file(file, ec)) {
            mprun::CodeImagePlan p = mprun::PlanCodeImageFile(file);
            if (!p.refusal.empty()) {
                // A header the buffers cannot follow is refused before anything is locked or sent.
                LogPrint("######### - %s refused: %s\n", file.string().c_str(), p.refusal.c_str());
                settings::NotifyError(file.filename().string() + " cannot be loaded: " + p.refusal);
                return;
            }
            // The header's mark, its part count and each part's address and length in hex are
            // logged before the map is stored.
            LogPrint("######### - pSysBinHeaderParam->abMark is %s\n", p.mark.c_str());
            LogPrint("######### - pSysBinHeaderParam->bCodeCount is %d\n", static_cast<int>(p.parts.size()));
            for (std::size_t i = 0; i < p.parts.size(); ++i) {
                LogPrint("######### - pSysBinHeaderParam->SysBinCodeMap[%d].dwOffset is 0x%08X\n", static_cast<int>(i),
                         p.parts[i].address);
                LogPrint("######### - pSysBinHeaderParam->SysBinCodeMap[%d].dwLenth is 0x%08X\n", static_cast<int>(i),
                         p.parts[i].length);
            }
            // The map is stored only for a header with no refusal, so a refused image leaves the
            // stored map as it was.
            mprun::StoreCodeMap(p);
            plan = std::move(p);
        }
    }
    std::vector<std::string> failures;
    app::PortFrame frame{kPromptGdp, PortPromptStyle::DefaultAll};
    frame.keepStation = true;
    const bool chosen = app::RunPortFrameOnList(
        *this, Action::T1, frame,
        [&](const std::vector<int>& ports) {
            if (!plan)
                return;
            bool stop = false;
            std::map<int, mprun::CodeLoadResult> results;
            app::RunPortActions(
                this, "T 1", ports,
                [&](int port, const app::StepReport& step) {
                    step("code parts");
                    mprun::CodeLoadResult r = mprun::LoadCodeParts(port, file, *plan);
                    // A port passes only when the loader was reached, no part failed, the image
                    // was read again without fault and the code started. The whole result is kept
                    // by port for the callback below.
                    const bool ok = r.loaderReached && r.failedParts.empty() && !r.fileFailed && r.started;
                    results[port] = std::move(r);
                    return ok;
                },
                [&](int port) {
                    // This callback turns a port's kept result into lines for the box. It returns
                    // false only once stop is set by an unreached loader; failed parts, a failed
                    // reread or a missing start only add lines. stop is never cleared, so it stays
                    // set.
                    const mprun::CodeLoadResult& r = results[port];
                    if (!r.loaderReached) {
                        failures.push_back("Port " + std::to_string(port + 1) + ": the loader was not reached");
                        stop = true;
                    }
                    for (int part : r.failedParts)
                        failures.push_back("Port " + std::to_string(port + 1) + ": code part " + std::to_string(part) +
                                           " was not written");
                    if (r.fileFailed)
                        failures.push_back("Port " + std::to_string(port + 1) + ": the image could not be read again");
                    // A missing start is reported only when the loader was reached, so a port that
                    // never reached it gets one line, not two.
                    if (r.loaderReached && !r.started)
                        failures.push_back("Port " + std::to_string(port + 1) + ": the code was not started");
                    return !stop;
                });
        },
        std::move(*claim));
    // Thermal logging is turned on in the run settings whenever the frame reports a choice, also
    // when no image was loaded or the loads failed.
    if (chosen)
        RunINIState().EnThermalLog = 1;
    // All ports' failures are shown together in one error once the frame has ended.
    if (!failures.empty()) {
        std::string text;
        for (const std::string& f : failures)
            text += f + "\n";
        settings::NotifyError(text);
    }
}

namespace {

// T 4 and Load TEST bin: the image through the RDT loader, then five seconds for it to start
// and vendor commands on again.
bool LoadRdtAndSettle(int port, const app::StepReport& step) {
    // Vendor commands are enabled before the load and again after the five-second wait. The port's
    // result is the load's own result; the second enable does not change it.
    step("vendor commands");
    mprun::EnableVendorCommandsLogged(port);
    step("load image");
    const bool ok = mprun::LoadTestImageOnPort(port, false);
    step("wait for the image to start");
    // A sleep cut short fails the port at once, without the second enable.
    if (!platform::SleepMs(5000))
        return false;
    mprun::EnableVendorCommandsLogged(port);
    return ok;
}

} // namespace

namespace {

// T 3, T 4 and Load TEST bin: the image path that the SORT and RDT loaders of every port read
// is set before the port choice and again once a port is chosen, so the station is held
// from the start to the end.
void LoadTestImageAction(TMainForm& form, Action action, const std::filesystem::path& first,
                         const std::filesystem::path& chosen, const app::PortWork& work) {
    // A refused claim or a first path that does not fit ends the action before any port is asked.
    std::optional<platform::OwnerClaim> claim = app::ClaimStationOrTell(&form, action);
    if (!claim || !SetTestBin(first))
        return;
    app::PortFrame frame{kPromptSysS, PortPromptStyle::DefaultAll};
    frame.keepStation = true;
    app::RunPortFrameOnList(
        form, action, frame,
        [&](const std::vector<int>& ports) {
            // An empty choice, or a second path that does not fit, returns before any port is
            // touched, but the first path stays set in AP_Param.
            if (ports.empty() || !SetTestBin(chosen))
                return;
            app::RunPortActions(&form, platform::HolderName(action), ports, work);
        },
        std::move(*claim));
}

} // namespace

void TMainForm::Test3SpeedButtonClick() {
    LogPrint("######### - Test3SpeedButtonClick\n");
    // T 3 sets TEST.bin first and SORT.bin once ports are chosen. Each port gets vendor commands
    // and then the load with the flag true, unlike T 4's false, and no wait follows.
    LoadTestImageAction(*this, Action::T3, SortFolderImage("TEST.bin"), SortFolderImage("SORT.bin"),
                        [](int port, const app::StepReport& step) {
                            // The port is logged zero-based, unlike the one-based numbers of the
                            // port lines.
                            LogPrint("######### - %d\n", port);
                            step("vendor commands");
                            mprun::EnableVendorCommandsLogged(port);
                            step("load image");
                            return mprun::LoadTestImageOnPort(port, true);
                        });
}

// The same two paths as T 3, but each port goes through LoadRdtAndSettle with its wait and second
// enable.
void TMainForm::Test4SpeedButtonClick() {
    LoadTestImageAction(*this, Action::T4, SortFolderImage("TEST.bin"), SortFolderImage("SORT.bin"), LoadRdtAndSettle);
}

// Unlike T 3 and T 4, the image is TEST.bin in the program's own folder, not in its SORT folder.
void TMainForm::LoadTESTbinClick() {
    // The path is set once a port is chosen (nothing before the choice).
    const std::filesystem::path image = platform::ProgramDir() / "TEST.bin";
    std::optional<platform::OwnerClaim> claim = app::ClaimStationOrTell(this, Action::LoadTestBin);
    if (!claim)
        return;
    app::PortFrame frame{kPromptSysS, PortPromptStyle::DefaultAll};
    frame.keepStation = true;
    app::RunPortFrameOnList(
        *this, Action::LoadTestBin, frame,
        [this, &image](const std::vector<int>& ports) {
            if (ports.empty() || !SetTestBin(image))
                return;
            app::RunPortActions(this, "Load TEST bin", ports, LoadRdtAndSettle);
        },
        std::move(*claim));
}

// Only the erase button is shown here; nothing is erased until that button is pressed.
void TMainForm::EraseAllCB1Click() {
    LogPrint("EraseAllCBClick\n");
    // The button stays visible until the program ends.
    if (auto* b = findChild<QWidget*>("EraseCB_Btn"))
        b->setVisible(true);
}

void TMainForm::DumpDPDClick() {
    app::PortFrame frame{"Please input port number to jump to Loader(0 to all):", PortPromptStyle::DefaultAll};
    frame.rediscover = false;
    // dumped and why are shared by all ports and each step overwrites them, so the callback after
    // a port sees only that port's result.
    app::RunPortFrameOnList(*this, Action::DumpDpd, frame, [this](const std::vector<int>& ports) {
        const std::filesystem::path folder = platform::ProgramDir();
        bool dumped = false;
        std::string why; // the file and why it was not written; empty after a failed read
        app::RunPortActions(
            this, "Dump DPD", ports,
            [&](int port, const app::StepReport& step) {
                step("read the parameter block");
                dumped = mprun::DumpDpd(port, folder, why);
                return dumped;
            },
            [&](int) {
                // A failed dump shows its own box, with the reason when why holds one; a success
                // shows nothing. Returning true lets the remaining ports run.
                if (!dumped)
                    pages::MessageBox(this, QString(),
                                      why.empty() ? QStringLiteral("Dump FW DPD fail!!")
                                                  : QString::fromLocal8Bit(("Dump FW DPD fail!!\n" + why).c_str()),
                                      pages::PromptIcon::None);
                return true;
            });
    });
}

void TMainForm::EraseCB_BtnClick() {
    LogPrint("Erase Code Block Btn Click\n");
    // Channels and banks are read once, before the port choice, and the done text is built from
    // them, so every port is erased with the same counts.
    const int channels = mprun::CodeBlockChannels();
    const int banks = mprun::CodeBlockBanks();
    const QString done = QString::fromStdString(mprun::CodeBlockEraseText(channels, banks));
    app::RunOnChosenPorts(
        this, Action::EraseCodeBlocks, "Select device to test", kPromptGdp, [&](const std::vector<int>& ports) {
            // loaded is shared by all ports; each step sets it before its callback reads it.
            bool loaded = false;
            app::RunPortActions(
                this, "Erase CB", ports,
                [&](int port, const app::StepReport& step) {
                    step("load GDP and erase the code blocks");
                    loaded = mprun::EraseCodeBlocks(port, channels, banks);
                    return loaded;
                },
                [&](int port) {
                    // A box follows every port, the erase text on success and that port's GDP
                    // failure otherwise. Returning true lets the remaining ports run after a
                    // failure too.
                    pages::MessageBox(
                        this, QString(),
                        loaded ? done : QStringLiteral("Port %1: Load GDP fail, no code block erased").arg(port + 1),
                        pages::PromptIcon::None);
                    return true;
                });
        });
}

namespace {

constexpr char kPromptSpi[] = "Please input port number to write SPI(0 to all):";

// False (with the log line and the reason shown) when the SPI image cannot be sent.
bool SpiImageUsable(QWidget* owner, const mprun::SpiImage& image) {
    if (image.refusal.empty())
        return true;
    // The log line names spi.bin even when Program SPI picked a file of another name.
    LogPrint("######### - Can't open spi.bin!\n");
    pages::MessageBox(owner, "Error", QString::fromStdString(image.refusal), pages::PromptIcon::Error);
    return false;
}

// T 2 and Program SPI: the image (read once) into the SPI flash of each chosen port, inside
// the locked frame. A failed read or erase stops the action; a failed page ends that port
// only. "pass" only when every chosen port was written, else the ports that were not.
void WriteSpiToChosenPorts(TMainForm& form, Action action, platform::OwnerClaim claim, const mprun::SpiImage& image) {
    const QString title = QString::fromUtf8(platform::HolderName(action));
    std::vector<std::string> failures;
    // walked tells a real choice from an empty one: only then is a pass or fail box shown.
    bool walked = false;
    app::RunPortFrameOnList(
        form, action, {kPromptSpi, PortPromptStyle::Explicit},
        [&](const std::vector<int>& ports) {
            if (ports.empty())
                return;
            walked = true;
            std::map<int, mprun::SpiWriteResult> results;
            const app::ActionOutcome out = app::RunPortActions(
                &form, title, ports,
                [&](int port, const app::StepReport& step) {
                    step("erase and write the SPI flash");
                    const mprun::SpiWriteResult r = mprun::WriteSpiImageToPort(port, image.bytes);
                    results[port] = r;
                    // A port passes only when its write reached Written; the result is kept for
                    // the failure text below.
                    return r.step == mprun::SpiWriteStep::Written;
                },
                [&](int port) {
                    // A port whose path carries no SPI write was sent nothing: the others go on.
                    const mprun::SpiWriteStep step = results[port].step;
                    // Any step other than these three returns false and stops the action.
                    return step == mprun::SpiWriteStep::Written || step == mprun::SpiWriteStep::PageFailed ||
                           step == mprun::SpiWriteStep::NotSent;
                });
            // Every chosen port missing from out.passed gets one line, so the box lists each port
            // that was not written.
            for (int port : ports) {
                if (std::find(out.passed.begin(), out.passed.end(), port) != out.passed.end())
                    continue;
                // The port that ran when Cancel came, and those after it, were cancelled; ports
                // after a failed read or erase were not reached.
                const auto r = results.find(port);
                // With ports 1 to 3, port 1 failed on a page, Cancel during port 2 and port 2 last
                // in out.failed: port 1 shows its SpiWriteFailureText, and ports 2 and 3 (no
                // result) read cancelled. Without Cancel, port 3 would read as not written.
                const bool cancelled =
                    out.cancelled && (r == results.end() || (!out.failed.empty() && port == out.failed.back()));
                const std::string why = cancelled            ? std::string("cancelled")
                                        : r != results.end() ? mprun::SpiWriteFailureText(r->second)
                                                             : std::string("not written, the action stopped");
                failures.push_back("Port " + std::to_string(port + 1) + ": " + why);
            }
        },
        std::move(claim));
    // No box when no port was chosen.
    if (!walked)
        return;
    if (failures.empty()) {
        pages::MessageBox(&form, QString(), "Download BIN to SPI pass\n", pages::PromptIcon::None);
        return;
    }
    std::string text = "Download BIN to SPI fail\n";
    for (const std::string& f : failures)
        text += f + "\n";
    pages::MessageBox(&form, "Error", QString::fromStdString(text), pages::PromptIcon::Error);
}

} // namespace

void TMainForm::Test2SpeedButtonClick() {
    std::optional<platform::OwnerClaim> claim = app::ClaimStationOrTell(this, Action::T2);
    if (!claim)
        return;
    // The image from the working folder, checked whole before any port is asked for or erased.
    const mprun::SpiImage image = mprun::ReadSpiImage("spi.bin");
    // Only a usable image goes on to the port prompt, and the claim moves into the write.
    if (SpiImageUsable(this, image))
        WriteSpiToChosenPorts(*this, Action::T2, std::move(*claim), image);
}

void TMainForm::ProgramSPIClick() {
    std::optional<platform::OwnerClaim> claim = app::ClaimStationOrTell(this, Action::ProgramSpi);
    if (!claim)
        return;
    // Program SPI differs from T 2 only in asking for the file, with the dialog opened in the
    // program's folder.
    const std::optional<QString> picked = pages::OpenFileDialog(
        this, QString(), QString::fromStdString(platform::ProgramDir().string()), "BIN file(*.bin)|*.bin");
    if (!picked || picked->isEmpty()) {
        // Nothing chosen: nothing is sent.
        LogPrint("######### - Can't open spi.bin!\n");
        return;
    }
    const std::filesystem::path file = picked->toStdString();
    LogPrint("######### - asBinFileName is %s\n", file.string().c_str());
    const mprun::SpiImage image = mprun::ReadSpiImage(file);
    if (SpiImageUsable(this, image))
        WriteSpiToChosenPorts(*this, Action::ProgramSpi, std::move(*claim), image);
}

void TMainForm::EraseSPI1Click() {
    LogPrint("EraseSPI1Click\n");
    std::vector<std::string> failures;
    app::RunOnChosenPorts(
        this, Action::EraseSpi, "Select device to test", kPromptGdp, [&](const std::vector<int>& ports) {
            // result starts as Failed and is shared by all ports; each step overwrites it before
            // its callback reads it.
            mprun::SpiEraseResult result = mprun::SpiEraseResult::Failed;
            const app::ActionOutcome out = app::RunPortActions(
                this, "Erase SPI", ports,
                [&](int port, const app::StepReport& step) {
                    step("erase the SPI flash");
                    result = mprun::EraseSpiOnPort(port);
                    return result == mprun::SpiEraseResult::Erased;
                },
                [&](int port) {
                    // A drive not in GDP mode gets the auto-detect hint and, like Erased, lets the
                    // remaining ports run. Only Failed adds a line and returns false.
                    if (result == mprun::SpiEraseResult::NotGdp)
                        pages::MessageBox(this, QString(), "Please auto detect transform to GDP mode !!",
                                          pages::PromptIcon::None);
                    if (result != mprun::SpiEraseResult::Failed)
                        return true;
                    failures.push_back("Port " + std::to_string(port + 1) + ": Erase SPI fail");
                    return false;
                });
            // A cancel adds its own line, so a cancelled erase also ends with the error box.
            if (out.cancelled)
                failures.push_back("Erase SPI cancelled");
        });
    // No box when every port erased or answered NotGdp and nothing was cancelled.
    if (failures.empty())
        return;
    std::string text;
    for (const std::string& f : failures)
        text += f + "\n";
    pages::MessageBox(this, "Error", QString::fromStdString(text), pages::PromptIcon::Error);
}
