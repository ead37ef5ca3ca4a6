// The station's owner table through the window's own controls, on the demo's simulated
// drives: every kind of run, action, dialog, check, retrieval and save-all is refused with the
// one message while another one holds its port or the station, before it changes a setting or
// sends a command; and START (its button, the automatic start, the remote-control record) is
// refused while any kind holds.
#include "app/dialog_openers.h"
#include "app/engineering_frame.h"
#include "app/main_form_services_adapter.h"
#include "app/script_profile.h"
#include "demo_drives_fixture.h"
#include "menu_dialog.h"
#include "platform/station_owners.h"
#include "records/records.h"

#include <QAbstractButton>
#include <QAction>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <cstring>
#include <functional>
#include <map>

namespace pages = settings::pages;
using platform::Action;

namespace {

// A settings record as bytes.
template <class T> std::string Bytes(const T& record) {
    // The record's raw object bytes, all sizeof record of them, so two snapshots differ when any
    // byte of that record changed.
    return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

// What a refused newcomer must leave as it was: the settings records, the settings files and
// every drive's command transcript.
struct Snapshot {
    // The settings records in the order Take lists them, each as the bytes Bytes returns.
    std::vector<std::string> records;
    std::map<std::string, std::string> files;
    // Only each drive's transcript length is kept: a refused action that sent even one command
    // makes its drive's count grow.
    std::map<std::string, std::size_t> commands;
    // The defaulted comparison compares all three members, so a test's Take() == before fails on a
    // changed record, file or command count.
    bool operator==(const Snapshot&) const = default;
};

struct Kind {
    Action action;
    // Decides how the second test claims this kind: as the station, or as the single port the
    // fixture found, which also sets the port in the expected refusal text (-1 for the station).
    bool holdsStation; // what it holds while it works
    // Drives the kind's own entry point through the window; the port is only used by the entries
    // that need one.
    std::function<void(TMainForm& form, int port)> start;
    // May be empty; when set it is called with true before the attempt and with false after the
    // claim is released.
    std::function<void(bool on)> setUp; // settings the entry point needs, on and off again
};

void Click(TMainForm& form, const char* name) {
    auto* b = form.findChild<QAbstractButton*>(name);
    ASSERT_NE(b, nullptr) << name;
    // The control is enabled first, so a control the window's state disabled still reaches its
    // handler and the refusal has to come from the owner table.
    b->setEnabled(true);
    b->click();
}

void Trigger(TMainForm& form, const char* name) {
    auto* a = form.findChild<QAction*>(name);
    ASSERT_NE(a, nullptr) << name;
    // Enabled before the trigger for the same reason as in Click.
    a->setEnabled(true);
    a->trigger();
}

// A remote-control record that unticks the Flash Module Test.
std::vector<uint8_t> UntickFlashModuleRecord() {
    ScriptProfile p;
    // Every byte of the profile starts at 255, and then only the three fields below are set to
    // other values.
    std::memset(&p, 255, sizeof p);
    p.ReservedRatio = -1;
    p.DefectRatio = -1;
    p.FlashModule = 0;
    // The message is these four bytes, then the profile's bytes, then the text N/A and a
    // terminating zero.
    std::vector<uint8_t> m = {0x29, 0x07, 0, 0};
    const auto* b = reinterpret_cast<const uint8_t*>(&p);
    m.insert(m.end(), b, b + sizeof p);
    for (char c : std::string("N/A"))
        m.push_back(static_cast<uint8_t>(c));
    m.push_back(0);
    return m;
}

std::vector<Kind> Kinds() {
    // Both factories copy the name into the lambda they return; the form and the port arrive only
    // when start is called.
    const auto click = [](const char* name) { return [name](TMainForm& f, int) { Click(f, name); }; };
    const auto trigger = [](const char* name) { return [name](TMainForm& f, int) { Trigger(f, name); }; };
    // Captures the button array by reference and indexes it by the port given to start, so the
    // button read is the one the array holds at that moment.
    const auto portButton = [](auto& table) {
        return [&table](TMainForm&, int port) { table[static_cast<std::size_t>(port)]->click(); };
    };
    // Recovery and ResultRetrieval use the same port button; only Recovery's entry sets
    // bEnRecovery to 1 while it is attempted.
    return {
        {Action::MpRun, true, click("ExecuteButton"), {}},
        {Action::DiscoveryPass, true, click("RefreshButton"), {}},
        {Action::T1, true, click("Test1SpeedButton"), {}},
        {Action::T2, false, click("Test2SpeedButton"), {}},
        {Action::T3, true, click("Test3SpeedButton"), {}},
        {Action::T4, true, click("Test4SpeedButton"), {}},
        {Action::ProgramSpi, false, trigger("ProgramSPI"), {}},
        {Action::EraseSpi, false, trigger("EraseSPI1"), {}},
        {Action::EraseCodeBlocks, false, click("EraseCB_Btn"), {}},
        {Action::EraseAllData, false, click("EraseAllData_Btn"), {}},
        {Action::DelPartition, false, trigger("DelPartition"), {}},
        {Action::NandSweep, true, trigger("NandSweep"), {}},
        {Action::K1, true, click("K1_Btn"), [](bool on) { AP_INIState.bToolMode = on ? 1 : 0; }},
        {Action::K2, true, click("K2_Btn"), {}},
        {Action::K3, true, click("K3_Btn"), {}},
        {Action::FlashAccess, false, [](TMainForm& f, int port) { Dialogs().accessFlash(&f, port); }, {}},
        {Action::DeviceInfo, false, portButton(PortBitBtn), {}},
        {Action::Recovery, false, portButton(StyletSortResultBtn),
         [](bool on) { AP_INIState.bEnRecovery = on ? 1 : 0; }},
        {Action::Cft, false, portButton(StyleCFTBtn), {}},
        {Action::SortStatusCheck, false, trigger("SORTStatus"), {}},
        {Action::ResultRetrieval, true, portButton(StyletSortResultBtn), {}},
        {Action::ScanSortResult, true, click("Get_EasySR_Btn"), {}},
        {Action::SaveAll, true, click("Get_SaveAllSR_Btn"), {}},
        {Action::Options, true, trigger("Options"), {}},
        {Action::IniSetting, true, trigger("INISetting"), {}},
        {Action::LoadIni, true, trigger("LoadINI"), {}},
        {Action::SaveIni, true, trigger("SaveINI"), {}},
        {Action::LoadFlashIni, true, trigger("LoadFlashini"), {}},
        {Action::LoadParaIni, true, click("LoadPara_Btn"), {}},
    };
}

class OwnerTableTest : public DemoDrivesTest {
protected:
    std::unique_ptr<TMainForm> Form() {
        auto form = ReadyForm();
        form->SetEngineeringMode(true);
        // Engineering mode, the unlocked settings and the unlocked controls let each entry point
        // get past its own gates, so any refusal left comes from the owner table.
        g_bSettingsUnlocked = 1;
        app::UnlockWindowControls(*form);
        // No panel query of the pass may add to a transcript while the snapshots are taken.
        form->JoinPortProbes();
        // The loop stops at the first port with a connected chip, because the port_ < 0 condition
        // fails once port_ is set; with none found port_ stays -1 and the expectation below fails.
        for (int k = 0; k < g_TotalPortCount && port_ < 0; ++k)
            if (gPortDevInfo[k].nPortChipConnect != 0)
                port_ = k;
        EXPECT_GE(port_, 0);
        return form;
    }
    Snapshot Take() const {
        Snapshot s;
        s.records = {Bytes(AP_INIState),  Bytes(AP_Param), Bytes(AP_FwSet),
                     Bytes(AP_RDT_Param), Bytes(AP_Flash), Bytes(AP_FlashSet)};
        for (const char* f : {"MPTOOL.ini", "TMC.ini"})
            s.files[f] = testsupport::ReadFile(Home() / f);
        for (const std::string& name : scenario_->DriveNames())
            s.commands[name] = scenario_->Drive(name)->Transcript().size();
        return s;
    }
    platform::ClaimResult Hold(Action holder, bool station) const {
        // A one-element array holding the fixture's port is the port list for a port claim.
        const int ports[] = {port_};
        return station ? platform::Owners().ClaimStation(holder) : platform::Owners().ClaimPorts(holder, ports);
    }
    // The operator's prompts since `from`.
    std::vector<QString> PromptsSince(std::size_t from) const {
        const std::vector<QString> all = prompts_.Texts();
        // From is clamped to the number of prompts: with 5 prompts and from = 3 the last two are
        // returned, and a from past the end gives an empty list instead of an iterator beyond
        // end().
        return std::vector<QString>(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
    }

    // -1 until Form finds a port with a connected chip.
    int port_ = -1;
};

TEST_F(OwnerTableTest, EachKindIsRefusedWhileItsPortOrTheStationIsHeld) {
    auto form = Form();
    for (const Kind& k : Kinds()) {
        for (const bool station : {false, true}) {
            // EraseAllData holds for every kind but itself, and then Cft holds, so the holder is
            // never the newcomer being tried.
            const Action holder = k.action == Action::EraseAllData ? Action::Cft : Action::EraseAllData;
            SCOPED_TRACE(std::string(platform::NewcomerName(k.action)) + (station ? " / station" : " / port"));
            if (k.setUp)
                k.setUp(true);
            platform::ClaimResult held = Hold(holder, station);
            ASSERT_TRUE(held);
            // Taken after the claim and the setUp, so only what the newcomer does is compared.
            const Snapshot before = Take();
            const std::size_t asked = prompts_.Texts().size();
            k.start(*form, port_);
            // Exactly one new prompt, the refusal naming newcomer and holder, with -1 when the
            // whole station is held.
            EXPECT_EQ(PromptsSince(asked), std::vector<QString>{QString::fromStdString(
                                               platform::RefusalText(k.action, holder, station ? -1 : port_))});
            EXPECT_TRUE(Take() == before);
            EXPECT_EQ(form->bRunInProgress, 0);
            EXPECT_FALSE(form->PassInProgress());
            // Releasing here lets the next iteration's claim succeed; ASSERT_TRUE above assumes
            // nothing is still held.
            held.claim.Release();
            if (k.setUp)
                k.setUp(false);
        }
    }
}

TEST_F(OwnerTableTest, StartButtonTimerAndRemoteRecordAreRefusedWhileAnyKindHolds) {
    auto form = Form();
    const std::vector<uint8_t> record = UntickFlashModuleRecord();
    // Set to 1 so that the record, which unticks the Flash Module Test, shows up as 0 once it is
    // applied at the end.
    AP_INIState.enTestItemIndex[1] = 1;
    for (const Kind& k : Kinds()) {
        SCOPED_TRACE(platform::HolderName(k.action));
        platform::ClaimResult held = Hold(k.action, k.holdsStation);
        ASSERT_TRUE(held);
        const Snapshot before = Take();
        const std::size_t asked = prompts_.Texts().size();
        form->findChild<QAbstractButton*>("ExecuteButton")->click();
        EXPECT_EQ(PromptsSince(asked), std::vector<QString>{QString::fromStdString(platform::RefusalText(
                                           Action::MpRun, k.action, k.holdsStation ? -1 : port_))});
        // The automatic start waits quietly for the drives and presses START later.
        gZQGlobal.bAutoExecute = 1;
        form->AutoTestTimerTimer();
        // Still 1 means the timer did not take the automatic start while the kind holds.
        EXPECT_EQ(gZQGlobal.bAutoExecute, 1);
        // Only START's refusal was added; the timer's waiting raised no prompt.
        EXPECT_EQ(prompts_.Texts().size(), asked + 1);
        EXPECT_EQ(form->OnScriptProfile(record), static_cast<uint8_t>(ScriptProfileStatus::Busy));
        EXPECT_EQ(form->bRunInProgress, 0);
        EXPECT_TRUE(Take() == before);
        // Reset so the next kind starts with the automatic start off.
        gZQGlobal.bAutoExecute = 0;
    }
    // With nothing held the same record is applied.
    EXPECT_FALSE(platform::Owners().AnyHeld());
    // Applied only once the loop has released every claim.
    EXPECT_EQ(form->OnScriptProfile(record), static_cast<uint8_t>(ScriptProfileStatus::Applied));
    EXPECT_EQ(AP_INIState.enTestItemIndex[1], 0);
}

// The dialogs that write or reload MPTOOL.ini hold the station while they are open, from the
// menu on: the automatic start waits, START is refused with its line and a remote-control
// record answers Busy and changes nothing; once the INI editor is closed the automatic start
// presses START.
TEST_F(OwnerTableTest, AnOpenSettingsDialogHoldsTheStation) {
    auto form = Form();
    // When the list exists, only its first entry is left checked.
    if (auto* list = form->findChild<QListWidget*>("FunCheckListBox"))
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState(i == 0 ? Qt::Checked : Qt::Unchecked);
    MainFormServicesAdapter adapter;
    // Removed again at the end with InstallServices(nullptr), before the adapter leaves scope.
    InstallServices(&adapter);
    TOptionsForm options;
    // The global dialog pointers point at these local dialogs so the menu opens them; they are set
    // back to nullptr at the end before the locals are destroyed.
    OptionsForm = &options;
    TINISettingForm editor;
    INISettingForm = &editor;
    const std::vector<uint8_t> record = UntickFlashModuleRecord();
    AP_INIState.enTestItemIndex[1] = 1;
    const QString ini = QString::fromStdString((Home() / "MPTOOL.ini").string());
    std::vector<QString> told;
    // The checks made while a dialog is open: the automatic start keeps waiting, START runs
    // nothing, and the remote record answers Busy and leaves the test item at 1.
    const auto whileOpen = [&] {
        gZQGlobal.bAutoExecute = 1;
        form->AutoTestTimerTimer();
        EXPECT_EQ(gZQGlobal.bAutoExecute, 1);
        EXPECT_EQ(form->bRunInProgress, 0);
        form->findChild<QAbstractButton*>("ExecuteButton")->click();
        EXPECT_EQ(form->bRunInProgress, 0);
        EXPECT_EQ(form->OnScriptProfile(record), static_cast<uint8_t>(ScriptProfileStatus::Busy));
        EXPECT_EQ(AP_INIState.enTestItemIndex[1], 1);
    };
    // An action through its file dialog, which is open while it asks.
    const auto throughFileDialog = [&](pages::PromptRequest::Kind kind, std::function<void()> trigger) {
        // The answerer runs whileOpen when the request of the expected kind comes, answers it with
        // the MPTOOL.ini path, and keeps every other prompt's text in told; the previous answerer
        // is put back after trigger returns.
        return [&, kind, trigger = std::move(trigger)] {
            const auto previous =
                pages::SetPromptAnswerer([&, kind](const pages::PromptRequest& r) -> pages::PromptAnswer {
                    if (r.kind == kind) {
                        whileOpen();
                        return {true, ini};
                    }
                    told.push_back(r.text);
                    return {};
                });
            trigger();
            pages::SetPromptAnswerer(previous);
        };
    };
    using Kind = pages::PromptRequest::Kind;
    struct Opener {
        Action action;
        std::function<void()> open;
    };
    const Opener openers[] = {
        {Action::IniSetting,
         [&] {
             // The callback runs while the editor is open, and reject closes it so OpenFromMenu
             // can return.
             OpenFromMenu(*form, "INISetting", editor, [&] {
                 whileOpen();
                 editor.reject();
             });
         }},
        {Action::Options,
         [&] {
             OpenFromMenu(*form, "Options", options, [&] {
                 whileOpen();
                 options.reject();
             });
         }},
        {Action::SaveIni, throughFileDialog(Kind::SaveFile, [&] { Trigger(*form, "SaveINI"); })},
        {Action::LoadIni, throughFileDialog(Kind::OpenFile, [&] { Trigger(*form, "LoadINI"); })},
        {Action::LoadFlashIni, throughFileDialog(Kind::OpenFile, [&] { Trigger(*form, "LoadFlashini"); })},
        {Action::LoadParaIni,
         throughFileDialog(Kind::OpenFile, [&] { form->findChild<QAbstractButton*>("LoadPara_Btn")->click(); })},
    };
    for (const Opener& o : openers) {
        SCOPED_TRACE(platform::HolderName(o.action));
        told.clear();
        const std::size_t asked = prompts_.Texts().size();
        // told can already hold prompts from the answerer; the recorder's prompts are added after
        // them.
        o.open();
        for (const QString& t : PromptsSince(asked))
            told.push_back(t);
        ASSERT_FALSE(told.empty());
        // START's click inside whileOpen gives the first message: MpRun refused while the dialog's
        // action holds the station, hence -1.
        EXPECT_EQ(told.front(), QString::fromStdString(platform::RefusalText(Action::MpRun, o.action, -1)));
        // Closing the dialog or finishing the file action released the station.
        EXPECT_FALSE(platform::Owners().AnyHeld());
        if (o.action == Action::IniSetting) {
            // Closed: the automatic start presses START at its next tick.
            form->AutoTestTimerTimer();
            EXPECT_EQ(gZQGlobal.bAutoExecute, 0);
            // Waits until the run has finished and its claim is gone before the next opener.
            ASSERT_TRUE(ProcessUntil([&] { return form->bRunInProgress == 0 && !platform::Owners().AnyHeld(); }));
            EXPECT_TRUE(form->RunCompleted());
        }
        // Reset for the openers after the INI editor, whose loops never clear it themselves.
        gZQGlobal.bAutoExecute = 0;
    }
    OptionsForm = nullptr;
    INISettingForm = nullptr;
    InstallServices(nullptr);
}

// A change in a settings dialog while a run holds the station (the dialog shown by itself) is
// refused before anything is written or reloaded: Apply and the INI editor's Add and Delete.
TEST_F(OwnerTableTest, ASettingsChangeIsRefusedWhileARunHoldsTheStation) {
    auto form = Form();
    MainFormServicesAdapter adapter;
    InstallServices(&adapter);
    TOptionsForm options;
    TINISettingForm editor;
    // Shown by themselves, not through the menu, so the dialogs hold nothing and the run's claim
    // is the only one.
    options.show();
    editor.show();
    const auto selectKey = [&] {
        // The key must exist in the editor's tree; ASSERT_NE returns from this lambda only.
        QTreeWidgetItem* key = KeyNode(*editor.Tree(), "Setting", "BackGroundText");
        ASSERT_NE(key, nullptr);
        editor.Tree()->setCurrentItem(key);
        editor.INISettingTreeViewClick();
    };
    struct Change {
        const char* what;
        Action dialog;
        std::function<void()> make;
    };
    const Change changes[] = {
        {"Options' Apply", Action::Options, [&] { ApplyBackgroundText(options, "DURING A RUN"); }},
        {"INI editor's Apply", Action::IniSetting, [&] { ApplyBackgroundTextInTree(editor, "DURING A RUN"); }},
        {"INI editor's Add", Action::IniSetting,
         [&] {
             selectKey();
             editor.PopupMenu()->findChild<QAction*>("INISettingAdd")->trigger();
         }},
        {"INI editor's Delete", Action::IniSetting,
         [&] {
             selectKey();
             editor.PopupMenu()->findChild<QAction*>("INISettingDelete")->trigger();
         }},
    };
    // The run holds the station for all four changes and is released after the loop.
    platform::ClaimResult run = platform::Owners().ClaimStation(Action::MpRun);
    ASSERT_TRUE(run);
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        const Snapshot before = Take();
        // The window's background text must stay as it was, showing that nothing was reloaded or
        // redrawn.
        const std::string shown = form->sBackGroundText;
        const std::size_t asked = prompts_.Texts().size();
        c.make();
        EXPECT_EQ(PromptsSince(asked),
                  std::vector<QString>{QString::fromStdString(platform::RefusalText(c.dialog, Action::MpRun, -1))});
        EXPECT_TRUE(Take() == before);
        EXPECT_EQ(form->sBackGroundText, shown);
    }
    run.claim.Release();
    InstallServices(nullptr);
}

} // namespace
