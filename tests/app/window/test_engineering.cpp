// The engineering mode and the port frame of the engineering actions, on the demo's
// simulated drives.
#include "app/action_runner.h"
#include "app/discovery_pass.h"
#include "app/engineering_frame.h"
#include "app/port_discovery.h"
#include "app/port_panel_widget.h"
#include "mprun/code_block_erase.h"
#include "platform/clock.h"
#include "platform/station_owners.h"
#include "platform/stop.h"
#include "records/records.h"
#include "records/switches.h"
#include "scenario_window_test.h"
#include "sim/sim_drive.h"
#include "sim/sim_faults.h"
#include "sim/sim_fixture.h"
#include "sim/sim_images.h"
#include "sim/sim_scenario.h"
#include "zavuv/usb_topology_record.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenuBar>
#include <QProgressDialog>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>

namespace pages = settings::pages;

namespace {

class EngineeringTest : public ScenarioWindowTest {
protected:
    // Loads the demo scenario from the sim folder under the test home and passes both the scenario
    // and the error text to Install, so a failed load is reported through Install rather than
    // dropped here.
    EngineeringTest() {
        std::string error;
        Install(sim::LoadScenarioFile(Home() / "sim" / "demo.scenario", error), error);
    }
    // Returns, in ascending order, every port index below g_TotalPortCount whose device info
    // reports a connected chip and whose check box exists and is ticked. A port with no check box
    // widget is skipped rather than dereferenced, and all[0] is always the lowest such port.
    static std::vector<int> ConnectedTicked() {
        std::vector<int> out;
        for (int k = 0; k < g_TotalPortCount; ++k)
            if (gPortDevInfo[k].nPortChipConnect != 0 && PortCheckBox[static_cast<std::size_t>(k)] != nullptr &&
                PortCheckBox[static_cast<std::size_t>(k)]->isChecked())
                out.push_back(k);
        return out;
    }
    // The File menu stands for the top-level items (the lock treats them all alike).
    static bool MenusEnabled(TMainForm& f) { return f.menuBar()->actions().front()->isEnabled(); }
    // Returns false both when no child carries that object name and when the child is disabled, so
    // a missing widget reads as locked. Callers that must tell the two apart look the widget up
    // first.
    static bool Enabled(TMainForm& f, const char* name) {
        auto* w = f.findChild<QWidget*>(name);
        return w != nullptr && w->isEnabled();
    }
    // Only the first two connected ports (ssd1 and ssd2 on the demo hub) stay ticked.
    static std::vector<int> TickFirstTwo() {
        // Unticks every connected port from the third on and returns the full list taken before
        // unticking, so callers can still name the ports it turned off. It uses EXPECT rather than
        // ASSERT because gtest's ASSERT macros only work in functions returning void.
        const std::vector<int> all = ConnectedTicked();
        EXPECT_GE(all.size(), 2u);
        for (std::size_t i = 2; i < all.size(); ++i)
            PortCheckBox[static_cast<std::size_t>(all[i])]->setChecked(false);
        return all;
    }
    // ssd1's first 4096 bytes of controller memory, byte i = i x mul + add; empty without ssd1.
    std::vector<uint8_t> FillSsd1Ram(int mul, int add) {
        // Without an ssd1 drive in the scenario, this returns an empty vector and writes nothing,
        // which callers check with ASSERT_FALSE(empty).
        auto drive = scenario_->Drive("ssd1");
        if (drive == nullptr)
            return {};
        std::vector<uint8_t> ram(4096);
        for (std::size_t i = 0; i < ram.size(); ++i)
            ram[i] = static_cast<uint8_t>(static_cast<int>(i) * mul + add);
        // The same bytes are returned so tests can compare a dump against the expected slice
        // without reading the drive back.
        drive->WriteRam(0, ram);
        return ram;
    }
};

// File work handed off the UI thread while an action holds the station: the window's loop goes
// on meanwhile (here a timer on the UI thread is what lets the work end), and what the work
// throws comes back to the caller. With nothing held it runs on the calling thread.
TEST(RunOffUiThread, TheLoopRunsMeanwhileAndThrowsComeBack) {
    // Records which thread runs the work. With no station claim held, the work must run on the
    // test's own thread.
    std::thread::id ranOn;
    app::RunOffUiThread([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());

    // The claim lives in busy until the test ends, and holding it is what sends the next two calls
    // off the UI thread.
    const platform::ClaimResult busy = platform::Owners().ClaimStation(platform::Action::EraseAllData);
    std::atomic<bool> released{false};
    bool sawRelease = false;
    // The 20 ms timer fires on the UI thread. The worker polls for up to 10 s, so sawRelease is
    // true only if the UI event loop kept running while RunOffUiThread waited.
    QTimer::singleShot(20, [&] { released = true; });
    app::RunOffUiThread([&] {
        ranOn = std::this_thread::get_id();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!released && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sawRelease = released;
    });
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(sawRelease);
    // This throw happens while the claim is still held, so it checks that an exception crosses
    // back from the worker thread.
    EXPECT_THROW(app::RunOffUiThread([] { throw std::runtime_error("file gone"); }), std::runtime_error);
}

// Cancel stops the running port's work only: once its worker has joined, the port's stop
// flag is down again and its next commands go out. An exception out of a port's work ends the
// walk and comes back to the caller, the port's device lock free.
TEST(RunPortActions, CancelAndAThrowingPortLeaveThePortUsable) {
    // Every 5 ms the timer looks for the visible progress dialog named EngineeringActionProgress
    // and emits its canceled signal, standing in for a user pressing Cancel.
    QTimer cancel;
    QObject::connect(&cancel, &QTimer::timeout, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QProgressDialog*>(w);
                d != nullptr && d->objectName() == "EngineeringActionProgress" && d->isVisible())
                emit d->canceled();
    });
    cancel.start(5);
    std::vector<int> ran;
    const app::ActionOutcome out =
        app::RunPortActions(nullptr, "Erase All Data", {6, 7}, [&](int port, const app::StepReport&) {
            ran.push_back(port);
            return platform::SleepMs(60000); // a long wait that only the stop flag ends
        });
    cancel.stop();
    EXPECT_TRUE(out.cancelled);
    // Only port 6 ran, which shows that cancel ends the whole walk and port 7 is never started.
    EXPECT_EQ(ran, std::vector<int>{6});
    EXPECT_FALSE(platform::PortStopRequested(6));

