// The window's menus, per-port buttons, layout buttons, Dump Logs and Auto Detect, run from
// their menu items and buttons on the demo's simulated drives.
#include "app/desktop_opener.h"
#include "app/dialog_openers.h"
#include "app/discovery_pass.h"
#include "app/port_discovery.h"
#include "app/port_panel_widget.h"
#include "demo_drives_fixture.h"
#include "mprun/flash_auto_detect.h"
#include "platform/station_owners.h"
#include "records/ap_flash.h"
#include "records/fixed_text.h"
#include "records/switches.h"
#include "settings/flash_list.h"
#include "sim/sim_drive.h"
#include "sim/sim_fixture.h"
#include "sim/sim_images.h"
#include "sim/sim_scenario.h"
#include "support/settled_layout.h"
#include "support/temp_dir.h"
#include "zavuv/ap_instance.h"
#include "zavuv/usb_topology_record.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QUrl>
#include <fstream>
#include <optional>

namespace fs = std::filesystem;
namespace pages = settings::pages;

namespace {

// Fixture for the menu and button tests: it sends every desktop opening into opened_ instead of
// the real desktop. Its destructor puts the opener, the dialog openers and flash detection back to
// their defaults, so hooks set by one test do not reach the next.
class CommandsTest : public DemoDrivesTest {
protected:
    CommandsTest() {
        // The hook returns true, so the window treats each opening as done. URLs are appended in
        // call order, which is the order the tests index them by.
        SetDesktopOpener([this](const QUrl& url) {
            opened_.push_back(url);
            return true;
        });
    }
    ~CommandsTest() override {
        // The opener lambda captures this, so it is cleared before opened_ is destroyed.
        SetDesktopOpener({});
        ResetDialogOpeners();
        ResetFlashDetection();
    }
    // Looks up the QAction by object name among the form's children. ASSERT_NE returns only from
    // this helper, so a missing name fails the test and skips the trigger, printing the name it
    // looked for.
    static void Trigger(TMainForm& f, const char* action) {
        auto* a = f.findChild<QAction*>(action);
        ASSERT_NE(a, nullptr) << action;
        a->trigger();
    }
    // Answers every question with yes and records the prompts.
    struct YesToAll {
        // Every prompt is answered with true and no text. The tests put this in its own block so
        // the yes answers end with that block.
        pages::ScopedPromptRecorder recorder{pages::PromptAnswer{true, {}}};
    };

