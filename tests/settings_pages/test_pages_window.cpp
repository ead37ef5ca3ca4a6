// The settings pages on the main window over a copy of the sample program folder: the
// transfers on the real controls, saving, loading, the lock and a picture of every page.
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPixmap>
#include <QProcess>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <iostream>
#include <sstream>

#include "app/window/window_fixture.h"
#include "platform/debug_output.h"
#include "records/fixed_text.h"
#include "settings/mp_fw_lists.h"
#include "settings/mptool_ini.h"
#include "settings/page_binding_table.h"
#include "settings/page_handler_rules.h"
#include "settings/page_transfer_model.h"
#include "settings/pages/page_bindings.h"
#include "settings/pages/radio_group.h"
#include "settings/pages/settings_password.h"
#include "settings/serial_mask.h"
#include "settings/settings_load.h"
#include "settings/settings_save.h"
#include "support/golden.h"
#include "support/settled_layout.h"
#include "zavuv/ini_engine.h"

using testsupport::IniKeyValue;
using testsupport::ReadFile;
using testsupport::WriteFile;
namespace fs = std::filesystem;
namespace pages = settings::pages;

namespace {

// Fixture for the window tests: finds controls by object name, sets their text or check state, and
// installs a prompt answerer that records every request in asked_ so a test can check what the
// window asked and with which caption, filter or default folder.
class PagesWindowTest : public WindowTest {
protected:
    // A control that is missing or of another type adds a non-fatal failure naming it, and the
    // lookup returns nullptr.
    template <class T> T* W(TMainForm& f, const char* name) {
        T* w = f.findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void SetText(TMainForm& f, const char* name, const char* text) { W<QLineEdit>(f, name)->setText(text); }
    // Tick(f, name, false) unchecks, as the CE map loop below uses it.
    void Tick(TMainForm& f, const char* name, bool on = true) { W<QAbstractButton>(f, name)->setChecked(on); }
    // Answers every prompt with text (nothing: cancel) and records it.
    void Answer(std::optional<QString> text) {
        // The lambda holds its own copy of text, so every later prompt of any kind gets this same
        // answer until Answer is called again; std::nullopt answers as a cancel would.
        pages::SetPromptAnswerer([this, text](const pages::PromptRequest& r) {
            asked_.push_back(r);
            pages::PromptAnswer a;
            a.text = text;
            return a;
        });
    }
    // Clearing the answerer keeps a later test from reaching this lambda, which captures this and
    // so must not outlive the fixture.
    ~PagesWindowTest() override { pages::SetPromptAnswerer({}); }

    // Every prompt request in the order it was asked; tests clear it before a step whose prompts
    // they count.
    std::vector<pages::PromptRequest> asked_;
};

using Keys = std::vector<std::pair<std::string, std::string>>;

// The text with the first line of each key set to its value.
std::string WithKeys(std::string text, const Keys& keys) {
    // Each key is searched for as a newline followed by "key=", so only a key at the start of a
    // line matches, never one ending another key's name, and a key on the file's first line is not
    // found. A missing key adds a failure and is skipped.
    for (const auto& [key, value] : keys) {
        const std::size_t at = text.find("\n" + key + "=");
        if (at == std::string::npos) {
            ADD_FAILURE() << key;
            continue;
        }
        // The replaced span runs from the key up to the first CR or LF, so the line ending is
        // kept. For "\nOUI=ABC\r\n", at is the '\n', end is the '\r', and the 7 characters
        // "OUI=ABC" become "OUI=" plus the new value. With no line ending after it, end is npos
        // and replace stops at the text's end.
        const std::size_t end = text.find_first_of("\r\n", at + 1);
        text.replace(at + 1, end - at - 1, key + "=" + value);
    }
    return text;
}

// The record field behind a text key of [DeviceSetting].
std::string FieldOf(const std::string& key) {
    using settings::FieldText;
    // Reads the fields straight from the global AP_INIState record; any other key gives
    // "<unknown>", which matches no expected value, so the comparison fails visibly.
    if (key == "ModelNum")
        return std::string(FieldText(AP_INIState.ModelNum));
    if (key == "FirmwareVer")
        return std::string(FieldText(AP_INIState.FirmwareVer));
    if (key == "SerialNum")
        return std::string(FieldText(AP_INIState.SerialNum));
    if (key == "OUI")
        return std::string(FieldText(AP_INIState.OUI));
    if (key == "SerialString")
        return std::string(FieldText(AP_INIState.SerialNum_String));
    // SNLength is numeric in the record, so it is compared as its decimal text.
    if (key == "SNLength")
        return std::to_string(AP_INIState.iSNLength);
    return "<unknown>";
}

// Sends only a key press, synchronously, to the widget; the inserted text comes from text, not
// from the key code, so Key_A with text "5" types "5", and an empty text suits keys such as
// Backspace.
void Type(QWidget* w, Qt::Key key, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(w, &press);
}

} // namespace

TEST_F(PagesWindowTest, EveryBoundControlIsOnTheWindow) {
    auto form = NewForm();
    // The binding over the form with no extra options; one transfer each way makes every bound
    // name be looked up at least once.
    pages::QtPageControls controls(form.get(), {});
    settings::RecordsToPages(controls, {});
    ASSERT_TRUE(settings::PagesToRecords(controls).ok);
    // MissingNames lists each bound name that no widget on the form answered during the transfers.
    EXPECT_TRUE(controls.MissingNames().isEmpty()) << controls.MissingNames().join(", ").toStdString();
    // The typing limits the page bindings set: 40 for the model, 9 for the UID and 21 for the
    // serial string.
    EXPECT_EQ(pages::TypingLimit(W<QLineEdit>(*form, "ModelNumLabeledEdit")), 40);
    EXPECT_EQ(pages::TypingLimit(W<QLineEdit>(*form, "UIDLabeledEdit")), 9);
    EXPECT_EQ(pages::TypingLimit(W<QLineEdit>(*form, "SerialNum_StringEdit")), 21);
}

// The controls are looked up by one walk of the tree: a name given twice resolves to the
// object findChild returns, and what is made, deleted or renamed after the walk is seen as
// it stands.
TEST(PageControlsLookup, ResolvesAsFindChildBeforeAndAfterTheWalk) {
    // A tree in which two names each sit on two line edits: "Dup" on one nested edit and one
    // direct child, "Twice" in two separate subtrees. The binding must pick, for each name, the
    // edit that findChild picks.
    QWidget root;
    auto* box = new QWidget(&root);
    auto* deep = new QLineEdit("deep", box);
    deep->setObjectName("Dup");
    auto* direct = new QLineEdit("direct", &root);
    direct->setObjectName("Dup");
    auto* a = new QWidget(&root);
    auto* first = new QLineEdit("first subtree", new QWidget(a));
    first->setObjectName("Twice");
    auto* second = new QLineEdit("second subtree", new QWidget(&root));
    second->setObjectName("Twice");
    pages::QtPageControls controls(&root, {});
    for (const char* name : {"Dup", "Twice"})
        EXPECT_EQ(controls.Text(name), root.findChild<QLineEdit*>(name)->text().toStdString()) << name;
    // Made after the binding was built; SetText must still reach it, so a name not seen in the
    // walk is looked up in the tree as it stands.
    auto* late = new QLineEdit(&root);
    late->setObjectName("Late");
    controls.SetText("Late", "made after the walk");
    EXPECT_EQ(late->text(), "made after the walk");
    // With the direct "Dup" gone, the name must resolve to the nested edit.
    delete direct;
    EXPECT_EQ(controls.Text("Dup"), "deep");
    // After the rename the old name gives empty text and is reported missing, while the new name
    // resolves; only "Dup" is in MissingNames, so "Late" and "Renamed" both count as found.
    deep->setObjectName("Renamed");
    EXPECT_EQ(controls.Text("Dup"), "");
    EXPECT_EQ(controls.Text("Renamed"), "deep");
    EXPECT_EQ(controls.MissingNames(), QStringList{"Dup"});
}

TEST_F(PagesWindowTest, SerialNumberHandlers) {
    auto form = NewForm();
    TMainForm& f = *form;
    // With g_InitDome at 1 the handler called below is expected to act.
    g_InitDome = 1;
    SetText(f, "SerialNumLabeledEdit", "12345");
    // The mask has four '#' places and a length of 8, while the start number has 5 digits, so the
    // check reports 5 > 4, sets g_bSNMaskError, shows (8) and (5) in the count labels, and the
    // preview fills the four places with the first four digits: "AB1234".
    SetText(f, "SerialNum_StringEdit", "AB####%%");
    SetText(f, "End_SerialNumLabeledEdit", "");
    W<QSpinBox>(f, "SNLengthSpinEdit")->setValue(8);
    notices_.clear();
    f.SerialNum_StringEditChange();
    EXPECT_EQ(g_bSNMaskError, 1);
    EXPECT_EQ(notices_.texts(), std::vector<std::string>{"SN length(5) > 4"});
    EXPECT_EQ(W<QLabel>(f, "mask_count_lab")->text(), "(8)");
    EXPECT_EQ(W<QLabel>(f, "startSN_count_lab")->text(), "(5)");
    EXPECT_EQ(W<QLineEdit>(f, "TargetSN_LabE")->text().left(6), "AB1234");

    // A click toggles the box; the record's bEndSN follows its check state and the end-number edit
    // is enabled only while it is set.
    W<QAbstractButton>(f, "En_EndSN_CB")->click();
    EXPECT_EQ(AP_INIState.bEndSN, W<QAbstractButton>(f, "En_EndSN_CB")->isChecked() ? 1 : 0);
    EXPECT_EQ(W<QWidget>(f, "End_SerialNumLabeledEdit")->isEnabled(), AP_INIState.bEndSN != 0);

    // Slot 3 is seeded in both the serial and the WWN arrays so the radio switch below can be seen
    // clearing only the serial one.
    settings::StoreText(AP_INIState.sDeviceSerialNum[3], "SCANNED");
    settings::StoreText(AP_INIState.sDeviceWWN[3], "WWN3");
    W<QAbstractButton>(f, "SNBarcodeRadioButton")->click();
    EXPECT_EQ(AP_INIState.EnBarCode, 1);
    EXPECT_TRUE(W<QAbstractButton>(f, "SN_BarCode_CB")->isChecked());
    W<QAbstractButton>(f, "SNPatternRadioButton")->click();
    EXPECT_EQ(AP_INIState.EnBarCode, 0);
    EXPECT_FALSE(W<QAbstractButton>(f, "SN_BarCode_CB")->isChecked());
    EXPECT_EQ(AP_INIState.sDeviceSerialNum[3][0], 0);
    EXPECT_EQ(AP_INIState.sDeviceWWN[3][0], 'W') << "the WWN source did not change";
    // The clear button is the step that empties the WWN slot.
    W<QAbstractButton>(f, "ClearSNWWNSpeedButton")->click();
    EXPECT_EQ(AP_INIState.sDeviceWWN[3][0], 0);
}

TEST_F(PagesWindowTest, SavingUnchangedPagesGivesTheModelsText) {
    // The copy is taken before the form starts, so the model run below reads the same input the
    // window read.
    fs::copy_file(Home() / "MPTOOL.ini", Home() / "model.ini");
    {
        auto form = NewForm();
        ASSERT_FALSE(form->StartFailed());
        ASSERT_TRUE(form->UpdateUI2Struct());
        form->SaveMPTINI();
    }
    const std::string window = ReadFile(Home() / "MPTOOL.ini");
    // The model alone: the same load and flash part, then the save.
    std::memset(&AP_INIState, 0, sizeof AP_INIState);
    IniEngineReset();
    SettingsLoadFiles files;
    // ReadINIFiles returns 1 when the file was read.
    ASSERT_EQ(ReadINIFiles(Home() / "model.ini", files), 1) << "copy of the sample";
    int paraResult = 0;
    ApplyFlashPart(files.paraIni, paraResult);
    settings::RebuildMPFwLists(AP_INIState, AP_FlashSet.ucBank, AP_FlashSet.ucChannel);
    ASSERT_TRUE(settings::SaveSettingsToIni("model.ini"));
    const std::string model = ReadFile(Home() / "model.ini");
    if (window != model) {
        // The first line that differs, for the report.
        std::istringstream w(window), m(model);
        std::string wl, ml;
        // Reads both texts line by line in step and stops at the first pair that differs or at the
        // end of either, so the failure names that pair.
        while (std::getline(w, wl) && std::getline(m, ml) && wl == ml) {
        }
        ADD_FAILURE() << "window: " << wl << "\nmodel:  " << ml;
    }
}

TEST_F(PagesWindowTest, ChangedControlsAreSavedAsExpected) {
    {
        auto form = NewForm();
        ASSERT_FALSE(form->StartFailed());
        TMainForm& f = *form;
        // One control of each conversion kind the bindings use, as the trailing comments name
        // them; the golden file holds what each kind writes.
        SetText(f, "LabE_tprogThreshold", "1A0");                // Hex
        SetText(f, "LabeledEditECCThreshold", "300");            // Number, 8-bit
        SetText(f, "ModelNumLabeledEdit", "VORLANE TEST MODEL"); // Text
        Tick(f, "CheckVID_CB");                                  // Flag
        W<QComboBox>(f, "External_type_CB")->setCurrentIndex(2); // Index
        // CE map boxes 1, 2 and 5 are ticked and the other five unticked.
        for (int ce = 0; ce < 8; ++ce)
            Tick(f, QString::asprintf("CEMAP%d_CB", ce).toUtf8().constData(), ce == 1 || ce == 2 || ce == 5);
        Tick(f, "RadioButton3");
        Tick(f, "RadioButton4");
        Tick(f, "RadioButton8");
        Tick(f, "Enable_LED_CBox");
        W<pages::RadioGroup>(f, "PFormatRadioGroup")->SetItemIndex(4);
        ASSERT_TRUE(f.UpdateUI2Struct());
        // Set after the page transfer and before the save, so the save uses 3 as the CE count.
        AP_FlashSet.ucBank = 3; // the CE count the flash derivation left in force
        f.SaveMPTINI();
        // The LED ticks above must end as 0xA7 in the run parameters.
        EXPECT_EQ(AP_RDT_Param.LED_Feature, 0xA7);
    }
    // Read after the block ends, so the text includes anything the form writes as it closes.
    const std::string saved = ReadFile(Home() / "MPTOOL.ini");
    testsupport::ExpectGoldenText(fs::path(VORLANE_PAGES_GOLDEN_DIR) / "changed_MPTOOL.ini", saved);
}

TEST_F(PagesWindowTest, SaveDialogChoosesTheFileAndCancelChangesNothing) {
    auto form = NewForm();
    const std::string before = ReadFile(Home() / "MPTOOL.ini");
    const std::string path = form->sMPToolIni;
    // A cancelled save must leave both the path in force and the file's bytes as they were, after
    // one SaveFile prompt with the INI filter starting in the program folder.
    Answer(std::nullopt);
    form->SaveINIClick();
    EXPECT_EQ(form->sMPToolIni, path);
    EXPECT_EQ(ReadFile(Home() / "MPTOOL.ini"), before);
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_EQ(asked_[0].kind, pages::PromptRequest::Kind::SaveFile);
    EXPECT_EQ(asked_[0].filter, "INI file(*.ini)|*.ini");
    EXPECT_EQ(asked_[0].defaultText.toStdString(), Home().string());

    fs::create_directory(Home() / "sub");
    // A relative answer with a backslash and no extension is kept as given with ".ini" added, and
    // the file lands in the sub folder.
    Answer(QString("sub\\x"));
    form->SaveINIClick();
    EXPECT_EQ(form->sMPToolIni, "sub\\x.ini");
    EXPECT_TRUE(fs::exists(Home() / "sub" / "x.ini"));

    // A page that does not convert stops the save before the dialog.
    asked_.clear();
    // An empty number cannot convert, so the save stops with the conversion notice before any
    // dialog is shown.
    W<QLineEdit>(*form, "LabeledEditECCThreshold")->setText("");
    form->SaveINIClick();
    EXPECT_TRUE(asked_.empty());
    EXPECT_NE(std::find(notices_.texts().begin(), notices_.texts().end(), "'' is not a valid integer value"),
              notices_.texts().end());
}

TEST_F(PagesWindowTest, LoadRefusesTheFlashListAndLocksAProductionSetup) {
    auto form = NewForm();
    EXPECT_EQ(g_bSettingsUnlocked.load(), 1);
    // Naming the flash list as the settings file is refused: the path in force stays MPTOOL.ini.
    Answer(QString::fromStdString((Home() / "flash.INI").string()));
    form->LoadINIClick();
    EXPECT_EQ(form->sMPToolIni, (Home() / "MPTOOL.ini").string());

    std::string text = ReadFile(Home() / "MPTOOL.ini");
    // Replaces the 11 characters of "MPVersion=0" with "MPVersion=2"; loading that file must lock
    // the settings, check the lock button and leave g_InitDome at 1.
    text.replace(text.find("MPVersion=0"), 11, "MPVersion=2");
    WriteFile(Home() / "prod.ini", text);
    Answer(QString::fromStdString((Home() / "prod.ini").string()));
    form->LoadINIClick();
    EXPECT_EQ(form->sMPToolIni, (Home() / "prod.ini").string());
    EXPECT_EQ(g_bSettingsUnlocked.load(), 0);
    EXPECT_TRUE(W<QAbstractButton>(*form, "LockSpeedButton")->isChecked());
    EXPECT_EQ(g_InitDome.load(), 1);
}

TEST_F(PagesWindowTest, ReloadNeverWritesAnEmptyFile) {
    auto form = NewForm();
    const std::string before = ReadFile(Home() / "MPTOOL.ini");
    // Leaves the engine with no text, as if nothing had been read; the reload must then leave
    // MPTOOL.ini byte for byte unchanged.
    IniEngineReset(); // nothing written back or copied since the start
    form->K1K2K3_LoadINI();
    EXPECT_EQ(ReadFile(Home() / "MPTOOL.ini"), before);
    EXPECT_EQ(g_InitDome.load(), 1);
}

TEST_F(PagesWindowTest, ParameterIniInASubFolderKeepsItsFolder) {
    auto form = NewForm();
    fs::create_directories(Home() / "PARA" / "sub");
    fs::copy_file(Home() / "PARA" / "Para_NULL.ini", Home() / "PARA" / "sub" / "x.ini");
    Answer(QString::fromStdString((Home() / "PARA" / "sub" / "x.ini").string()));
    form->LoadPara_BtnClick();
    // The parameter file is stored relative to the PARA folder with a backslash separator, and the
    // dialog opens in PARA.
    EXPECT_EQ(settings::FieldText(AP_INIState.ExtParaFile), "sub\\x.ini");
    EXPECT_EQ(asked_.at(0).defaultText.toStdString(), (Home() / "PARA").string());
}

TEST_F(PagesWindowTest, LockNeedsThePasswordAndKeepsResultsReadable) {
    auto form = NewForm();
    auto* button = W<QAbstractButton>(*form, "LockSpeedButton");
    auto* tabs = W<QTabWidget>(*form, "SettingPageControl");
    // The first click locks without a password prompt; asked_ is checked to hold exactly one
    // request only after the next click.
    button->click(); // unlocked -> locked
    EXPECT_EQ(g_bSettingsUnlocked.load(), 0);
    const auto expectLocked = [&] {
        EXPECT_TRUE(button->isChecked());
        for (QAction* a : form->menuBar()->actions())
            EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
        // Pages from index 1 on are disabled except page 6; page 0 stays enabled, and tab 3 can
        // still be selected though its page is disabled.
        for (int i = 1; i < tabs->count(); ++i)
            EXPECT_EQ(tabs->widget(i)->isEnabled(), i == 6) << i;
        EXPECT_TRUE(tabs->widget(0)->isEnabled());
        EXPECT_TRUE(tabs->isTabEnabled(3)) << "the tab itself stays selectable";
    };
    expectLocked();

    // A wrong answer keeps everything locked; the prompt is masked and uses this caption.
    Answer(QString("wrong"));
    button->click();
    expectLocked();
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_TRUE(asked_[0].masked);
    EXPECT_EQ(asked_[0].caption, "Please Input the Password");

    // While a run is in progress even the right password leaves the lock on.
    form->bRunInProgress = 1;
    Answer(QString("kelpy"));
    button->click();
    expectLocked();
    form->bRunInProgress = 0;

    // No new Answer is set, so this prompt is answered with the same password as before; with the
    // run ended it unlocks and every page is enabled again.
    button->click();
    EXPECT_EQ(g_bSettingsUnlocked.load(), 1);
    EXPECT_FALSE(button->isChecked());
    for (int i = 0; i < tabs->count(); ++i)
        EXPECT_TRUE(tabs->widget(i)->isEnabled()) << i;
}

TEST_F(PagesWindowTest, StationHashReplacesTheDefault) {
    // With no station hash the default password is in force, and it is checked case-sensitively.
    EXPECT_TRUE(pages::SettingsPasswordInForce().isDefault);
    EXPECT_TRUE(pages::CheckSettingsPassword("kelpy"));
    EXPECT_FALSE(pages::CheckSettingsPassword("Kelpy"));
    // A hash made for another password replaces the default: the new password opens, the default
    // no longer does.
    WriteFile(Home() / "Station.ini", "[Station]\nSettingsPasswordHash=" +
                                          pages::MakeSettingsPasswordHash("line 7", "0123456789abcdef", 1000) + "\n");
    EXPECT_FALSE(pages::SettingsPasswordInForce().isDefault);
    EXPECT_TRUE(pages::CheckSettingsPassword("line 7"));
    EXPECT_FALSE(pages::CheckSettingsPassword("kelpy"));
    // A hash line the checker cannot use opens nothing, and the default does not come back in its
    // place.
    WriteFile(Home() / "Station.ini", "[Station]\nSettingsPasswordHash=pbkdf2-sha256$0$00$00\n");
    EXPECT_FALSE(pages::CheckSettingsPassword("kelpy")) << "a malformed hash unlocks nothing";
}

// The station's own tool sets the password: asked twice, stored as a salted hash that only
// the owner can read, the file's other lines kept; a refused answer changes nothing.
TEST_F(PagesWindowTest, StationToolWritesTheHashForTheOwnerOnly) {
    // Starts the station tool on the program folder, writes the answers to its input, closes the
    // input so the tool sees its end, waits up to 60 seconds and returns its exit code.
    const auto run = [this](const QByteArray& input) {
        QProcess tool;
        tool.start(VORLANE_STATION_TOOL, {QString::fromStdString(Home().string())});
        tool.write(input);
        tool.closeWriteChannel();
        EXPECT_TRUE(tool.waitForFinished(60000));
        return tool.exitCode();
    };
    WriteFile(Home() / "Station.ini", "[Station]\nMESClient=mes_client\n");
    // Two different answers, two empty ones and no input at all each give exit code 1 and leave
    // the file's text as it was.
    EXPECT_EQ(run("line 9\nline 8\n"), 1);
    EXPECT_EQ(run("\n\n"), 1);
    EXPECT_EQ(run(""), 1);
    EXPECT_EQ(ReadFile(Home() / "Station.ini"), "[Station]\nMESClient=mes_client\n");

    EXPECT_EQ(run("line 9\nline 9\n"), 0);
    const std::string station = ReadFile(Home() / "Station.ini");
    EXPECT_NE(station.find("MESClient=mes_client\n"), std::string::npos);
    EXPECT_EQ(station.find("line 9"), std::string::npos);
    // Only the owner's read and write bits may be set on the written file.
    EXPECT_EQ(fs::status(Home() / "Station.ini").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(pages::CheckSettingsPassword("line 9"));
    EXPECT_FALSE(pages::CheckSettingsPassword("kelpy"));
    // A second run with the same password must store a different hash.
    const std::string first = pages::SettingsPasswordInForce().hash;
    EXPECT_EQ(run("line 9\nline 9\n"), 0);
    EXPECT_NE(pages::SettingsPasswordInForce().hash, first) << "every hash gets its own salt";
}

// A Station.ini that is a link (here to a file the tool must never touch) or a folder is
// refused: the link stays, what it names keeps its text and its access bits.
TEST_F(PagesWindowTest, StationToolRefusesALinkedOrOddStationFile) {
    // A file with owner read-write and group and others read bits, which a Station.ini link will
    // point at.
    const fs::path target = Home() / "passwd";
    WriteFile(target, "root:x:0:0:root:/root:/bin/sh\n");
    fs::permissions(target,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    fs::create_symlink(target, Home() / "Station.ini");
    QProcess tool;
    tool.start(VORLANE_STATION_TOOL, {QString::fromStdString(Home().string())});
    tool.write("line 9\nline 9\n");
    tool.closeWriteChannel();
    ASSERT_TRUE(tool.waitForFinished(60000));
    // The tool exits with 2 for the link and says "link" on its error output; the link, the
    // target's text and its access bits all stay as they were.
    EXPECT_EQ(tool.exitCode(), 2);
    EXPECT_TRUE(tool.readAllStandardError().contains("link")) << "the operator is told why";
    EXPECT_TRUE(fs::is_symlink(Home() / "Station.ini"));
    EXPECT_EQ(ReadFile(target), "root:x:0:0:root:/root:/bin/sh\n");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

    std::string why;
    fs::remove(Home() / "Station.ini");
    // A folder by that name is refused by the library call too, with this reason text, and the
    // folder is left in place.
    fs::create_directory(Home() / "Station.ini");
    EXPECT_FALSE(pages::WriteStationPasswordHash(Home() / "Station.ini", "line 9", &why));
    EXPECT_EQ(why, "it is not a regular file");
    EXPECT_TRUE(fs::is_directory(Home() / "Station.ini"));
}

TEST_F(PagesWindowTest, ProgrammaticWritesRunTheirHandlers) {
    // Each row: the refresh writes the control and its handler takes the value into the field.
    auto form = NewForm();
    // Each row names a control, sets its record field, and then checks that the field still holds
    // that value after the refresh.
    struct Row {
        const char* control;
        std::function<void()> setRecord;
        std::function<bool()> handlerRan;
    } rows[] = {
        {"SNLengthSpinEdit", [] { AP_INIState.iSNLength = 12; }, [] { return AP_INIState.iSNLength == 12; }},
        {"SN_BarCode_CB", [] { AP_INIState.EnBarCode = 1; }, [] { return AP_INIState.EnBarCode == 1; }},
        {"WWN_BarCode_CB", [] { AP_INIState.EnBarCodeWWN = 1; }, [] { return AP_INIState.EnBarCodeWWN == 1; }},
    };
    for (const auto& row : rows) {
        // The control must have a handler listed for programmatic writes.
        EXPECT_FALSE(settings::ProgrammaticHandlerOf(row.control).empty()) << row.control;
        row.setRecord();
        // Handlers must act even with g_InitDome at 0.
        g_InitDome = 0; // these act while the settings load too
        form->UpdateStruct2UI();
        EXPECT_TRUE(row.handlerRan()) << row.control;
    }
    auto* spin = W<QAbstractSpinBox>(*form, "SNLengthSpinEdit");
    EXPECT_EQ(spin->text(), "12");
}

TEST_F(PagesWindowTest, PictureOfEverySettingsPage) {
    auto form = NewForm();
    form->resize(1366, 768);
    form->show();
    form->FormShow();
    // Stops the window's timer once it is shown.
    form->Timer129()->stop();
    auto* tabs = W<QTabWidget>(*form, "SettingPageControl");
    // The pages' pictures with the pages given the whole split (the operator's drag).
    auto* split = W<QSplitter>(*form, "PortPagesSplitter");
    // A 1-pixel first pane leaves the rest of the split to the pages.
    split->setSizes({1, split->height()});
    fs::create_directories(VORLANE_SCREENSHOT_DIR);
    for (int n = 0; n < tabs->count(); ++n) {
        // Every tab is made visible and current in turn, so hidden pages are pictured too.
        tabs->setTabVisible(n, true); // the pages the settings hide too
        tabs->setCurrentIndex(n);
        QCoreApplication::processEvents();
        const QImage image = testsupport::SettledGrab(*tabs);
        EXPECT_TRUE(testsupport::OverlappingControls(*tabs).isEmpty())
            << n << ": " << testsupport::OverlappingControls(*tabs).join(", ").toStdString();
        // Samples every third pixel in both directions against the top-left one and stops at the
        // first that differs; a page drawn in one colour fails.
        const QRgb first = image.pixel(0, 0);
        bool uniform = true;
        for (int y = 0; y < image.height() && uniform; y += 3)
            for (int x = 0; x < image.width() && uniform; x += 3)
                uniform = image.pixel(x, y) == first;
        EXPECT_FALSE(uniform) << n;
        const fs::path file = fs::path(VORLANE_SCREENSHOT_DIR) / ("settings_page_" + std::to_string(n) + ".png");
        ASSERT_TRUE(image.save(QString::fromStdString(file.string())));
        std::cout << "settings page " << n << ": " << file.string() << std::endl;
    }
    // The run's item list shows all its items.
    tabs->setCurrentIndex(2);
    QCoreApplication::processEvents();
    auto* list = W<QListWidget>(*form, "FunCheckListBox");
    ASSERT_GT(list->count(), 0);
    EXPECT_LE(list->visualItemRect(list->item(list->count() - 1)).bottom(), list->viewport()->height());
}

// Record text is 8-bit and may be longer than what an operator may type: what the file holds
// reaches the records (as START takes them) and the file again (as the close saves it) unchanged.
TEST_F(PagesWindowTest, TextFieldsSurviveLoadStartAndCloseByteForByte) {
    const std::string sample = ReadFile(Home() / "MPTOOL.ini");
    const struct {
        const char* name;
        Keys keys;
    } cases[] = {
        {"code-page text",
         {{"ModelNum", "\xB2\xE2\xCA\xD4 SSD \xC4"},
          {"FirmwareVer", "V\xB0\xE6"
                          "1"}}},
        {"longer than the typing limit",
         {{"SerialString", "#####################"},
          {"SNLength", "20"},
          {"SerialNum", "123456789012345678901"},
          {"FirmwareVer", "ABCDEFGHI"},
          {"OUI", "ABCDEF1"}}},
    };
    // Each case writes its keys into the sample, starts a form, runs the page transfer as START
    // does and compares each field; the form's close then saves, and the saved keys must be the
    // same values.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(Home() / "MPTOOL.ini", WithKeys(sample, c.keys));
        {
            auto form = NewForm();
            ASSERT_FALSE(form->StartFailed());
            ASSERT_TRUE(form->UpdateUI2Struct()); // START's transfer of the pages
            for (const auto& [key, value] : c.keys)
                EXPECT_EQ(FieldOf(key), value) << key;
        }
        const std::string saved = ReadFile(Home() / "MPTOOL.ini");
        for (const auto& [key, value] : c.keys)
            EXPECT_EQ(IniKeyValue(saved, key), value) << key;
    }
}

// A serial number holds the drive's 20 IDENTIFY bytes: the length spin stops at 20, and a
// START whose mask gives 21 characters is refused with the mask check's message.
TEST_F(PagesWindowTest, SerialLengthStopsAtTwentyAndStartRefusesALongerSerial) {
    WriteFile(
        Home() / "MPTOOL.ini",
        WithKeys(ReadFile(Home() / "MPTOOL.ini"),
                 {{"SNLength", "25"}, {"SerialString", "YW_##################"}, {"SerialNum", "000000000000000001"}}));
    auto form = StartedForm();
    auto* spin = W<QSpinBox>(*form, "SNLengthSpinEdit");
    EXPECT_EQ(spin->maximum(), 20);
    EXPECT_EQ(spin->value(), 20);
    notices_.clear();
    // START is refused with the mask-length notice and no run begins.
    form->ExecuteButtonClick();
    EXPECT_EQ(notices_.texts(), std::vector<std::string>{"Mask length(21) > 20: the counter cannot number a drive "
                                                         "whole within SNLength 20; correct the mask or scan the "
                                                         "drive's label"});
    EXPECT_EQ(form->bRunInProgress, 0);
}

// A recipe loaded below the station's marks: its counters are raised to the marks (in the
// recipe's own base), the operator is told once, in one message naming both values, and the log
// keeps it. A counter at or above its mark loads as it is.
TEST_F(PagesWindowTest, LoadBelowTheStationsMarksRaisesTheCountersAndTellsTheOperator) {
    const std::string sample = ReadFile(Home() / "MPTOOL.ini");
    // Tab-separated name, mark and mask per line: the SN mark is above the recipe's counter, the
    // UID mark below it.
    WriteFile(Home() / "CounterMarks.txt", "SN\t00000050A\tYW_#########\nUID\t000000007\t000000\n");
    WriteFile(Home() / "recipe.ini",
              WithKeys(sample, {{"SerialNum", "000000123"}, {"SNDecimal", "1"}, {"UID", "000000009"}}));
    auto form = StartedForm();
    std::vector<std::string> log;
    // The sink is set only around the load, so the log holds just what the load wrote.
    platform::SetDebuggerSink([&log](std::string_view line) { log.emplace_back(line); });
    Answer(QString::fromStdString((Home() / "recipe.ini").string()));
    form->LoadINIClick();
    platform::SetDebuggerSink({});
    EXPECT_STREQ(AP_INIState.SerialNum, "000000510"); // decimal: the first number not below 50A
    EXPECT_STREQ(AP_INIState.UID, "000000009");       // above its mark: as loaded
    EXPECT_EQ(form->findChild<QLineEdit*>("SerialNumLabeledEdit")->text(), "000000510");
    std::vector<pages::PromptRequest> messages;
    // Only waiting Message prompts that mention the counter are counted; exactly one must name the
    // old value, the file, the mark, the mask and the raised value.
    for (const auto& r : asked_)
        if (r.kind == pages::PromptRequest::Kind::Message && r.text.contains("counter"))
            messages.push_back(r);
    ASSERT_EQ(messages.size(), 1u);
    const QString told = QString::fromStdString("The SN counter 000000123 of " + (Home() / "recipe.ini").string() +
                                                " is below the mark 00000050A this station keeps for the mask "
                                                "YW_#########: it is raised to 000000510.");
    EXPECT_EQ(messages[0].text, told);
    EXPECT_EQ(messages[0].icon, pages::PromptIcon::Warning);
    EXPECT_TRUE(messages[0].waits);
    std::string all;
    for (const std::string& l : log)
        all += l;
    // The same sentence must appear in the joined debug log.
    EXPECT_NE(all.find(told.toStdString()), std::string::npos);
}

TEST_F(PagesWindowTest, ChangedTextIsStoredAsUtf8WithinTheFieldAndTypingKeepsItsLimit) {
    auto form = NewForm();
    // 25 two-byte characters into a 42-byte field: 20 of them, no half character.
    W<QLineEdit>(*form, "ModelNumLabeledEdit")->setText(QString(25, QChar(0xE9)));
    ASSERT_TRUE(form->UpdateUI2Struct());
    std::string twenty;
    for (int i = 0; i < 20; ++i)
        twenty += "\xC3\xA9";
    EXPECT_EQ(FieldOf("ModelNum"), twenty);

    auto* fw = W<QLineEdit>(*form, "FirmwareVerLabeledEdit");
    // Text set by the program is shown whole even past the typing limit.
    fw->setText("ABCDEFGHI"); // a program's text is shown whole
    EXPECT_EQ(fw->text(), "ABCDEFGHI");
    // Typing is refused at 9 characters; after one Backspace leaves 8, Y is still refused, so the
    // limit is 8, and of ten digits typed into an empty edit only the first 8 stay.
    Type(fw, Qt::Key_X, "X");
    EXPECT_EQ(fw->text(), "ABCDEFGHI");
    Type(fw, Qt::Key_Backspace);
    Type(fw, Qt::Key_Y, "Y");
    EXPECT_EQ(fw->text(), "ABCDEFGH");
    fw->clear();
    for (const char ch : std::string("0123456789"))
        Type(fw, Qt::Key_A, QString(QChar(ch)));
    EXPECT_EQ(fw->text(), "01234567");
}

TEST_F(PagesWindowTest, RefusedLoadKeepsTheSettingsInForceAndTheirFile) {
    const std::string sample = ReadFile(Home() / "MPTOOL.ini");
    std::string nul = sample;
    // A NUL byte placed just before [DeviceSetting] makes the load refuse the file.
    nul.insert(nul.find("[DeviceSetting]"), 1, '\0');
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"NUL byte", nul},
        {"missing flash list", WithKeys(sample, {{"ExtFlashFile", "NoSuchFlash.ini"}, {"ModelNum", "REFUSED"}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the sample, so one case's save cannot feed the next.
        WriteFile(Home() / "MPTOOL.ini", sample);
        WriteFile(Home() / "refused.ini", c.text);
        {
            auto form = NewForm();
            auto* name = W<QLineEdit>(*form, "INIFileLabeledEdit");
            auto* crc = W<QLabel>(*form, "CRC32Label");
            const QString crcBefore = crc->text();
            const std::string textBefore = IniGetMainText();
            Answer(QString::fromStdString((Home() / "refused.ini").string()));
            notices_.clear();
            form->LoadINIClick();
            EXPECT_FALSE(notices_.texts().empty());
            EXPECT_EQ(form->sMPToolIni, (Home() / "MPTOOL.ini").string());
            EXPECT_EQ(name->text(), "MPTOOL.ini");
            // The path, the file name shown, the CRC label, the model field and the engine's text
            // must all stay as they were before the load.
            EXPECT_EQ(crc->text(), crcBefore);
            EXPECT_EQ(FieldOf("ModelNum"), "Dravo DVA770x SSD");
            EXPECT_EQ(IniGetMainText(), textBefore);
            EXPECT_EQ(g_InitDome.load(), 1);
        }
        // The refused file is never written, and the close saves the values in force, not those of
        // the refused file.
        EXPECT_EQ(ReadFile(Home() / "refused.ini"), c.text);
        const std::string saved = ReadFile(Home() / "MPTOOL.ini");
        EXPECT_EQ(IniKeyValue(saved, "ModelNum"), "Dravo DVA770x SSD");
        EXPECT_EQ(IniKeyValue(saved, "SerialNum"), IniKeyValue(sample, "SerialNum"));
        EXPECT_EQ(IniKeyValue(saved, "ExtFlashFile"), IniKeyValue(sample, "ExtFlashFile"));
    }
}

TEST_F(PagesWindowTest, RefusedReloadOfTheStandardFileKeepsThePathInForce) {
    auto form = NewForm();
    Answer(QString::fromStdString((Home() / "mine.ini").string()));
    form->SaveINIClick();
    ASSERT_EQ(form->sMPToolIni, (Home() / "mine.ini").string());
    // Without TMC.ini the standard reload is refused; the path in force stays mine.ini while the
    // name edit shows MPTOOL.ini.
    fs::remove(Home() / "TMC.ini");
    form->K1K2K3_LoadINI();
    EXPECT_EQ(form->sMPToolIni, (Home() / "mine.ini").string());
    EXPECT_EQ(W<QLineEdit>(*form, "INIFileLabeledEdit")->text(), "MPTOOL.ini");
}

// Saving and loading again gives the operator's setup back: the load applies the flash part
// as the start does, without putting the part's ratios in place of the file's.
TEST_F(PagesWindowTest, LoadKeepsTheFilesRatios) {
    WriteFile(Home() / "mine.ini", WithKeys(ReadFile(Home() / "MPTOOL.ini"), {{"ResPercentage", "60"}}));
    auto form = NewForm();
    // The started form's ratio must differ from 60, or the check after the load would prove
    // nothing.
    ASSERT_NE(AP_INIState.ResRatio, 60);
    Answer(QString::fromStdString((Home() / "mine.ini").string()));
    form->LoadINIClick();
    ASSERT_EQ(form->sMPToolIni, (Home() / "mine.ini").string());
    // The load applies the flash part yet keeps the file's 60.
    EXPECT_EQ(AP_INIState.ResRatio, 60);
    EXPECT_EQ(g_InitDome.load(), 1);
}