    ran.clear();
    // The lambda declares a bool return type explicitly because its body only throws and so has
    // nothing to deduce from.
    EXPECT_THROW(app::RunPortActions(nullptr, "Erase All Data", {6, 7},
                                     [&](int port, const app::StepReport&) -> bool {
                                         ran.push_back(port);
                                         throw std::runtime_error("the drive went away");
                                     }),
                 std::runtime_error);
    EXPECT_EQ(ran, std::vector<int>{6});
    // try_to_lock fails at once if the mutex is still held, so owning it proves RunPortActions
    // released port 6's device lock on the exception path.
    std::unique_lock<platform::PortDeviceMutex> device(platform::PortDeviceLock(6), std::try_to_lock);
    EXPECT_TRUE(device.owns_lock());
}

// These three actions start hidden, while LoadTESTbin is visible whether or not engineering mode
// is on.
TEST_F(EngineeringTest, ModeShowsTheHiddenEngineeringControls) {
    auto form = NewForm();
    for (const char* name : {"N4", "JumptoLoader", "LoadGDP"}) {
        ASSERT_NE(form->findChild<QAction*>(name), nullptr) << name;
        EXPECT_FALSE(form->findChild<QAction*>(name)->isVisible()) << name;
    }
    EXPECT_TRUE(form->findChild<QAction*>("LoadTESTbin")->isVisible());
    form->SetEngineeringMode(true);
    // SetEngineeringMode mirrors its flag into g_bGodMode as 1 or 0.
    EXPECT_EQ(g_bGodMode, 1);
    for (const char* name : {"N4", "JumptoLoader", "LoadGDP"})
        EXPECT_TRUE(form->findChild<QAction*>(name)->isVisible()) << name;
    // Buttons are checked only if the form has them. isHidden is used because isVisible would be
    // false for any widget of a window that has not been shown.
    for (const char* name : {"Test1SpeedButton", "Test2SpeedButton", "Test3SpeedButton", "Test4SpeedButton"})
        if (auto* b = form->findChild<QWidget*>(name)) {
            EXPECT_FALSE(b->isHidden()) << name;
        }
    form->SetEngineeringMode(false);
    EXPECT_EQ(g_bGodMode, 0);
    EXPECT_FALSE(form->findChild<QAction*>("N4")->isVisible());
}

// The lock must come out the same whatever g_bSettingsUnlocked holds. Only what unlock brings back
// depends on it, so the body runs once with 0 and once with 1.
TEST_F(EngineeringTest, UnlockRestoresWhatTheSettingsLockCallsFor) {
    auto form = ReadyForm();
    auto* tabs = form->findChild<QTabWidget*>("SettingPageControl");
    ASSERT_NE(tabs, nullptr);
    ASSERT_GT(tabs->count(), 1);
    for (const uint8_t unlocked : {uint8_t{0}, uint8_t{1}}) {
        g_bSettingsUnlocked = unlocked;
        // Locking disables the menus and settings page 1 but leaves page 0 usable.
        app::LockWindowControls(*form);
        EXPECT_FALSE(MenusEnabled(*form));
        EXPECT_FALSE(tabs->isTabEnabled(1));
        EXPECT_TRUE(tabs->widget(0)->isEnabled());
        // The engineering buttons of the tool bar go with START (a run's lock too).
        const char* const locked[] = {
            "StyleScrollBox",   "BottomPanel",      "ExecuteButton", "Test1SpeedButton", "Test2SpeedButton",
            "Test3SpeedButton", "Test4SpeedButton", "K1_Btn",        "K2_Btn",           "K3_Btn"};
        for (const char* name : locked)
            EXPECT_FALSE(Enabled(*form, name)) << name;
        app::UnlockWindowControls(*form);
        for (const char* name : locked)
            EXPECT_TRUE(Enabled(*form, name)) << name;
        // The menus and page 1 come back only when the settings are unlocked. Page 1 counts as
        // usable only if both its tab and its page widget are enabled.
        EXPECT_EQ(MenusEnabled(*form), unlocked == 1) << int(unlocked);
        EXPECT_EQ(tabs->isTabEnabled(1) && tabs->widget(1)->isEnabled(), unlocked == 1) << int(unlocked);
        // These combo boxes are checked only when present, and they follow the unlock flag just as
        // the menus do.
        for (const char* name : {"FlashVendorComboBox", "FlashTypeComboBox", "PlaneComboBox", "SelectTMCType_CB"})
            if (form->findChild<QWidget*>(name) != nullptr) {
                EXPECT_EQ(Enabled(*form, name), unlocked == 1) << name << int(unlocked);
            }
    }
}

