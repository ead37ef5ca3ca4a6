// The settings handlers in the offscreen main window on a copy of the sample program folder.
#include "app/main_form.h"
#include "app/main_globals.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "records/records.h"
#include "settings/notifier.h"
#include "settings/option_rules.h"
#include "settings/pages/prompts.h"
#include "settings/pages/radio_group.h"
#include "support/golden.h"
#include "support/temp_dir.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace pages = settings::pages;
namespace fs = std::filesystem;

namespace {

class HandlerWindowTest : public ::testing::Test {
protected:
    HandlerWindowTest() {
        fs::copy(VORLANE_SAMPLE_DIR, dir.path(), fs::copy_options::recursive);
        ResetMainGlobals();
        AP_RDT_Param = {};
    }
    ~HandlerWindowTest() override {
        form.reset();
        ResetMainGlobals();
        gDieMapChanging = false;
    }
    // The window after its start-up pass (settings ready).
    TMainForm& Start() {
        form = std::make_unique<TMainForm>();
        form->StartUpPass();
        notices.clear();
        return *form;
    }
    template <class T> T* Named(const char* name) { return form->findChild<T*>(name); }
    QString TextOf(const char* name) { return Named<QLineEdit>(name)->text(); }
    bool Has(const std::string& text) {
        const auto all = notices.texts();
        return std::any_of(all.begin(), all.end(), [&](const std::string& t) { return t.find(text) != t.npos; });
    }

