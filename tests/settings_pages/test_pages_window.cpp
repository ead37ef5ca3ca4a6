// The settings pages on the main window over a copy of the sample program folder: the
// transfers on the real controls, saving, loading, the lock and a picture of every page.
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPixmap>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <iostream>
#include <sstream>

#include "app/window/window_fixture.h"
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
#include "zavuv/ini_engine.h"

using testsupport::ReadFile;
using testsupport::WriteFile;
namespace fs = std::filesystem;
namespace pages = settings::pages;

namespace {

class PagesWindowTest : public WindowTest {
protected:
    template <class T> T* W(TMainForm& f, const char* name) {
        T* w = f.findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void SetText(TMainForm& f, const char* name, const char* text) { W<QLineEdit>(f, name)->setText(text); }
    void Tick(TMainForm& f, const char* name, bool on = true) { W<QAbstractButton>(f, name)->setChecked(on); }
    // Answers every prompt with text (nothing: cancel) and records it.
    void Answer(std::optional<QString> text) {
        pages::SetPromptAnswerer([this, text](const pages::PromptRequest& r) {
            asked_.push_back(r);
            pages::PromptAnswer a;
            a.text = text;
            return a;
        });
    }
    ~PagesWindowTest() override { pages::SetPromptAnswerer({}); }

    std::vector<pages::PromptRequest> asked_;
};

} // namespace

TEST_F(PagesWindowTest, EveryBoundControlIsOnTheWindow) {
    auto form = NewForm();
    pages::QtPageControls controls(form.get(), {});
    settings::RecordsToPages(controls, {});
    ASSERT_TRUE(settings::PagesToRecords(controls).ok);
    EXPECT_TRUE(controls.MissingNames().isEmpty()) << controls.MissingNames().join(", ").toStdString();
    EXPECT_EQ(W<QLineEdit>(*form, "ModelNumLabeledEdit")->maxLength(), 40);
    EXPECT_EQ(W<QLineEdit>(*form, "UIDLabeledEdit")->maxLength(), 9);
    EXPECT_EQ(W<QLineEdit>(*form, "SerialNum_StringEdit")->maxLength(), 21);
}

TEST_F(PagesWindowTest, SerialNumberHandlers) {
    auto form = NewForm();
    TMainForm& f = *form;
    g_InitDome = 1;
    SetText(f, "SerialNumLabeledEdit", "12345");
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

    W<QAbstractButton>(f, "En_EndSN_CB")->click();
    EXPECT_EQ(AP_INIState.bEndSN, W<QAbstractButton>(f, "En_EndSN_CB")->isChecked() ? 1 : 0);
    EXPECT_EQ(W<QWidget>(f, "End_SerialNumLabeledEdit")->isEnabled(), AP_INIState.bEndSN != 0);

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
    W<QAbstractButton>(f, "ClearSNWWNSpeedButton")->click();
    EXPECT_EQ(AP_INIState.sDeviceWWN[3][0], 0);
}

TEST_F(PagesWindowTest, SavingUnchangedPagesGivesTheModelsText) {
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
        SetText(f, "LabE_tprogThreshold", "1A0");                // Hex
        SetText(f, "LabeledEditECCThreshold", "300");            // Number, 8-bit
        SetText(f, "ModelNumLabeledEdit", "VORLANE TEST MODEL"); // Text
        Tick(f, "CheckVID_CB");                                  // Flag
        W<QComboBox>(f, "External_type_CB")->setCurrentIndex(2); // Index
        for (int ce = 0; ce < 8; ++ce)
            Tick(f, QString::asprintf("CEMAP%d_CB", ce).toUtf8().constData(), ce == 1 || ce == 2 || ce == 5);
        Tick(f, "RadioButton3");
        Tick(f, "RadioButton4");
        Tick(f, "RadioButton8");
        Tick(f, "Enable_LED_CBox");
        W<pages::RadioGroup>(f, "PFormatRadioGroup")->SetItemIndex(4);
        ASSERT_TRUE(f.UpdateUI2Struct());
        AP_FlashSet.ucBank = 3; // the CE count the flash derivation left in force
        f.SaveMPTINI();
        EXPECT_EQ(AP_RDT_Param.LED_Feature, 0xA7);
    }
    const std::string saved = ReadFile(Home() / "MPTOOL.ini");
    const fs::path golden = fs::path(VORLANE_PAGES_GOLDEN_DIR) / "changed_MPTOOL.ini";
    if (std::getenv("VORLANE_UPDATE_GOLDEN") != nullptr)
        WriteFile(golden, saved);
    EXPECT_EQ(saved, ReadFile(golden));
}