TEST_F(EngineeringTest, LockFromALaterPageGoesStraightToWhereItLands) {
    // Disabling the current page hands it to the next one: locking from page 1 must not show
    // every later page in turn before it lands.
    auto form = ReadyForm();
    auto* tabs = form->findChild<QTabWidget*>("SettingPageControl");
    ASSERT_NE(tabs, nullptr);
    // At least four pages are needed so that there are later pages the hand-over could pass
    // through.
    ASSERT_GT(tabs->count(), 3);
    tabs->setCurrentIndex(1);
    ASSERT_EQ(tabs->currentIndex(), 1);
    // Where the tab bar's hand-over ends: the first page when it can be shown, else the last.
    int last = 1;
    for (int i = 2; i < tabs->count(); ++i)
        if (tabs->isTabVisible(i) && tabs->isTabEnabled(i))
            last = i;
    const int landing = tabs->isTabVisible(0) && tabs->isTabEnabled(0) ? 0 : last;
    ASSERT_GT(last, 2);
    std::vector<int> shown;
    // Every currentChanged emission is recorded, so the expectation below demands exactly one page
    // change and no passes through intermediate pages.
    QObject::connect(tabs, &QTabWidget::currentChanged, [&shown](int i) { shown.push_back(i); });
    app::LockWindowControls(*form);
    EXPECT_EQ(shown, std::vector<int>{landing});
    EXPECT_EQ(tabs->currentIndex(), landing);
    // After locking, every page from 1 up is disabled.
    for (int i = 1; i < tabs->count(); ++i)
        EXPECT_FALSE(tabs->isTabEnabled(i)) << i;
    app::UnlockWindowControls(*form);
}

TEST_F(EngineeringTest, FrameWalksTheChosenPortsAndAlwaysUnlocksAndRediscovers) {
    auto form = ReadyForm();
    ASSERT_GT(g_nPortConnectedNum, 1);
    const std::vector<int> all = ConnectedTicked();
    ASSERT_GE(all.size(), 2u);
    using S = mprun::PortPromptStyle;
    struct Case {
        S style;
        std::optional<QString> answer;
        std::vector<int> ports;
        bool chosen;
    };
    // The prompt takes 1-based port numbers, so the lowest ticked port is typed as all[0] + 1.
    const QString first = QString::number(all[0] + 1);
    // Negative hexadecimal texts that would wrap into the first port's number.
    const qulonglong wrap = 0x100000000ull - static_cast<qulonglong>(all[0] + 1);
    const QString wrapHex = "-0x" + QString::number(wrap, 16), wrapDollar = "-$" + QString::number(wrap, 16);
    // In DefaultAll style, a cancelled prompt or "0" walks every ticked port, and "-1" and "129"
    // are accepted as integers but match no port, so they walk nothing yet still count as chosen.
    // In Explicit style, a cancel or an empty answer chooses nothing. "abc" and the wrapping hex
    // texts are rejected in both styles.
    const std::vector<Case> cases = {
        {S::DefaultAll, wrapHex, {}, false},      {S::Explicit, wrapDollar, {}, false},
        {S::DefaultAll, std::nullopt, all, true}, {S::DefaultAll, QString("0"), all, true},
        {S::DefaultAll, first, {all[0]}, true},   {S::DefaultAll, QString("abc"), {}, false},
        {S::DefaultAll, QString("-1"), {}, true}, {S::DefaultAll, QString("129"), {}, true},
        {S::Explicit, std::nullopt, {}, false},   {S::Explicit, QString(""), {}, false},
        {S::Explicit, QString("0"), all, true},   {S::Explicit, first, {all[0]}, true},
    };
    for (const Case& c : cases) {
        std::vector<pages::PromptRequest> asked;
        // SetPromptAnswerer returns the previous answerer, and it is put back right after the
        // frame call so later cases and tests start from it.
        const pages::PromptAnswerer before = pages::SetPromptAnswerer([&](const pages::PromptRequest& r) {
            asked.push_back(r);
            return pages::PromptAnswer{false, c.answer};
        });
        const int passes = form->DiscoveryPasses();
        std::vector<int> walked;
        // The assertions inside the work check that, while each port runs, START is disabled and a
        // station claim is held.
        const bool chosen = app::RunPortFrame(*form, platform::Action::JumpToLoader,
                                              {"Please input port number(0 to all):", c.style}, [&](int port) {
                                                  EXPECT_FALSE(Enabled(*form, "ExecuteButton"));
                                                  EXPECT_TRUE(platform::Owners().AnyHeld());
                                                  walked.push_back(port);
                                                  return true;
                                              });
        pages::SetPromptAnswerer(before);
        const QString label = c.answer.value_or("<cancel>");
        EXPECT_EQ(chosen, c.chosen) << label.toStdString();
        EXPECT_EQ(walked, c.ports) << label.toStdString();
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked[0].caption, "Select device to test");
        EXPECT_EQ(asked[0].defaultText, c.style == S::DefaultAll ? "0" : "");
        // Only a rejected non-empty text gets the second prompt naming the invalid value. A cancel
        // or an empty answer ends with the first prompt alone.
        if (!c.chosen && c.answer && !c.answer->isEmpty()) {
            ASSERT_EQ(asked.size(), 2u) << label.toStdString();
            EXPECT_EQ(asked[1].text, "'" + *c.answer + "' is not a valid integer value");
        }
        // A rediscovery pass must start and finish after every case, including those that chose
        // nothing, and START must be enabled again afterwards.
        EXPECT_TRUE(ProcessUntil([&] { return form->DiscoveryPasses() > passes && !form->PassInProgress(); }))
            << label.toStdString();
        EXPECT_TRUE(Enabled(*form, "ExecuteButton"));
    }
}