    platform::VirtualClock clock;
    platform::ScopedClock scopedClock{clock};
    testsupport::TempDir dir;
    testsupport::ScopedWorkDir work{dir.path()};
    pages::ScopedPromptRecorder prompts;
    settings::ScopedNotifyCollector notices;
    std::unique_ptr<TMainForm> form;
};

TEST_F(HandlerWindowTest, SetShowsTheCapacityTexts) {
    Start();
    Named<QLineEdit>("IDEMALabeledEdit")->setText("120");
    Named<QAbstractButton>("CalcIDEMAtoRatioButton")->click(); // the operator's "Set"
    EXPECT_TRUE(notices.texts().empty()) << notices.texts()[0];
    EXPECT_EQ(TextOf("Capacity1024LabeledEdit"), "120.00");
    EXPECT_EQ(TextOf("SLC_Capacity_Edit"), "120.00");
    EXPECT_EQ(TextOf("Capacity1000LabeledEdit"), "128.85");
    EXPECT_EQ(+AP_INIState.wCapacitySectorLow, 234441648u);
    EXPECT_EQ(TextOf("DefectBlockRatioLabeledEdit"), QString::number(AP_INIState.DefRatio));
}

TEST_F(HandlerWindowTest, NoChannelBoxStopsBeforeTheFlashRefresh) {
    TMainForm& f = Start();
    for (int ch = 0; ch < 4; ++ch) {
        Named<QCheckBox>(("CHMAP" + std::to_string(ch) + "_CB").c_str())->setChecked(false);
    }
    auto* status = Named<QLabel>("StatusBar1Panel0");
    status->setText("before");
    gDieMapChanging = true; // an unsaved die edit survives the handler
    f.Handlers().CHMAP0_CBClick();
    EXPECT_EQ(notices.texts(), std::vector<std::string>{"Please check CH map Check box!"});
    EXPECT_EQ(status->text(), "before");
    EXPECT_EQ(+AP_INIState.bCHMP_CB[0], 0);
    EXPECT_TRUE(gDieMapChanging);
}

// A save whose budget leaves the defect ratio above 1000 keeps the LUN masks as they were.
TEST_F(HandlerWindowTest, DieMapSaveAboveRatioLimitKeepsLunMapSet) {
    const fs::path para = dir.path() / "PARA" / "Para_WBG.ini";
    std::string text = testsupport::ReadFile(para);
    for (std::size_t at; (at = text.find("FIX_SLC_BU=40")) != std::string::npos;) {
        text.replace(at, 13, "FIX_SLC_BU=250");
    }
    testsupport::WriteFile(para, text);
    TMainForm& f = Start();
    std::array<uint32_t, 4> before{};
    std::memcpy(before.data(), AP_INIState.LunMapSet, sizeof before);
    f.LunCB[1][1][0]->setChecked(false); // move the LUN of CH1 CE1 from 0 to 1
    f.LunCB[1][1][1]->setChecked(true);
    f.Handlers().DieRemap_Save_BtnClick();
    EXPECT_GT(+AP_INIState.DefRatio, 1000);
    EXPECT_TRUE(Has("> 1000 ,Please check IDEMA or other setting"));
    std::array<uint32_t, 4> after{};
    std::memcpy(after.data(), AP_INIState.LunMapSet, sizeof after);
    EXPECT_EQ(after, before);
}

TEST_F(HandlerWindowTest, DieMapSaveRebuildsLunMapSet) {
    TMainForm& f = Start();
    f.LunCB[1][1][0]->setChecked(false);
    f.LunCB[1][1][1]->setChecked(true);
    f.DieRemapCB[1][1]->setChecked(true);
    gDieMapChanging = true;
    f.Handlers().DieRemap_Save_BtnClick();
    EXPECT_LE(+AP_INIState.DefRatio, 1000);
    EXPECT_EQ(+AP_INIState.LunMapSet[1], 0x21u);
    EXPECT_FALSE(gDieMapChanging);
}

// The row buttons of a CE: "V" ticks the die box and bLunMap LUN boxes of each populated
// position and records it; the uncheck button of a CE populated nowhere changes nothing.
TEST_F(HandlerWindowTest, CeRowButtons) {
    TMainForm& f = Start();
    const std::vector<unsigned char> ui(&AP_INIState.bBank_Ch_UI[0][0], &AP_INIState.bBank_Ch_UI[0][0] + 32);
    f.Handlers().AllCE0_UCClick(5); // CE 5 is populated on no channel
    EXPECT_EQ(std::vector<unsigned char>(&AP_INIState.bBank_Ch_UI[0][0], &AP_INIState.bBank_Ch_UI[0][0] + 32), ui);
    EXPECT_FALSE(gDieMapChanging);

    f.Handlers().AllCE0_UCClick(1);
    EXPECT_EQ(AP_INIState.bBank_Ch_UI[0][1], kDieRemoved);
    EXPECT_FALSE(f.LunCB[0][1][0]->isChecked());
    EXPECT_TRUE(gDieMapChanging);
    f.Handlers().AllCE0_CClick(1);
    EXPECT_EQ(AP_INIState.bBank_Ch_UI[0][1], AP_INIState.bBank_Ch_Ph[0][1]);
    EXPECT_TRUE(f.DieRemapCB[0][1]->isChecked());
    EXPECT_TRUE(f.LunCB[0][1][0]->isChecked());
    EXPECT_FALSE(f.LunCB[0][1][1]->isChecked()); // bLunMap 1: one LUN
}

// Download follows Preformat in MP mode; switching to SORT and back keeps the preformat item.
TEST_F(HandlerWindowTest, TestItemsAndToolType) {
    TMainForm& f = Start();
    auto* list = Named<QListWidget>("FunCheckListBox");
    ASSERT_NE(list, nullptr);
    auto* toolType = Named<pages::RadioGroup>("ToolType_RG");
    auto* preformat = Named<pages::RadioGroup>("PFormatRadioGroup");
    toolType->SetItemIndex(0);
    f.Handlers().ToolType_RGClick(); // fills the MP list
    auto entry = [&](const char* name) { return list->findItems(name, Qt::MatchExactly).value(0); };
    ASSERT_NE(entry("Preformat"), nullptr);
    entry("Preformat")->setCheckState(Qt::Checked);
    entry("Download")->setCheckState(Qt::Unchecked);
    f.Handlers().FunCheckListBoxClickCheck();
    EXPECT_EQ(entry("Download")->checkState(), Qt::Checked);
    EXPECT_EQ(+AP_INIState.enTestItemIndex[10], 1);

    AP_INIState.enMPTPFormatMode = 1;
    preformat->SetItemIndex(1);
    AP_RDT_Param.RunSortingMode = 3;
    AP_RDT_Param.RDTStop = 1;
    toolType->SetItemIndex(1);
    f.Handlers().ToolType_RGClick();
    EXPECT_EQ(+AP_INIState.bToolMode, 1);
    EXPECT_EQ(preformat->ItemIndex(), 2);
    EXPECT_EQ(list->item(list->count() - 1)->text(), "Check RDT FW");
    EXPECT_FALSE(preformat->isEnabled());
    EXPECT_EQ(Named<QLabel>("ToolBarPanelCaption")->text(), "     SORT-SortingBoard-SATA Link");
    toolType->SetItemIndex(0);
    f.Handlers().ToolType_RGClick();
    EXPECT_EQ(preformat->ItemIndex(), 1);
    EXPECT_EQ(+AP_INIState.enLaterToEarly, 1);

    // Select/Unselect All runs the list's check handler.
    Named<QCheckBox>("SelectAllCheckBox")->setChecked(true);
    f.Handlers().SelectAllCheckBoxClick();
    Named<QCheckBox>("SelectAllCheckBox")->setChecked(false);
    f.Handlers().SelectAllCheckBoxClick();
    EXPECT_EQ(AP_INIState.enTestItemIndex[9] + AP_INIState.enTestItemIndex[10], 0);

    auto* slc = Named<QLineEdit>("SLCLoop_LabE");
    auto* tlc = Named<QLineEdit>("TLCLoop_LabE");
    slc->setText("");
    tlc->setText("4");
    f.Handlers().SLCLoop_LabEExit();
    EXPECT_EQ(slc->text(), "1");
    EXPECT_EQ(TextOf("Download_OBJ_NANDTestLoopTEdit"), "5");
    slc->setText("0");
    tlc->setText("0");
    f.Handlers().SLCLoop_LabEExit();
    EXPECT_EQ(tlc->text(), "1");
}

// Every store-only option row, clicked by the operator: nothing while the settings are not
// ready (unless the row acts always), its setting once they are.
TEST_F(HandlerWindowTest, PlainOptionRowsFollowTheReadyFlag) {
    Start();
    auto* pagesControl = Named<QTabWidget>("SettingPageControl");
    for (int i = 0; i < pagesControl->count(); ++i) {
        pagesControl->widget(i)->setEnabled(true); // the SORT page is disabled in MP mode
    }
    for (const OptionRow& row : PlainOptionRows()) {
        if (row.kind != OptionRow::Kind::CheckBox) {
            continue;
        }
        SCOPED_TRACE(row.control);
        auto* box = Named<QAbstractButton>(row.control);
        ASSERT_NE(box, nullptr);
        box->setChecked(false);
        row.store(0);
        g_InitDome = 0;
        box->click();
        EXPECT_EQ(row.load(), row.always ? 1 : 0);
        box->setChecked(false);
        g_InitDome = 1;
        box->click();
        EXPECT_EQ(row.load(), 1);
    }
}

// The option boxes with more than a store do nothing either while the settings load.
TEST_F(HandlerWindowTest, GatedOptionHandlersWaitForTheReadyFlag) {
    Start();
    auto* pagesControl = Named<QTabWidget>("SettingPageControl");
    for (int i = 0; i < pagesControl->count(); ++i) {
        pagesControl->widget(i)->setEnabled(true);
    }
    const struct {
        const char* control;
        uint8_t* field;
    } rows[] = {
        {"PureSLC_CB", &AP_INIState.bEnPureSLC},        {"PureTLC_CB", &AP_INIState.bEnPureTLC},
        {"TurboMode_CB", &AP_INIState.bEnTurboMode},    {"En_VD_CB", &AP_INIState.bEnVirtualDieRaid},
        {"EnableTCG_ChB", &AP_INIState.bEnOPAL},        {"Enable_DS_ChB", &AP_INIState.enDeviceSleep},
        {"EnCustomSMART", &AP_INIState.EnCustom_SMART}, {"SATA_Para_CB", &AP_INIState.bSATAPara_Customer},
        {"SW_THR_Auto_CB", &AP_INIState.EnSwThrAuto},
    };
    g_InitDome = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.control);
        auto* box = Named<QAbstractButton>(row.control);
        ASSERT_NE(box, nullptr);
        box->setChecked(false);
        *row.field = 0;
        box->click();
        EXPECT_EQ(*row.field, 0);
    }
}