    // URLs handed to the desktop, in the order they were opened.
    std::vector<QUrl> opened_;
};

TEST_F(CommandsTest, OpenCommandsGiveTheDesktopOnePath) {
    auto form = NewForm();
    // Blanks, & ; and | in the folder name check that the log path comes through as one unchanged
    // local file, not split or escaped.
    form->sLogPath = (Home() / "log dir & x;y|z").string() + "/";
    Trigger(*form, "OpenZQMPTOOLini");
    Trigger(*form, "OpenFlashini");
    Trigger(*form, "OpenLogFolder");
    ASSERT_EQ(opened_.size(), 3u);
    EXPECT_EQ(opened_[0].toLocalFile().toStdString(), form->sMPToolIni);
    EXPECT_EQ(opened_[1].toLocalFile().toStdString(), form->sFlashIni);
    EXPECT_EQ(opened_[2].toLocalFile().toStdString(), form->sLogPath); // blanks and & ; | stay in the path
    // Cleared so the GotoMenuItem check below counts only its own opening.
    opened_.clear();
    // Ten bytes: the nine characters plus the terminating NUL.
    std::memcpy(AP_FlashSet.FlashFullName, "WBGT512A1", 10);
    Trigger(*form, "GotoMenuItem");
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(opened_[0].toLocalFile().toStdString(), form->sFlashIni);
}

TEST_F(CommandsTest, ClearLogFilesAsksAndGuardsTheFolder) {
    auto form = NewForm();
    const fs::path log = Home() / "log";
    fs::create_directories(log);
    std::ofstream(log / "a.txt") << "x";
    // Non-zero counts make it visible later whether the clear ran (both become 0) or was refused
    // (5 stays).
    AP_INIState.totalCount = 5;
    AP_INIState.passCount = 4;
    Trigger(*form, "ClearLogFiles"); // the fixture answers No
    EXPECT_TRUE(fs::exists(log / "a.txt"));
    EXPECT_EQ(AP_INIState.totalCount, 5);
    {
        YesToAll yes;
        // The root folder as the log path: the command must not clear it even when every prompt is
        // answered yes.
        form->sLogPath = "/";
        Trigger(*form, "ClearLogFiles");
        EXPECT_EQ(AP_INIState.totalCount, 5); // refused: the yield stays
        // The refused attempt still recorded two prompts.
        ASSERT_EQ(yes.recorder.Requests().size(), 2u);
        // Ends in '/', the same form as sLogPath is given elsewhere in these tests.
        form->sLogPath = log.string() + "/";
        Trigger(*form, "ClearLogFiles");
    }
    EXPECT_FALSE(fs::exists(log / "a.txt"));
    EXPECT_EQ(AP_INIState.totalCount, 0);
    EXPECT_EQ(AP_INIState.passCount, 0);
    EXPECT_NE(testsupport::ReadFile(log / "DRVSSD.log").find("TotalTestCount=0"), std::string::npos);
}

TEST_F(CommandsTest, LoadFlashIniKeepsTheListOnABadFile) {
    auto form = NewForm();
    const std::string before = form->sFlashIni;
    const int count = nFlashCount;
    const fs::path bad = Home() / "bad.ini";
    // A Vendor section naming MakerA and a single MakerA entry. The loader refuses it, as the
    // format warning checked below shows.
    std::ofstream(bad) << "[Vendor]\nName00=MakerA\n[MakerA]\nName000=X Y 1 2 zz\n";
    {
        // The answer's text is the chosen path, so the file pick resolves to bad.ini.
        pages::ScopedPromptRecorder answer(pages::PromptAnswer{true, QString::fromStdString(bad.string())});
        Trigger(*form, "LoadFlashini");
        // At least two prompts are expected, the last being the format warning naming the file.
        ASSERT_FALSE(answer.Texts().size() < 2);
        EXPECT_TRUE(answer.Texts().back().startsWith("Please make sure the flash file bad.ini format correct!"));
    }
    // A refused file leaves both the stored path and the flash count as they were.
    EXPECT_EQ(form->sFlashIni, before);
    EXPECT_EQ(nFlashCount, count);
    const fs::path good = Home() / "other.ini";
    // A copy of the fixture's Flash.ini is a file known to load.
    fs::copy_file(Home() / "Flash.ini", good);
    {
        pages::ScopedPromptRecorder answer(pages::PromptAnswer{true, QString::fromStdString(good.string())});
        Trigger(*form, "LoadFlashini");
    }
    EXPECT_EQ(form->sFlashIni, good.string());
    EXPECT_EQ(gZQGlobal.FlashIniVersion, "VOR-FL-1.00");
}

TEST_F(CommandsTest, PortButtonsAndWarningRouteToTheirDialogs) {
    auto form = NewForm();
    std::vector<std::string> shown;
    // Each dialog hook records a line that includes the globals at the moment it opens, so order,
    // mode and selected port are compared in one vector.
    Dialogs().errorMessage = [&](QWidget*, const QStringList& lines) {
        shown.push_back("error " + std::to_string(g_ErrorFormMode) + " port " + std::to_string(g_nSelectedPort) +
                        " lines " + std::to_string(lines.size()));
    };
    Dialogs().deviceInfo = [&](QWidget*) { shown.push_back("info port " + std::to_string(g_nSelectedPort)); };
    Dialogs().about = [&](QWidget*, const AboutTexts& t) { shown.push_back(t.title); };
    // Two chips are connected, at port indexes 1 and 2. Ports shown to the operator are one-based,
    // so index 1 reports port 2.
    g_nChipConnectedNum = 2;
    gPortDevInfo[1].nPortChipConnect = 1;
    gPortDevInfo[2].nPortChipConnect = 1;
    gPortDevInfo[2].nErrorCode = 12;
    // A connected port with no error code opens device info.
    PortBitBtn[1]->click();
    // Error code 12 opens the error dialog in mode 2, with no lines.
    PortBitBtn[2]->click();
    PortBitBtn[3]->click(); // not connected: nothing
    form->CheckErrorList = {"w1", "w2"};
    // The warning button opens the error dialog in mode 1 with the two CheckErrorList lines.
    form->findChild<QAbstractButton*>("ExclamationMarkSpeedButton")->click();
    Trigger(*form, "About");
    const std::vector<std::string> expected = {"info port 2", "error 2 port 3 lines 0", "error 1 port 4 lines 2",
                                               "Dravo DVA7702/DVA7701 MP/Sorting Tool"};
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(g_nSelectedPort, 4);
    // The port records and the count are globals shared with other tests, so they are reset here.
    gPortDevInfo[1] = gPortDevInfo[2] = PortDevInfo{};
    g_nChipConnectedNum = 0;
}

TEST_F(CommandsTest, ModeButtonsFollowTheFlagsAndARunRefusesThem) {
    auto form = NewForm();
    auto* mapping = form->findChild<QAbstractButton*>("PortMappingButton");
    auto* align = form->findChild<QAbstractButton*>("AlignmentSpeedButton");
    ASSERT_TRUE(mapping != nullptr && align != nullptr);
    AP_INIState.EnAutoAlignment = 1;
    AP_INIState.EnAutoAlignmentByPortMapping = 0;
    // Brings the buttons' checked states in line with the flags just set, before any click.
    form->ShowModeButtons();
    form->bRunInProgress = 1;
    mapping->click();
    // During a run the click is undone: the button stays unchecked and the flag stays 0.
    EXPECT_FALSE(mapping->isChecked());
    EXPECT_EQ(AP_INIState.EnAutoAlignmentByPortMapping, 0);
    align->click();
    // Alignment stays on because the refused click changed nothing.
    EXPECT_TRUE(align->isChecked());
    form->bRunInProgress = 0;
    align->click(); // alignment off: mapping on
    EXPECT_TRUE(mapping->isChecked());
    EXPECT_EQ(AP_INIState.EnAutoAlignmentByPortMapping, 1);
    EXPECT_EQ(AP_INIState.EnShowBarcodeInDeviceNumSequency, 1);
}

TEST_F(CommandsTest, RedrawPlacesConnectedPanelsBySeqSlot) {
    auto form = ReadyForm();
    ASSERT_GE(g_nPortConnectedNum, 2);
    AP_INIState.EnAutoAlignment = 0;
    AP_INIState.EnAutoAlignmentByPortMapping = 1;
    // Every slot is cleared, so the only taken slot is the one set below.
    std::fill(std::begin(AP_INIState.DevicePortNum), std::end(AP_INIState.DevicePortNum), uint8_t{0});
    std::vector<int> connected;
    for (int p = 0; p < g_TotalPortCount; ++p)
        if (gPortDevInfo[p].nPortChipConnect != 0) {
            connected.push_back(p);
            // Order edits are emptied so the texts checked after the redraw come from
            // UpdateDrawPanel.
            Order_LabEdit[static_cast<std::size_t>(p)]->clear();
        }
    // Slot 5 holds the second connected port, one-based. For example, port index 3 stores 4 here,
    // and the panel's order edit then shows slot+1, "6".
    AP_INIState.DevicePortNum[5] = static_cast<uint8_t>(connected[1] + 1);
    form->UpdateDrawPanel();
    const auto* first = PortPanel[static_cast<std::size_t>(connected[0])];
    const auto* second = PortPanel[static_cast<std::size_t>(connected[1])];
    EXPECT_EQ(second->property("tag").toInt(), 5);
    EXPECT_EQ(Order_LabEdit[static_cast<std::size_t>(connected[1])]->text(), "6");
    EXPECT_EQ(second->height(), 26);
    // The first connected port has no slot, so it takes slot 0 at y 0 and DevicePortNum[0] is
    // filled with its one-based number.
    EXPECT_EQ(first->y(), 0); // the lowest free slot
    EXPECT_EQ(AP_INIState.DevicePortNum[0], connected[0] + 1);
    EXPECT_FALSE(form->findChild<QWidget*>("SaveSeq_Btn")->isHidden());
}

TEST_F(CommandsTest, DumpLogsWritesReportAndImagesAndGivesBackThePathFlags) {
    auto form = ReadyForm();
    std::vector<int> ticked;
    for (int p = 0; p < g_TotalPortCount; ++p)
        if (gPortDevInfo[p].nPortChipConnect != 0)
            ticked.push_back(p);
    ASSERT_GE(ticked.size(), 3u);
    // The third connected port is unticked; the check after the dump expects its line to be absent
    // from the Bridge section.
    PortCheckBox[static_cast<std::size_t>(ticked[2])]->setChecked(false); // unticked: not inquired
    // Two different bUSBPath values let the test see each one given back unchanged after the dump.
    AP_Instance[ticked[0]].bUSBPath = 0;
    AP_Instance[ticked[1]].bUSBPath = 1;
    form->CheckErrorList = {"a warning"};
    Trigger(*form, "DumpLogs");
    const fs::path dump = Home() / "Dump";
    int reports = 0, images = 0;
    std::string report;
    for (const auto& e : fs::directory_iterator(dump)) {
        const std::string name = e.path().filename().string();
        // Files are counted by name, so the dump must make exactly one report and one tool image.
        if (name.starts_with("DumpLogs_")) {
            ++reports;
            report = testsupport::ReadFile(e.path());
        }
        images += name.starts_with("DumpImage_") && name.ends_with("_Tool.bmp");
    }
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(images, 1);
    EXPECT_EQ(AP_Instance[ticked[0]].bUSBPath, 0);
    EXPECT_EQ(AP_Instance[ticked[1]].bUSBPath, 1);
    EXPECT_NE(report.find("[Check Errors]\r\na warning\r\n"), std::string::npos);
    const std::size_t bridge = report.find("[Bridge]\r\n");
    ASSERT_NE(bridge, std::string::npos);
    // The search starts at the Bridge header, so the port line must come after it.
    EXPECT_NE(report.find("Port" + std::to_string(ticked[0] + 1) + " z474", bridge), std::string::npos) << report;
    // The trailing space keeps, for example, "Port1 " from matching a "Port10" line.
    EXPECT_EQ(report.find("Port" + std::to_string(ticked[2] + 1) + " ", bridge), std::string::npos) << report;
    // While a drive is held nothing is inquired.
    fs::remove_all(dump);
    {
        const int held[] = {ticked[0]};
        // busy keeps the port claimed for Erase All Data for the rest of the block. The dump is
        // called directly while that claim is held.
        const platform::ClaimResult busy = platform::Owners().ClaimPorts(platform::Action::EraseAllData, held);
        form->DumpLogsClick();
    }
    // Keeps the last DumpLogs_ file found; after the removal above only one is expected.
    for (const auto& e : fs::directory_iterator(dump))
        if (e.path().filename().string().starts_with("DumpLogs_"))
            report = testsupport::ReadFile(e.path());
    EXPECT_NE(report.find("[Bridge]\r\nDump Logs refused: Erase All Data is working on port " +
                          std::to_string(ticked[0] + 1) + ": no bridge inquiry\r\n"),
              std::string::npos)
        << report;
}

TEST_F(CommandsTest, AutoDetectOnTheFirstDriveSelectsTheSampleFlash) {
    auto form = ReadyForm();
    int port = -1;
    // The port < 0 condition stops the loop at the first port with nPortChipConnect == 1.
    for (int p = 0; p < g_TotalPortCount && port < 0; ++p)
        if (gPortDevInfo[p].nPortChipConnect == 1)
            port = p;
    ASSERT_GE(port, 0);
    auto drive = scenario_->Drive("ssd1");
    sim::SimDiagnostics diag = drive->Diagnostics();
    // The drive reports the sample part's model, which detection should select.
    diag.paramModel = "WBGT512A1";
    drive->SetDiagnostics(diag);
    // Banks are cleared and Channel set to 4, so the values detection writes differ from the
    // starting ones.
    std::memset(AP_INIState.FwBankSet, 0, sizeof AP_INIState.FwBankSet);
    AP_INIState.Channel = 4;
    // The strap labels come with the page's form; made here when the window has none.
    QLineEdit* gpio16 = form->findChild<QLineEdit*>("GPIO16_LabE");
    if (gpio16 == nullptr) {
        gpio16 = new QLineEdit(form.get());
        gpio16->setObjectName("GPIO16_LabE");
    }
    // A non-"0" text shows that the "0" read after the click was written by detection.
    gpio16->setText("x");
    form->findChild<QAbstractButton*>("FlashAutoDetectButton")->click();
    EXPECT_EQ(gpio16->text(), "0");
    // Only the first nine characters are compared, whatever follows in the field.
    EXPECT_EQ(std::string(settings::FieldText(gFlashPartNumber)).substr(0, 9), "WBGT512A1");
    EXPECT_EQ(tbl_FlashSelectedNum, 1);
    EXPECT_EQ(AP_INIState.Channel, 2);
    EXPECT_EQ(AP_INIState.Bank, 2);
    EXPECT_EQ(AP_INIState.bDieNumCount, 4);
    EXPECT_EQ(AP_INIState.FwBankSet[1], 1);
    EXPECT_EQ(AP_INIState.FwBankSet[2], 0xFF);
    EXPECT_EQ(std::string(settings::FieldText(AP_FlashSet.FlashFullName)), "WBGT512A1");
    EXPECT_TRUE(form->findChild<QCheckBox*>("CEMAP1_CB")->isChecked());
    EXPECT_FALSE(form->findChild<QCheckBox*>("CEMAP2_CB")->isChecked());
    EXPECT_TRUE(form->findChild<QWidget*>("FlashAutoDetectButton")->isEnabled());
    EXPECT_EQ(g_InitDome, 1);
    // Detection must end without leaving any station or port claim.
    EXPECT_FALSE(platform::Owners().AnyHeld());
    const fs::path shots(VORLANE_SCREENSHOT_DIR);
    fs::create_directories(shots);
    testsupport::SaveSettledPicture(*form, shots / "auto_detect.png");
}

// A device step that fails ends the detection with the button and the handlers back.
TEST_F(CommandsTest, AutoDetectFailuresRestoreButtonAndHandlers) {
    auto form = ReadyForm();
    auto drive = scenario_->Drive("ssd1");
    struct Case {
        const char* what;
        sim::FaultMatchKind match;
        uint8_t code;
        int skip;
    } cases[] = {
        {"parameter page", sim::FaultMatchKind::VendorOpcode, 0x10, 0},
        {"module record", sim::FaultMatchKind::VendorOpcode, 0x05, 0},
    };
    for (const Case& c : cases) {
        sim::FaultRule rule;
        rule.match = c.match;
        rule.code = c.code;
        rule.skip = c.skip;
        // The rule's id is kept so the fault can be removed right after the click; each case then
        // runs with one fault only.
        const int id = drive->AddFault(rule);
        form->FlashAutoDetectButtonClick();
        // Removed before the checks, so the following case and the later steps see no fault.
        drive->RemoveFault(id);
        EXPECT_TRUE(form->findChild<QWidget*>("FlashAutoDetectButton")->isEnabled()) << c.what;
        EXPECT_EQ(g_InitDome, 1) << c.what;
        EXPECT_FALSE(platform::Owners().AnyHeld()) << c.what;
        EXPECT_EQ(IsAutoDetect.load(), 0) << c.what;
    }
    // A record with five channels is refused before anything is written.
    sim::SimDiagnostics diag = drive->Diagnostics();
    diag.moduleRecordRaw = std::vector<uint8_t>(512, 0);
    (*diag.moduleRecordRaw)[7] = 5;
    (*diag.moduleRecordRaw)[8] = 1;
    drive->SetDiagnostics(diag);
    // A value detection would overwrite; finding 3 afterwards shows nothing was written.
    AP_INIState.Channel = 3;
    // Prompt count before the click, so the refusal's message must be a new one.
    const std::size_t before = prompts_.Texts().size();
    form->FlashAutoDetectButtonClick();
    EXPECT_EQ(AP_INIState.Channel, 3);
    ASSERT_GT(prompts_.Texts().size(), before);
    EXPECT_TRUE(prompts_.Texts().back().contains("channel count")) << prompts_.Texts().back().toStdString();
}

TEST_F(CommandsTest, CftOpensTheFlashDialogOnlyAfterGdpLoaded) {
    auto form = ReadyForm();
    std::vector<int> opened;
    Dialogs().accessFlash = [&](QWidget*, int port) { opened.push_back(port); };
    int connected = -1, empty = -1;
    // The loop stops once both a connected port and an empty port (no connection, no path) are
    // found.
    for (int p = 0; p < app::kPortCount && (connected < 0 || empty < 0); ++p) {
        if (gPortDevInfo[p].nPortChipConnect != 0 && connected < 0)
            connected = p;
        if (gPortDevInfo[p].nPortConnect == 0 && AP_Instance[p].path.empty() && empty < 0)
            empty = p;
    }
    ASSERT_GE(connected, 0);
    ASSERT_GE(empty, 0);
    const std::size_t before = prompts_.Texts().size();
    StyleCFTBtn[static_cast<std::size_t>(empty)]->click();
    EXPECT_TRUE(opened.empty());
    // The empty port gives exactly one prompt and no flash dialog.
    ASSERT_EQ(prompts_.Texts().size(), before + 1);
    StyleCFTBtn[static_cast<std::size_t>(connected)]->click();
    EXPECT_EQ(opened, std::vector<int>{connected});
}

// A pass asked for while an action holds the drives runs once the action lets go.
TEST_F(CommandsTest, PassWaitsForTheDrivesToBeFree) {
    auto form = ReadyForm();
    const int passes = form->DiscoveryPasses();
    {
        // busy keeps the station held for Erase All Data until the block ends, so both discovery
        // requests must wait.
        const platform::ClaimResult busy = platform::Owners().ClaimStation(platform::Action::EraseAllData);
        form->EnumUSBDevice();
        form->EnumUSBDevice();
        EXPECT_EQ(form->DiscoveryPasses(), passes);
    }
    // After the release, the two requests together produce one pass, not two.
    ASSERT_TRUE(ProcessUntil([&] { return form->DiscoveryPasses() == passes + 1 && !form->PassInProgress(); }));
    // One more round of events, so a second pass queued late would still show in the count.
    QCoreApplication::processEvents();
    EXPECT_EQ(form->DiscoveryPasses(), passes + 1);
}

} // namespace