TEST_F(EngineeringTest, FrameSkipsUntickedPortsStopsOnRequestAndRefusesWhileHeld) {
    auto form = ReadyForm();
    const std::vector<int> all = ConnectedTicked();
    ASSERT_GE(all.size(), 2u);
    // The recorder answers "0" to every prompt for the whole test and keeps the texts shown, which
    // the refusal check at the end reads.
    const pages::ScopedPromptRecorder zero(pages::PromptAnswer{false, QString("0")});
    // With the lowest port unticked, the walk of all ports starts at all[1].
    PortCheckBox[static_cast<std::size_t>(all[0])]->setChecked(false);
    std::vector<int> walked;
    // Returning false from the first port visited ends the walk, so only all[1] is recorded.
    app::RunPortFrame(*form, platform::Action::LoadGdp, {"p", mprun::PortPromptStyle::Explicit}, [&](int port) {
        walked.push_back(port);
        return false; // the first port's work stops the walk
    });
    EXPECT_EQ(walked, std::vector<int>{all[1]});
    // The rediscovery pass started by this frame must end before the next call, so that the only
    // claim in play below is the test's own.
    ASSERT_TRUE(ProcessUntil([&] { return !form->PassInProgress(); }));

    walked.clear();
    {
        // While another action holds the station, RunPortFrame returns false without calling the
        // work. The refusal text names both the requested action and the holder.
        const platform::ClaimResult busy = platform::Owners().ClaimStation(platform::Action::EraseAllData);
        EXPECT_FALSE(
            app::RunPortFrame(*form, platform::Action::LoadGdp, {"p", mprun::PortPromptStyle::Explicit}, [&](int port) {
                walked.push_back(port);
                return true;
            }));
    }
    EXPECT_TRUE(walked.empty());
    EXPECT_EQ(zero.Texts().back(), "Load GDP refused: Erase All Data is working on the station");
}

// Answers the port prompt with "0" and a file dialog with file.
struct AnswerAll {
    explicit AnswerAll(QString file = {})
        : before(pages::SetPromptAnswerer([this, file](const pages::PromptRequest& r) {
              asked.push_back(r);
              if (r.kind == pages::PromptRequest::Kind::OpenFile)
                  return pages::PromptAnswer{false, file.isEmpty() ? std::nullopt : std::optional<QString>(file)};
              return pages::PromptAnswer{true, QString("0")};
          })) {}
    // The destructor restores the answerer that was in place before, so nested instances must end
    // in reverse order, which block scopes ensure.
    ~AnswerAll() { pages::SetPromptAnswerer(before); }
    std::vector<pages::PromptRequest> asked;
    pages::PromptAnswerer before;
};

std::string TestBin() {
    // sTestBin is a fixed char array that may fill up without a terminator, so strnlen caps the
    // length at the array's size.
    return std::string(AP_Param.sTestBin, strnlen(AP_Param.sTestBin, sizeof AP_Param.sTestBin));
}

TEST_F(EngineeringTest, LoadersPutTheDriveInTheirModes) {
    std::string error;
    // The synthetic firmware images are written under the test home. Copying SORT.bin to TEST.bin
    // gives LoadTESTbin a file whose path differs from the one Test3 records.
    ASSERT_TRUE(sim::WriteSyntheticImages(Home(), {}, error)) << error;
    std::filesystem::copy_file(Home() / "SORT" / "SORT.bin", Home() / "TEST.bin");
    auto form = ReadyForm();
    auto drive = scenario_->Drive("ssd1");
    ASSERT_NE(drive, nullptr);
    const AnswerAll answers;
    // The clicks return before their port work and rediscovery finish, so each step waits until no
    // pass is running and no claim is held.
    const auto settle = [&] {
        ASSERT_TRUE(ProcessUntil([&] { return !form->PassInProgress() && !platform::Owners().AnyHeld(); }));
    };

    form->LoadGDPClick();
    settle();
    EXPECT_EQ(drive->Mode(), sim::ControllerMode::Gdp);
    // Only the port prompt's text is checked after this step, since the drive keeps the mode
    // LoadGDP left.
    form->JumptoLoaderClick(); // event 10: the controller takes it without a mode change
    settle();
    EXPECT_EQ(answers.asked.back().text, "Please input port number to jump to Loader(0 to all):");
    // Each following loader starts from Loader mode, set by hand, because the step before it left
    // the drive in another mode.
    drive->SetMode(sim::ControllerMode::Loader);
    form->Test3SpeedButtonClick();
    settle();
    EXPECT_EQ(drive->Mode(), sim::ControllerMode::RdtSort);
    // Test3 records the SORT image's path in AP_Param.sTestBin, and LoadTESTbin later replaces it
    // with TEST.bin's path.
    EXPECT_EQ(TestBin(), (Home() / "SORT" / "SORT.bin").string());
    drive->SetMode(sim::ControllerMode::Loader);
    form->Test4SpeedButtonClick();
    settle();
    EXPECT_EQ(drive->Mode(), sim::ControllerMode::RdtSort);
    drive->SetMode(sim::ControllerMode::Loader);
    form->LoadTESTbinClick();
    settle();
    EXPECT_EQ(drive->Mode(), sim::ControllerMode::RdtSort);
    EXPECT_EQ(TestBin(), (Home() / "TEST.bin").string());
    EXPECT_TRUE(Enabled(*form, "ExecuteButton"));
    // Every prompt these loaders raise offers "0" as its default.
    for (const pages::PromptRequest& r : answers.asked)
        EXPECT_EQ(r.defaultText, "0");
}