TEST_F(HandlerWindowTest, OptionRules) {
    Start();
    auto* slc = Named<QCheckBox>("PureSLC_CB");
    auto* tlc = Named<QCheckBox>("PureTLC_CB");
    auto* turbo = Named<QCheckBox>("TurboMode_CB");

    // Pure SLC on a maker without SLC mode unticks itself and changes nothing else.
    AP_FlashSet.ucFlashMaker = 4;
    AP_INIState.bEnPureSLC = 0;
    const uint32_t sectors = AP_INIState.wCapacitySectorLow;
    slc->click();
    EXPECT_FALSE(slc->isChecked());
    EXPECT_EQ(+AP_INIState.bEnPureSLC, 0);
    EXPECT_EQ(+AP_INIState.wCapacitySectorLow, sectors);

    // Pure TLC unticks the other two and re-derives the capacity.
    AP_FlashSet.ucFlashMaker = 1;
    slc->setChecked(true);
    turbo->setChecked(true);
    AP_INIState.bEnPureSLC = AP_INIState.bEnTurboMode = 1;
    Named<QLineEdit>("IDEMALabeledEdit")->setText("1");
    tlc->click();
    EXPECT_FALSE(slc->isChecked());
    EXPECT_FALSE(turbo->isChecked());
    EXPECT_EQ(+AP_INIState.bEnPureTLC, 1);
    EXPECT_EQ(+AP_INIState.bEnPureSLC + AP_INIState.bEnTurboMode, 0);
    EXPECT_NE(TextOf("IDEMALabeledEdit"), "1"); // "Restore" put the die capacity back

    // TCG and Device Sleep exclude each other.
    auto* tcg = Named<QCheckBox>("EnableTCG_ChB");
    auto* ds = Named<QCheckBox>("Enable_DS_ChB");
    ds->setChecked(true);
    AP_INIState.enDeviceSleep = 1;
    tcg->click();
    EXPECT_EQ(+AP_INIState.bEnOPAL, 1);
    EXPECT_EQ(+AP_INIState.enDeviceSleep, 0);
    EXPECT_FALSE(ds->isChecked());
    EXPECT_FALSE(ds->isEnabled());
    tcg->click();
    EXPECT_TRUE(ds->isEnabled());
    ds->click();
    EXPECT_EQ(+AP_INIState.enDeviceSleep, 1);
    EXPECT_FALSE(tcg->isEnabled());

    // Pseudo MLC on a part that is not BIC3: the box goes back, no setting changes.
    auto* mlc = Named<QCheckBox>("PureMLC_CB");
    AP_INIState.bEnPureMLC = 0;
    mlc->click();
    EXPECT_FALSE(mlc->isChecked());
    EXPECT_EQ(+AP_INIState.bEnPureMLC, 0);

    // Custom SMART sets its attributes and ticks the 05/C4/C7 boxes, so the next transfer
    // keeps them.
    Named<QCheckBox>("EnCustomSMART")->click();
    EXPECT_EQ(+AP_INIState.EnSmartC5Enable, 1);
    EXPECT_TRUE(Named<QCheckBox>("EnSMART05Chkbox")->isChecked());
    EXPECT_TRUE(Named<QCheckBox>("EnSMARTC7Chkbox")->isChecked());
    form->UpdateUI2Struct();
    EXPECT_EQ(+AP_INIState.EnSmartC4Enable, 1);

    // Disable C2 acts always and disables the thermal controls.
    g_InitDome = 0;
    Named<QCheckBox>("DisableC2_CheckBox")->click();
    EXPECT_EQ(+AP_INIState.bDisableSmartC2, 1);
    EXPECT_FALSE(Named<QWidget>("MaxThermal_LabEdit")->isEnabled());
}

