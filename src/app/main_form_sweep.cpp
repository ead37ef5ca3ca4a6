// Tools > Nand Sweep: the DQS window of each chosen drive measured by the diagnostic program,
// shown in the sweep result view, put into the current timing set and, on request, saved
// into TMC.ini.
#include "app/action_runner.h"
#include "app/dialog_openers.h"
#include "app/engineering_frame.h"
#include "app/main_form.h"
#include "app/station_claim.h"
#include "mprun/nand_sweep_action.h"
#include "platform/paths.h"
#include "settings/pages/prompts.h"
#include "zavuv/log.h"

#include <QAbstractButton>
#include <QAction>
#include <map>

namespace pages = settings::pages;

// Connects the Nand Sweep menu action and the K1, K2 and K3 buttons to their handlers. A control
// not found by its object name gets no connection.
void TMainForm::ConnectSweepAndRestart() {
    if (auto* a = findChild<QAction*>("NandSweep"))
        connect(a, &QAction::triggered, this, &TMainForm::NandSweepClick);
    const auto button = [this](const char* name, void (TMainForm::*handler)()) {
        if (auto* b = findChild<QAbstractButton*>(QString::fromUtf8(name)))
            connect(b, &QAbstractButton::clicked, this, handler);
    };
    button("K1_Btn", &TMainForm::K1_BtnClick);
    button("K2_Btn", &TMainForm::K2_BtnClick);
    button("K3_Btn", &TMainForm::K3_BtnClick);
}

void TMainForm::NandSweepClick() {
    // The sweep puts its steps into the timing set every port's download uses (and TMC.ini).
    std::optional<platform::OwnerClaim> claim = app::ClaimStationOrTell(this, platform::Action::NandSweep);
    // When the station claim is refused, the handler returns at once, before the window is locked
    // or anything else is done.
    if (!claim)
        return;
    {
        // The window stays locked through the question, the port choice and every port's sweep. It
        // is unlocked even when the operator answers no or cancels the choice.
        app::LockWindowControls(*this);
        CheckGDPBin();
        if (pages::Question(this, "Nand Sweep?", "Do you want to Nand Sweep?")) {
            const std::optional<int> choice = app::AskPortChoice(
                this, "Please input port number to do Nand Sweep(0 to all):", mprun::PortPromptStyle::DefaultAll);
            if (choice) {
                // Holds what one port's sweep leaves for the second callback. The first callback
                // fills it and stores it in sweeps by port; the second reads it back.
                struct PortSweep {
                    bool ok = false;
                    mprun::NandSweepResultRecord record{};
                    mprun::NandSweepResult result;
                    std::string notSent;
                };
                std::map<int, PortSweep> sweeps;
                app::RunGuarded(this, "Nand Sweep", [&] {
                    app::RunPortActions(
                        this, "Nand Sweep", app::AcceptedPorts(*choice),
                        [&](int port, const app::StepReport& step) {
                            step("load GDP and sweep");
                            PortSweep s;
                            s.ok = mprun::RunNandSweepOnPort(port, s.record, s.result, &s.notSent);
                            const bool ok = s.ok;
                            sweeps[port] = std::move(s);
                            return ok;
                        },
                        [&](int port) {
                            // If the first callback never stored an entry for this port,
                            // sweeps[port] creates a default one with ok false, so that port is
                            // passed over.
                            PortSweep& s = sweeps[port];
                            // A sweep that did not answer is left silently: its own log lines say why.
                            // One the port's path cannot carry was never sent: the operator is told.
                            if (!s.notSent.empty())
                                pages::MessageBox(this, QString(),
                                                  QStringLiteral("Port %1: Nand Sweep %2")
                                                      .arg(port + 1)
                                                      .arg(QString::fromStdString(s.notSent)),
                                                  pages::PromptIcon::None);
                            if (!s.ok)
                                return true;
                            mprun::LogNandSweepRecord(s.record);
                            // Grading fills s.result against the current expectation before the
                            // result view shows it.
                            mprun::GradeNandSweep(s.record, mprun::CurrentSweepExpectation(), s.result);
                            Dialogs().nandSweepResult(this, s.result);
                            // In memory whatever the answer to the save.
                            mprun::ApplySweepToTimingSet(s.record);
                            if (pages::Question(this, "Save Result?", "Do you want to save to TMC.ini?")) {
                                const std::filesystem::path tmc = platform::ProgramDir() / "TMC.ini";
                                if (!mprun::SaveSweepToTmc(tmc))
                                    pages::MessageBox(
                                        this, "Error",
                                        QString::fromStdString("The file " + tmc.string() +
                                                               " could not be saved; it was left as it was!"),
                                        pages::PromptIcon::Error);
                            }
                            LogPrint("######### - Port %d, Nand Sweep\n", port + 1);
                            return true;
                        });
                });
                // Pumps window messages for 100 ms after all ports have run, before the window is
                // unlocked.
                app::DelayWithMessagePump(100);
            }
        }
        app::UnlockWindowControls(*this);
    }
    // The claim is released only after the window has been unlocked, and the port view is
    // refreshed last.
    claim->Release();
    RefreshButtonClick();
}