TEST_F(EngineeringTest, CodePartsAreSentDumpedAndStarted) {
    std::string error;
    ASSERT_TRUE(sim::WriteSyntheticImages(Home(), {}, error)) << error;
    const std::filesystem::path image = Home() / "SYS" / sim::SyntheticImageNames{}.sysBinName;
    ASSERT_TRUE(std::filesystem::exists(image));
    auto form = ReadyForm();
    // Both settings are cleared first so the test sees what the action does to them: DumpDebugFile
    // is forced on for the dumps and put back to 0, and EnThermalLog is left at 1.
    DumpDebugFile = 0;
    RunINIState().EnThermalLog = 0;
    {
        const AnswerAll answers(QString::fromStdString(image.string()));
        form->Test1SpeedButtonClick();
        ASSERT_TRUE(ProcessUntil([&] { return !form->PassInProgress() && !platform::Owners().AnyHeld(); }));
    }
    // Any notice raised during the action fails the test and shows its text.
    for (const std::string& t : notices_.texts())
        ADD_FAILURE() << t;
    // Each code part is dumped to CodePart_<n>.raw in the working folder, at exactly the part's
    // size.
    EXPECT_EQ(std::filesystem::file_size("CodePart_0.raw"), sim::kSystemImagePartBytes[0]);
    EXPECT_EQ(std::filesystem::file_size("CodePart_1.raw"), sim::kSystemImagePartBytes[1]);
    EXPECT_EQ(DumpDebugFile, 0); // put back after the forced dumps
    EXPECT_EQ(RunINIState().EnThermalLog, 1);
    EXPECT_EQ(AP_FwSet.bCodeCount, 2);
    // Part 1 starts right after a 4096-byte lead-in and part 0. For example, a 8192-byte part 0
    // would put part 1 at 12288.
    EXPECT_EQ(AP_FwSet.dwCodeFileOffset[1], 4096u + sim::kSystemImagePartBytes[0]);

    // A header with 17 parts is refused before the window is locked or a port is asked for.
    std::vector<uint8_t> bad = sim::SyntheticSystemImage();
    // Byte 15 of the image header is set to 17, which the action must reject before the window is
    // locked or a port is asked for.
    bad[15] = 17;
    const std::filesystem::path badFile = Home() / "bad.bin";
    std::ofstream(badFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(bad.data()), static_cast<std::streamsize>(bad.size()));
    RunINIState().EnThermalLog = 0;
    const AnswerAll answers(QString::fromStdString(badFile.string()));
    form->Test1SpeedButtonClick();
    // Only the file dialog was raised, no notice beyond the refusal is checked, and EnThermalLog
    // stays 0, unlike the cancelled-dialog run below.
    ASSERT_EQ(answers.asked.size(), 1u); // the file dialog only
    ASSERT_FALSE(notices_.texts().empty());
    EXPECT_NE(notices_.texts().back().find("17 code parts"), std::string::npos) << notices_.texts().back();
    EXPECT_EQ(RunINIState().EnThermalLog, 0);
}

TEST_F(EngineeringTest, CodePartsWithoutAnImageStillAskAndSetTheThermalLog) {
    auto form = ReadyForm();
    RunINIState().EnThermalLog = 0;
    // The empty file name makes AnswerAll cancel the file dialog, yet the action still goes on to
    // the load GDP port prompt and still sets the thermal log, though no code part is dumped.
    const AnswerAll answers; // the file dialog cancelled
    form->Test1SpeedButtonClick();
    ASSERT_TRUE(ProcessUntil([&] { return !form->PassInProgress() && !platform::Owners().AnyHeld(); }));
    ASSERT_EQ(answers.asked.size(), 2u);
    EXPECT_EQ(answers.asked[1].text, "Please input port number to load GDP(0 to all):");
    EXPECT_EQ(RunINIState().EnThermalLog, 1);
    EXPECT_FALSE(std::filesystem::exists("CodePart_0.raw"));
}