TEST_F(HandlerWindowTest, ProfileFilesAndTheirLength) {
    Start();
    pages::ScopedPromptRecorder picked(pages::PromptAnswer{false, QString("/line/dpd_set.raw")});
    Named<QAbstractButton>("LoadMPDpdButton")->click();
    EXPECT_STREQ(AP_Param.sMPDpd, "/line/dpd_set.raw");
    EXPECT_EQ(TextOf("MPDpdEdit"), "dpd_set.raw");
    ASSERT_EQ(picked.Requests().size(), 1u);
    EXPECT_EQ(picked.Requests()[0].filter, "RAW file(*.raw)|*.raw");
    EXPECT_EQ(picked.Requests()[0].defaultText.toStdString(), dir.path().string());
}

// The sensor buttons: the type by the chosen sensor, the limits from their edits; a text that
// is not a number leaves every thermal setting as it was.
TEST_F(HandlerWindowTest, ThermalSensorChoice) {
    Start();
    auto* pagesControl = Named<QTabWidget>("SettingPageControl");
    for (int i = 0; i < pagesControl->count(); ++i) {
        pagesControl->widget(i)->setEnabled(true);
    }
    Named<QComboBox>("External_type_CB")->setCurrentIndex(2); // TMP102
    Named<QLineEdit>("MaxThermal_LabEdit")->setText("85");
    Named<QLineEdit>("CurThermal_LabEdit")->setText("40");
    Named<QLineEdit>("MinThermal_LabEdit")->setText("5");
    Named<QAbstractButton>("External_thermal_RB")->click();
    EXPECT_EQ(AP_FwSet.ThermalSensorType, 4);
    EXPECT_EQ(AP_FwSet.ExThermalSensorType, 2);
    EXPECT_EQ(AP_INIState.bMaxThermal, 85);
    EXPECT_EQ(AP_INIState.bMinThermal, 5);

    Named<QLineEdit>("CurThermal_LabEdit")->setText("4O");
    Named<QAbstractButton>("Internal_thermal_RB")->click();
    EXPECT_EQ(notices.texts(), std::vector<std::string>{"'4O' is not a valid integer value"});
    EXPECT_EQ(AP_FwSet.ThermalSensorType, 4);
    EXPECT_EQ(AP_INIState.bCurThermal, 40);
}