TEST_F(PagesWindowTest, SaveDialogChoosesTheFileAndCancelChangesNothing) {
    auto form = NewForm();
    const std::string before = ReadFile(Home() / "MPTOOL.ini");
    const std::string path = form->sMPToolIni;
    Answer(std::nullopt);
    form->SaveINIClick();
    EXPECT_EQ(form->sMPToolIni, path);
    EXPECT_EQ(ReadFile(Home() / "MPTOOL.ini"), before);
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_EQ(asked_[0].kind, pages::PromptRequest::Kind::SaveFile);
    EXPECT_EQ(asked_[0].filter, "INI file(*.ini)|*.ini");
    EXPECT_EQ(asked_[0].defaultText.toStdString(), Home().string());

    fs::create_directory(Home() / "sub");
    Answer(QString("sub\\x"));
    form->SaveINIClick();
    EXPECT_EQ(form->sMPToolIni, "sub\\x.ini");
    EXPECT_TRUE(fs::exists(Home() / "sub" / "x.ini"));

    // A page that does not convert stops the save before the dialog.
    asked_.clear();
    W<QLineEdit>(*form, "LabeledEditECCThreshold")->setText("");
    form->SaveINIClick();
    EXPECT_TRUE(asked_.empty());
    EXPECT_NE(std::find(notices_.texts().begin(), notices_.texts().end(), "'' is not a valid integer value"),
              notices_.texts().end());
}

TEST_F(PagesWindowTest, LoadRefusesTheFlashListAndLocksAProductionSetup) {
    auto form = NewForm();
    EXPECT_EQ(g_bSettingsUnlocked.load(), 1);
    Answer(QString::fromStdString((Home() / "flash.INI").string()));
    form->LoadINIClick();
    EXPECT_EQ(form->sMPToolIni, (Home() / "MPTOOL.ini").string());

    std::string text = ReadFile(Home() / "MPTOOL.ini");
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
    EXPECT_EQ(settings::FieldText(AP_INIState.ExtParaFile), "sub\\x.ini");
    EXPECT_EQ(asked_.at(0).defaultText.toStdString(), (Home() / "PARA").string());
}

TEST_F(PagesWindowTest, LockNeedsThePasswordAndKeepsResultsReadable) {
    auto form = NewForm();
    auto* button = W<QAbstractButton>(*form, "LockSpeedButton");
    auto* tabs = W<QTabWidget>(*form, "SettingPageControl");
    button->click(); // unlocked -> locked
    EXPECT_EQ(g_bSettingsUnlocked.load(), 0);
    const auto expectLocked = [&] {
        EXPECT_TRUE(button->isChecked());
        for (QAction* a : form->menuBar()->actions())
            EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
        for (int i = 1; i < tabs->count(); ++i)
            EXPECT_EQ(tabs->widget(i)->isEnabled(), i == 6) << i;
        EXPECT_TRUE(tabs->widget(0)->isEnabled());
        EXPECT_TRUE(tabs->isTabEnabled(3)) << "the tab itself stays selectable";
    };
    expectLocked();

    Answer(QString("wrong"));
    button->click();
    expectLocked();
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_TRUE(asked_[0].masked);
    EXPECT_EQ(asked_[0].caption, "Please Input the Password");

    form->bRunInProgress = 1;
    Answer(QString("kelpy"));
    button->click();
    expectLocked();
    form->bRunInProgress = 0;

    button->click();
    EXPECT_EQ(g_bSettingsUnlocked.load(), 1);
    EXPECT_FALSE(button->isChecked());
    for (int i = 0; i < tabs->count(); ++i)
        EXPECT_TRUE(tabs->widget(i)->isEnabled()) << i;
}

TEST_F(PagesWindowTest, StationHashReplacesTheDefault) {
    EXPECT_TRUE(pages::SettingsPasswordInForce().isDefault);
    EXPECT_TRUE(pages::CheckSettingsPassword("kelpy"));
    EXPECT_FALSE(pages::CheckSettingsPassword("Kelpy"));
    WriteFile(Home() / "Station.ini", "[Station]\nSettingsPasswordHash=" +
                                          pages::MakeSettingsPasswordHash("line 7", "0123456789abcdef", 1000) + "\n");
    EXPECT_FALSE(pages::SettingsPasswordInForce().isDefault);
    EXPECT_TRUE(pages::CheckSettingsPassword("line 7"));
    EXPECT_FALSE(pages::CheckSettingsPassword("kelpy"));
    WriteFile(Home() / "Station.ini", "[Station]\nSettingsPasswordHash=pbkdf2-sha256$0$00$00\n");
    EXPECT_FALSE(pages::CheckSettingsPassword("kelpy")) << "a malformed hash unlocks nothing";
}

TEST_F(PagesWindowTest, ProgrammaticWritesRunTheirHandlers) {
    // Each row: the refresh writes the control and its handler takes the value into the field.
    auto form = NewForm();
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
        EXPECT_FALSE(settings::ProgrammaticHandlerOf(row.control).empty()) << row.control;
        row.setRecord();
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
    form->Timer129()->stop();
    auto* tabs = W<QTabWidget>(*form, "SettingPageControl");
    fs::create_directories(VORLANE_SCREENSHOT_DIR);
    for (int n = 0; n < tabs->count(); ++n) {
        tabs->setTabVisible(n, true); // the pages the settings hide too
        tabs->setCurrentIndex(n);
        QCoreApplication::processEvents();
        const QImage image = tabs->grab().toImage();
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