TEST_F(EngineeringTest, DumpDpdSavesTheBlockAt944WithoutRediscovery) {
    auto form = ReadyForm();
    // The RAM seed makes each byte depend on its offset, so a dump taken from the wrong offset
    // would not compare equal.
    const std::vector<uint8_t> ram = FillSsd1Ram(7, 3);
    ASSERT_FALSE(ram.empty());
    DumpDebugFile = 0;
    const int passes = form->DiscoveryPasses();
    const pages::ScopedPromptRecorder zero(pages::PromptAnswer{false, QString("0")});
    form->DumpDPDClick();
    // Unlike the code parts action, DumpDPD leaves DumpDebugFile at 0 and starts no rediscovery
    // pass.
    EXPECT_EQ(DumpDebugFile, 0);
    EXPECT_EQ(form->DiscoveryPasses(), passes);
    EXPECT_TRUE(Enabled(*form, "ExecuteButton"));
    // ssd1 sits on the first port of the demo hub.
    const std::string got = testsupport::ReadFile(Home() / "DPD_Dump_01.raw");
    ASSERT_EQ(got.size(), 540u);
    // The file holds exactly the 540 bytes starting at offset 944 of the seeded RAM. Its first
    // byte is (944 × 7 + 3) mod 256, which is 211.
    EXPECT_EQ(std::memcmp(got.data(), ram.data() + 944, 540), 0);
}

// The dump is saved as the station saves its files: a new file that takes the name once it is
// written whole. What stands in its place is replaced, never followed or opened (a link to a
// file elsewhere, which stays as it was; a FIFO, which would hold the action with no reader);
// a dump that cannot be saved says so with the file and the reason and leaves what was there:
// a folder in the file's place (the name cannot be taken) and a disk that takes no more
// bytes (the file-size limit stops the write).
TEST_F(EngineeringTest, DumpDpdIsSavedWholeOrNotAtAllWhateverStandsInItsPlace) {
    auto form = ReadyForm();
    const std::vector<uint8_t> ram = FillSsd1Ram(5, 1);
    ASSERT_FALSE(ram.empty());
    // This is the expected file content: the same 540-byte slice at offset 944, taken from the
    // seed made with 5 and 1.
    const std::string dump(reinterpret_cast<const char*>(ram.data()) + 944, 540);
    const std::filesystem::path file = Home() / "DPD_Dump_01.raw";
    const std::filesystem::path elsewhere = Home() / "elsewhere.txt";
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* reason; // empty: saved
    };
    for (const Case& t : {
             Case{"a link to a file elsewhere",
                  [&] {
                      testsupport::WriteFile(elsewhere, "not a dump");
                      std::filesystem::create_symlink(elsewhere, file);
                  },
                  ""},
             Case{"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, ""},
             Case{"a folder", [&] { std::filesystem::create_directory(file); }, "cannot be created: Is a directory"},
             Case{"a disk that takes no more bytes", [&] { testsupport::WriteFile(file, "the last dump"); },
                  "cannot be written: File too large"},
         }) {
        SCOPED_TRACE(t.name);
        // remove_all clears whatever the previous case left (a folder, a link or a FIFO) and
        // removes a link itself rather than its target.
        std::filesystem::remove_all(file);
        t.make();
        // The type is taken without following links, so a failed save can be checked to have left
        // the very same thing in place.
        const auto before = std::filesystem::symlink_status(file).type();
        const bool full = std::string(t.reason).starts_with("cannot be written");
        // The current file-size limits are saved for restoring. SIGXFSZ is ignored so that a write
        // past the limit fails with an error instead of killing the test process.
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        const rlimit unlimited = limit;
        const auto signal = ::signal(SIGXFSZ, SIG_IGN);
        if (full) {
            // A 100-byte soft limit is below the 540-byte dump, so the new file cannot be written
            // whole.
            limit.rlim_cur = 100;
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        const pages::ScopedPromptRecorder one(pages::PromptAnswer{false, QString("1")});
        // The limits and the signal handler are put back right after the click so later cases and
        // tests write normally.
        form->DumpDPDClick();
        ::setrlimit(RLIMIT_FSIZE, &unlimited);
        ::signal(SIGXFSZ, signal);
        // An empty reason means the save must succeed. Then the port prompt is the only text
        // shown, and the name now refers to a regular file holding the dump in place of the link
        // or FIFO.
        if (*t.reason == '\0') {
            EXPECT_EQ(one.Texts().size(), 1u); // the port prompt only
            EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file)));
            EXPECT_EQ(testsupport::ReadFile(file), dump);
        } else {
            // A failure shows the fixed heading followed by the full path and the reason, and
            // leaves the previous entry's type unchanged. In the full-disk case, the old content
            // is also kept.
            EXPECT_EQ(one.Texts().back().toStdString(), "Dump FW DPD fail!!\n" + file.string() + " " + t.reason);
            EXPECT_EQ(std::filesystem::symlink_status(file).type(), before);
            if (full) {
                EXPECT_EQ(testsupport::ReadFile(file), "the last dump");
            }
        }
        // The link's target must keep its text, which shows the save replaced the link rather than
        // writing through it.
        if (std::filesystem::exists(elsewhere)) {
            EXPECT_EQ(testsupport::ReadFile(elsewhere), "not a dump");
        }
        EXPECT_EQ(DumpDebugFile, 0);
    }
}