// The transfer writes the Disable C2 box from the record and runs its handler, so the thermal
// controls follow even while the settings load.
TEST_F(HandlerWindowTest, TransferRunsTheDisableC2Handler) {
    TMainForm& f = Start();
    g_InitDome = 0;
    AP_INIState.bDisableSmartC2 = 1;
    f.UpdateStruct2UI();
    EXPECT_FALSE(Named<QWidget>("MaxThermal_LabEdit")->isEnabled());
    EXPECT_FALSE(Named<QWidget>("External_type_CB")->isEnabled());
    AP_INIState.bDisableSmartC2 = 0;
    f.UpdateStruct2UI();
    EXPECT_TRUE(Named<QWidget>("MaxThermal_LabEdit")->isEnabled());
}

// A die-map change and "Set" re-derive the maps and the budget, and Save INI writes them.
TEST_F(HandlerWindowTest, SaveWritesTheRederivedKeys) {
    {
        form = std::make_unique<TMainForm>();
        TMainForm& f = *form;
        f.ShowDieMapUI(); // the boxes from the records, as the start-up pass shows them
        f.ShowLunMapUI();
        g_InitDome = 1;
        f.LunCB[1][1][0]->setChecked(false);
        f.LunCB[1][1][1]->setChecked(true);
        f.Handlers().DieRemap_Save_BtnClick();
        Named<QLineEdit>("IDEMALabeledEdit")->setText("120");
        f.CalcIDEMAtoRatioButtonClick();
        ASSERT_TRUE(f.UpdateUI2Struct());
        f.SaveMPTINI();
        form.reset();
    }
    const std::string saved = testsupport::ReadFile(dir.path() / "MPTOOL.ini");
    for (const char* line : {"IDEMACapacity=1200", "CapacitySectorLow=234441648", "LunSetC1=33"}) {
        EXPECT_NE(saved.find(line), std::string::npos) << line;
    }
    testsupport::ExpectGoldenText(fs::path(VORLANE_HANDLERS_GOLDEN_DIR) / "rederived_MPTOOL.ini", saved);
}

} // namespace