TEST_F(EngineeringTest, EraseCbLoadsGdpAndErasesBlocksZeroToThreeOfTheChosenPort) {
    auto form = ReadyForm();
    auto drive = scenario_->Drive("ssd1");
    ASSERT_NE(drive, nullptr);
    // Both counts must be nonzero, since the final message is built from them.
    ASSERT_GT(mprun::CodeBlockChannels(), 0);
    ASSERT_GT(mprun::CodeBlockBanks(), 0);
    // Filling with 0x5A differs from the 0xFF of an erased page, so erasure shows in the
    // read-back.
    const std::vector<uint8_t> data(drive->Config().geometry.PageBytes(), 0x5A);
    const auto fill = [&] {
        // The first page of blocks 0 to 4 is written at address {0, 0, block, 0}. Block 4 serves
        // as a control that must survive the erase.
        for (uint16_t block = 0; block < 5; ++block)
            ASSERT_TRUE(drive->WritePage({0, 0, block, 0}, data));
    };
    // A page counts as erased only if every byte reads 0xFF. A failed read is reported but still
    // yields the comparison.
    const auto erased = [&](uint16_t block) {
        std::vector<uint8_t> got(drive->Config().geometry.PageBytes());
        EXPECT_TRUE(drive->ReadPage({0, 0, block, 0}, got));
        return std::all_of(got.begin(), got.end(), [](uint8_t b) { return b == 0xFF; });
    };
    fill();
    {
        // With no answer given, the recorder cancels. A cancelled prompt with an empty default
        // must send nothing, as block 0 still holding data shows.
        const pages::ScopedPromptRecorder cancel; // Cancel: nothing sent
        form->EraseCB_BtnClick();
        ASSERT_EQ(cancel.Requests().size(), 1u);
        EXPECT_EQ(cancel.Requests()[0].defaultText, "");
    }
    EXPECT_FALSE(erased(0));
    // Answering "1" picks the first port, where ssd1 sits.
    const pages::ScopedPromptRecorder first(pages::PromptAnswer{false, QString("1")});
    form->EraseCB_BtnClick();
    // Blocks 0 to 3 are erased and block 4 keeps its data, and the drive is left in Gdp mode.
    for (uint16_t block = 0; block < 4; ++block)
        EXPECT_TRUE(erased(block)) << block;
    EXPECT_FALSE(erased(4));
    EXPECT_EQ(drive->Mode(), sim::ControllerMode::Gdp);
    // The last text shown is the erase summary built from the channel and bank counts.
    EXPECT_EQ(first.Texts().back().toStdString(),
              mprun::CodeBlockEraseText(mprun::CodeBlockChannels(), mprun::CodeBlockBanks()));
}

// The SPI image T 2 reads from the working folder.
std::vector<uint8_t> WriteSpiBin(const std::filesystem::path& folder, std::size_t size) {
    // Byte i is i × 13 + 1 truncated to a byte. For example, byte 20 is 261, stored as 5. The
    // image is returned so tests can compare the drive's SPI against it.
    std::vector<uint8_t> image(size);
    for (std::size_t i = 0; i < size; ++i)
        image[i] = static_cast<uint8_t>(i * 13 + 1);
    std::ofstream(folder / "spi.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(size));
    return image;
}

// Keeps only the texts of Message prompts, dropping port prompts and file dialogs.
std::vector<QString> Messages(const std::vector<pages::PromptRequest>& asked) {
    std::vector<QString> out;
    for (const pages::PromptRequest& r : asked)
        if (r.kind == pages::PromptRequest::Kind::Message)
            out.push_back(r.text);
    return out;
}

TEST_F(EngineeringTest, SpiImageIsCheckedBeforeAnyPortIsAskedForOrErased) {
    auto form = ReadyForm();
    const std::vector<int> all = ConnectedTicked();
    ASSERT_GE(all.size(), 2u);
    auto drive = scenario_->Drive("ssd1");
    // ssd1 is put in Gdp mode and its first 1024 SPI bytes are zeroed, so any write or erase would
    // change what untouched() sees.
    drive->SetMode(sim::ControllerMode::Gdp);
    const std::vector<uint8_t> old(1024, 0x00);
    drive->WriteSpi(0, old);
    const auto untouched = [&] { return drive->ReadSpi(0, 1024) == old; };
    struct Case {
        const char* name;
        int size; // -1: no spi.bin
        std::optional<QString> port;
        const char* message; // nullptr: none
    };
    // A missing or empty spi.bin is reported before any port prompt. A valid 1300-byte file gets
    // the port prompt, and a cancelled or empty answer there sends nothing and shows no message.
    const Case cases[] = {
        {"missing", -1, QString("0"), "The \"spi.bin\" file cann't be found!\n"},
        {"empty", 0, QString("0"), "The \"spi.bin\" file is empty!\n"},
        {"port prompt cancelled", 1300, std::nullopt, nullptr},
        {"empty port answer", 1300, QString(""), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // remove does nothing when the file is absent, so every case starts without spi.bin and
        // only writes one when size is zero or more.
        std::filesystem::remove(Home() / "spi.bin");
        if (c.size >= 0)
            WriteSpiBin(Home(), static_cast<std::size_t>(c.size));
        const pages::ScopedPromptRecorder answer(pages::PromptAnswer{false, c.port});
        form->Test2SpeedButtonClick();
        ASSERT_TRUE(ProcessUntil([&] { return !form->PassInProgress() && !platform::Owners().AnyHeld(); }));
        EXPECT_TRUE(untouched());
        const std::vector<QString> shown = Messages(answer.Requests());
        if (c.message == nullptr) {
            // gtest evaluates the streamed text only on failure, when shown is non-empty, so
            // front() is never read from an empty vector.
            EXPECT_TRUE(shown.empty()) << shown.front().toStdString();
            ASSERT_EQ(answer.Requests().size(), 1u);
            EXPECT_EQ(answer.Requests()[0].text, "Please input port number to write SPI(0 to all):");
            EXPECT_EQ(answer.Requests()[0].defaultText, "");
        } else {
            ASSERT_EQ(answer.Requests().size(), 1u); // no port prompt
            EXPECT_EQ(shown, std::vector<QString>{c.message});
        }
    }
    // Program SPI with its file dialog cancelled: no port prompt, nothing sent.
    const AnswerAll cancelled;
    form->ProgramSPIClick();
    EXPECT_EQ(cancelled.asked.size(), 1u);
    EXPECT_TRUE(untouched());
}

TEST_F(EngineeringTest, SpiPageFailureOnOnePortStillWritesTheNextAndIsNoPass) {
    auto form = ReadyForm();
    const std::vector<int> all = TickFirstTwo();
    ASSERT_GE(all.size(), 2u);
    auto first = scenario_->Drive("ssd1");
    auto second = scenario_->Drive("ssd2");
    // Both drives start in Gdp mode with 2048 zeroed SPI bytes, so erased and written regions show
    // up in the read-back.
    for (auto& d : {first, second}) {
        d->SetMode(sim::ControllerMode::Gdp);
        d->WriteSpi(0, std::vector<uint8_t>(2048, 0x00));
    }
    const std::vector<uint8_t> image = WriteSpiBin(Home(), 1300);
    // A drive holds the image up to a byte count when its first bytes match the image and the rest
    // of the 1300 bytes read 0xFF, i.e. were erased but not written.
    const auto holds = [&](sim::SimDrive& d, std::size_t bytes) {
        const std::vector<uint8_t> got = d.ReadSpi(0, 1300);
        return std::equal(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(bytes), got.begin()) &&
               std::all_of(got.begin() + static_cast<std::ptrdiff_t>(bytes), got.end(),
                           [](uint8_t b) { return b == 0xFF; });
    };
    // The second page write of ssd1 fails (a tunnel command matches in two phases).
    sim::FaultRule secondPage;
    secondPage.match = sim::FaultMatchKind::VendorOpcode;
    secondPage.code = 0x0C;
    // Skipping two matches lets the first page's command through, since the comment says each
    // command matches in two phases, and times 1 fails only the next match, that of the second
    // page.
    secondPage.skip = 2;
    secondPage.times = 1;
    first->AddFault(secondPage);
    {
        const AnswerAll answers;
        form->Test2SpeedButtonClick();
        ASSERT_TRUE(ProcessUntil([&] { return !form->PassInProgress() && !platform::Owners().AnyHeld(); }));
        // ssd1 keeps only the first 512 bytes, matching the offset 0x0200 in the message, while
        // ssd2 is written whole. The failure on ssd1 does not stop the walk to the next port.
        EXPECT_TRUE(holds(*first, 512));
        EXPECT_TRUE(holds(*second, 1300));
        const std::vector<QString> shown = Messages(answers.asked);
        ASSERT_EQ(shown.size(), 1u);
        // The single message reports a fail overall and names the failed port, 1-based, and the
        // offset.
        EXPECT_EQ(
            shown[0],
            QStringLiteral("Download BIN to SPI fail\nPort %1: Write SPI fail at offset 0x0200\n").arg(all[0] + 1));
    }
    // Program SPI of the same image, now without a fault: both written, "pass".
    const AnswerAll answers(QString::fromStdString((Home() / "spi.bin").string()));
    form->ProgramSPIClick();
    ASSERT_TRUE(ProcessUntil([&] { return !form->PassInProgress() && !platform::Owners().AnyHeld(); }));
    EXPECT_TRUE(holds(*first, 1300));
    EXPECT_EQ(Messages(answers.asked), std::vector<QString>{"Download BIN to SPI pass\n"});
}

TEST_F(EngineeringTest, EraseSpiErasesGdpPortsAndTellsAboutTheOthers) {
    auto form = ReadyForm();
    TickFirstTwo();
    auto gdp = scenario_->Drive("ssd1");
    auto loader = scenario_->Drive("ssd2");
    // Only ssd1 is put in Gdp mode, and ssd2 keeps whatever mode the scenario gave it. Both start
    // with 16 zeroed SPI bytes.
    gdp->SetMode(sim::ControllerMode::Gdp);
    for (auto& d : {gdp, loader})
        d->WriteSpi(0, std::vector<uint8_t>(16, 0x00));
    const AnswerAll answers;
    form->EraseSPI1Click();
    // Only the Gdp drive is erased to 0xFF. The other keeps its zeros, and one message asks for a
    // switch to GDP mode.
    EXPECT_EQ(gdp->ReadSpi(0, 16), std::vector<uint8_t>(16, 0xFF));
    EXPECT_EQ(loader->ReadSpi(0, 16), std::vector<uint8_t>(16, 0x00));
    EXPECT_EQ(Messages(answers.asked), std::vector<QString>{"Please auto detect transform to GDP mode !!"});
}

} // namespace
