// What the operator reads on the window: the captions, items and hints the controls must
// show, no object name shown as text, the groups holding their controls, the choice lists
// filled, and the controls that only the window offers working from it.
#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSet>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QXmlStreamReader>

#include "app/window/window_fixture.h"
#include "records/fixed_text.h"
#include "settings/pages/labeled_edit.h"
#include "settings/pages/page_control_spec.h"
#include "settings/pages/radio_group.h"

namespace fs = std::filesystem;
namespace pages = settings::pages;

namespace {

// The caption (button text, group title, label of a labelled edit), the items or the hint of
// a control, as the window shows them.
QString CaptionOf(const QObject* o) {
    // The first cast that matches decides, and a LabeledEdit gives the text of its own label. Any
    // other type yields an empty string, which the object-name test never reports because it
    // collects only non-empty names.
    if (const auto* e = qobject_cast<const pages::LabeledEdit*>(o))
        return e->EditLabel()->text();
    if (const auto* b = qobject_cast<const QAbstractButton*>(o))
        return b->text();
    if (const auto* g = qobject_cast<const QGroupBox*>(o))
        return g->title();
    if (const auto* l = qobject_cast<const QLabel*>(o))
        return l->text();
    return {};
}

// Only radio groups and combo boxes give items. For anything else the list stays empty, which the
// caption table reads as "items not checked".
QStringList ItemsOf(const QObject* o) {
    QStringList items;
    if (const auto* g = qobject_cast<const pages::RadioGroup*>(o))
        for (int i = 0; i < g->Count(); ++i)
            items << g->Item(i)->text();
    if (const auto* c = qobject_cast<const QComboBox*>(o))
        for (int i = 0; i < c->count(); ++i)
            items << c->itemText(i);
    return items;
}

// Shown once its page is chosen: neither it nor a parent is hidden, tab pages apart.
bool Shown(const QWidget* w, const QWidget* top) {
    // Walks up to top: any hidden widget on the way makes it unshown, except a hidden child of a
    // QStackedWidget, which is how a QTabWidget hides its pages that are not current. So a button
    // on a tab that is not current still counts as shown, while a label the code hid itself does
    // not. Reaching top or a null parent means shown.
    for (; w != nullptr && w != top; w = w->parentWidget())
        if (w->isHidden() && qobject_cast<const QStackedWidget*>(w->parentWidget()) == nullptr)
            return false;
    return true;
}

// Gathers the widget names from every .ui form in the forms folder, for the check that each name
// exists exactly once on the window.
QStringList FormControlNames() {
    QStringList names;
    for (const auto& entry : fs::directory_iterator(VORLANE_PAGES_FORMS_DIR)) {
        // Only .ui files are read; anything else in the folder is skipped.
        if (entry.path().extension() != ".ui")
            continue;
        QFile file(QString::fromStdString(entry.path().string()));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << entry.path();
        QXmlStreamReader xml(&file);
        // Reset for each file, so the first widget element of every form, the form itself, is left
        // out and only the names of the controls inside it are kept.
        bool form = true; // the first widget is the form itself, which becomes the page
        while (!xml.atEnd()) {
            xml.readNext();
            // The forms leave typing limits to the bindings: a text the program writes shows whole.
            if (xml.isStartElement() && xml.name() == QLatin1String("property")) {
                EXPECT_NE(xml.attributes().value("name"), QLatin1String("maxLength")) << entry.path();
            }
            if (xml.isStartElement() && xml.name() == QLatin1String("widget")) {
                if (!form)
                    names << xml.attributes().value("name").toString();
                form = false;
            }
        }
        // A malformed form fails here too; the names read before the error are still returned.
        EXPECT_FALSE(xml.hasError()) << entry.path();
    }
    return names;
}

class PageCaptionsTest : public WindowTest {};

} // namespace

// Captions, items and hints the window's controls carry.
TEST_F(PageCaptionsTest, CaptionsItemsAndHintsAsGiven) {
    // A null caption or hint, or an empty item list, means that part is not checked, so one row
    // can test any mix of the three.
    struct Row {
        const char* name;
        const char* caption; // nullptr: not checked
        QStringList items;
        const char* hint;
    };
    // Captions are compared exactly, leading and trailing spaces included, so " Pure SLC" and
    // "Pure SLC" differ.
    const Row rows[] = {
        {"PureSLC_CB", " Pure SLC", {}, nullptr},
        {"PureTLC_CB", " Pure TLC", {}, nullptr},
        {"TurboMode_CB", " Full Turbo Mode", {}, nullptr},
        {"PureMLC_CB", "  Pseudo MLC", {}, nullptr},
        {"DisableC2_CheckBox", " Disable C2", {}, nullptr},
        {"DisableHIPM_CB", " Disable HIPM", {}, nullptr},
        {"DisableDIPM_CB", " Disable DIPM", {}, nullptr},
        {"EnablePLD_ChB", " Enable PLD", {}, nullptr},
        {"EnablePLP_ChB", " Enable PLP", {}, nullptr},
        {"EnableWP_ChB", " Enable Write Protect", {}, nullptr},
        {"EnableQE_ChB", " Enable Quick Erase", {}, nullptr},
        {"EnableAES_ChB", " Enable AES", {}, nullptr},
        {"EnableTCG_ChB", " Enable TCG", {}, nullptr},
        {"Enable_DS_ChB", " Enable Device Sleep", {}, nullptr},
        {"En_VD_CB", " Enable RAID", {}, nullptr},
        {"FullCapacity_CB", "  Full Capacity", {}, nullptr},
        {"KeepEraseCount_CB", " Keep Erase Count", {}, nullptr},
        {"KeepSMARTInfo_CB", " Keep SMART Info", {}, nullptr},
        {"EnCustomSMART", " EN 01/05/B1/C4/C5/C7", {}, nullptr},
        {"EnSMART05Chkbox", " Enable SMART 0x05", {}, nullptr},
        {"EnSMARTC4Chkbox", " Enable SMART 0xC4", {}, nullptr},
        {"EnSMARTC7Chkbox", " Enable SMART 0xC7", {}, nullptr},
        {"EnSMARTA9Chkbox", " Enable SMART 0xA9", {}, nullptr},
        {"SMART05C4C7Chkbox", " Enable 05/C4/C7 RAW", {}, nullptr},
        {"SATA_Para_CB", " Customized", {}, nullptr},
        {"SW_THR_Auto_CB", " Auto", {}, nullptr},
        {"Intel_B0KB_CB", "  Intel L06B to B0KB", {}, nullptr},
        {"Intel_M26_CB", "  Intel M26 to N28A", {}, nullptr},
        {"EnableSDML_CB", "  Enable Change ID", {}, nullptr},
        {"DieRemap_CB", "  Die Remap", {}, nullptr},
        {"DieRemap_Save_Btn", "Save", {}, nullptr},
        {"AllCE0_C", "V", {}, nullptr},
        {"AllCE7_C", "V", {}, nullptr},
        {"Unbalance_CB", "  Unbalance ", {}, nullptr},
        {"DramOnBoard_CB", "  Dram on board", {}, nullptr},
        {"Mount_Time_CB", "Mount time", {}, nullptr},
        {"SN_BarCode_CB", "SN Bar Code", {}, nullptr},
        {"WWN_BarCode_CB", "WWN Bar Code", {}, nullptr},
        {"SNPatternRadioButton", "Pattern", {}, nullptr},
        {"SNBarcodeRadioButton", "Barcode", {}, nullptr},
        {"SNBarcodeAndPatternRadioButton", "Barcode + Pattern", {}, nullptr},
        {"En_EndSN_CB", "En", {}, nullptr},
        {"SelectAllCheckBox", "Select/Unselect All", {}, nullptr},
        {"LoadMPProfileButton", "Load", {}, nullptr},
        {"LoadMPDpdButton", "Load", {}, nullptr},
        {"LoadPara_Btn", "Load", {}, nullptr},
        {"AutoParaCheckBox", "Auto", {}, nullptr},
        {"ClearSNWWNSpeedButton", "Clr SN/WWN", {}, nullptr},
        {"Capacity1000LabeledEdit", "(1K=1000)", {}, nullptr},
        {"Capacity1024LabeledEdit", "(1K=1024)", {}, nullptr},
        {"DefectBlockRatioLabeledEdit", "Defect Ratio", {}, nullptr},
        {"IDEMALabeledEdit", "Capacity(GB)", {}, nullptr},
        {"CalcIDEMAtoRatioButton", "Set", {}, nullptr},
        {"RestoreDefaultRatioButton", "Restore", {}, nullptr},
        {"RmpPartialTHR_LabE", "RmpPartialTHR", {}, nullptr},
        {"OBJ_CheckPPGGBox", "Check Pair Page", {}, nullptr},
        {"AdjustBBThreshold_CB", " Adjust Bad Block Threshod ", {}, nullptr},
        {"SuperDie_CB", "Enable Link Mode Stop FW", {}, nullptr},
        {"FullincludeEasy_CB", "Full Retry Include Easy Retey Table", {}, nullptr},
        {"Enable_LED_CBox", "Enable LED Setting", {}, nullptr},
        {"Enable_Pattern_CBox", "Enable Test Pattern", {}, nullptr},
        {"RadioButton1", "Light", {}, nullptr},
        {"RadioButton5", "Dark", {}, nullptr},
        {"RadioButton9", "Blinking", {}, nullptr},
        {"LabeledEdit1", "Light On (sec)", {}, nullptr},
        {"LabeledEdit6", "Light Off (sec)", {}, nullptr},
        {"CheckBox3", "Pattern 1", {}, nullptr},
        {"CheckBox7", "Pattern 5", {}, nullptr},
        {"RadioButton10", "Random Pattern", {}, nullptr},
        {"RadioButton11", "Sequential Pattern (Word)", {}, nullptr},
        {"SLCLoop_LabE", "SLC Test Loop :", {}, nullptr},
        {"TLCLoop_LabE", "Non-SLC Test Loop :", {}, nullptr},
        {"RDT_RB", "RDT", {}, nullptr},
        {"Tool_RB", "TOOL", {}, nullptr},
        {"Default_thermal_RB", "Default thermal value (ex:0~99)", {}, nullptr},
        {"GPIO16_LabE", "GPIO 16", {}, nullptr},
        {"GPIO15_LabE", "GPIO 15", {}, nullptr},
        {"GPIO7_LabE", "GPIO 7", {}, nullptr},
        {"GPIO6_LabE", "GPIO 6", {}, nullptr},
        {"Button1", "test", {}, nullptr},
        {"ExecuteButton", "START", {}, nullptr},
        {"RefreshButton", "Refresh", {}, "Rescan all devices"},
        {"SaveSeq_Btn", "Save Seq.", {}, nullptr},
        {"ResetSeq_Btn", "Reset Seq.", {}, nullptr},
        {"K1_Btn", "K 1", {}, nullptr},
        {"K3_Btn", "K 3", {}, nullptr},
        {"Test1SpeedButton", "T 1", {}, nullptr},
        {"Test4SpeedButton", "T 4", {}, nullptr},
        {"RDTDramTestBn", "Assign Pattern", {}, nullptr},
        {"RDTPatternBn", "Die Remap", {}, nullptr},
        {"EraseCB_Btn", "Erase CB", {}, nullptr},
        {"EraseAllData_Btn", "EraseAllData", {}, nullptr},
        {"YieldLabeledEdit", "Pass/Total", {}, nullptr},
        {"StyleBitBtn", "?", {}, nullptr},
        {"StyleCFTBtn", "CFT", {}, nullptr},
        {"StyletPgTimeBtn", "tPro", {}, nullptr},
        {"Order_LabEdit", "Seq.", {}, nullptr},
        {"Get_EasySR_Btn", "Scan Sort Result  ", {}, nullptr},
        {"Main_SR_Btn_01", "Detail info", {}, nullptr},
        {"Del_Partition_CB", "  Del Partition", {}, nullptr},
        {"DeviceConut_LabE", "Expected drives", {}, nullptr},
        {"sortAdvanceGroup", "Sorting Result Setting", {}, nullptr},
        {"Advance_TH_CB", "Adjust Threshold at Easy Result", {}, nullptr},
        {"Advance_PG_TH", "Program Fail Over ", {}, nullptr},
        {"Advance_ES_TH", "Erase Fail Over ", {}, nullptr},
        {"Advance_ECC_TH", "ECC Fail Over ", {}, nullptr},
        {"Advance_BBP_TH", "Bad Block  Per Plane ", {}, nullptr},
        {"Advance_BBD_TH", "Bad Block Per Die ", {}, nullptr},
        {"Advance_BBDr_TH", "Bad Block Per Drive ", {}, nullptr},
        {"Advance_Threm_TH", "Thermal Threshold ", {}, nullptr},
        {"DetailResultFilter_GB", "Detail Result Filter ", {}, nullptr},
        {"Lun_CH2_GB", "CH 2", {}, nullptr},
        {"Lun_CB_C2B5L3", "L3", {}, nullptr},
        {"LockSpeedButton", nullptr, {}, "Lock/Unlock tool settings"},
        {"StopSpeedButton", nullptr, {}, "Stop"},
        {"PortMappingButton", nullptr, {}, "Enable/Disable Port mapping settings"},
        {"PowerMappingButton", nullptr, {}, "Enable/Disable to Seq by power on"},
        {"PinSpeedButton", nullptr, {}, "Enable/Disable to move device panel"},
        {"AlignmentSpeedButton", nullptr, {}, "Enable/Disable Auto Alignment"},
        {"ResetLayoutSpeedButton", nullptr, {}, "Reset device panel's location"},
        {"ToolType_RG", nullptr, {"DOZ", "SORT"}, nullptr},
        {"Intel_NandType_RG", "Intel N28A Nand Type", {"Micron", "Intel"}, nullptr},
        {"PFormatRadioGroup",
         "Preformat Mode",
         {"Factory Defect BB", "Inherit FW BB", "Erase Search", "Inherit RDT BB", "Inherit Sorting BB", "Auto Inherit"},
         nullptr},
        {"External_type_CB", nullptr, {"LM75B", "G781", "TMP102", "S5851", "GT34TS02", "GT34TS04", "LM73"}, nullptr},
        {"SNInputComboBox",
         nullptr,
         {"Don't Auto Increase", "Auto Increase in Decimal", "Auto Increase in Hexadecimal", "Inherit SN"},
         nullptr},
        {"UIDInputComboBox",
         nullptr,
         {"Don't Auto Increase", "Auto Increase in Decimal", "Auto Increase in Hexadecimal"},
         nullptr},
        {"FlashChannelComboBox", nullptr, {"1", "2", "3", "4"}, nullptr},
        {"FlashBankComboBox", nullptr, {"1", "2", "3", "4", "5", "6", "7", "8"}, nullptr},
        {"DrvCurrentComboBox", nullptr, {"Max ", "High", "Mid", "Low"}, nullptr},
        {"PlaneComboBox", nullptr, {"1", "2", "3", "4"}, nullptr},
    };
    auto form = NewForm();
    for (const Row& row : rows) {
        // findChild on QObject also finds non-widgets. The ASSERT stops the test at the first
        // missing name, so rows after it stay unchecked until that name exists.
        const QObject* o = form->findChild<QObject*>(QString::fromUtf8(row.name));
        ASSERT_NE(o, nullptr) << row.name;
        if (row.caption != nullptr) {
            EXPECT_EQ(CaptionOf(o).toStdString(), row.caption) << row.name;
        }
        if (!row.items.isEmpty()) {
            EXPECT_EQ(ItemsOf(o), row.items) << row.name;
        }
        if (row.hint != nullptr) {
            // Hint rows name only widgets, which the QWidget cast relies on.
            EXPECT_EQ(qobject_cast<const QWidget*>(o)->toolTip().toStdString(), row.hint) << row.name;
        }
    }
    const auto* tabs = form->findChild<QTabWidget*>("SettingPageControl");
    // Each settings tab's text must equal the caption the page spec gives for that index, for
    // every page the spec counts.
    for (int page = 0; page < pages::kSettingsPageCount; ++page)
        EXPECT_EQ(tabs->tabText(page).toStdString(), pages::SettingsPageCaption(page)) << page;
}

// An object name is never what the operator reads; the sub-pages' captions are the only
// texts that are both (the item list finds its sub-page by them).
TEST_F(PageCaptionsTest, NoVisibleTextIsAnObjectName) {
    // The window is shown at a fixed size before the scan, and only widgets that Shown accepts are
    // checked.
    auto form = NewForm();
    form->resize(1366, 768);
    form->show();
    // Only non-empty names are collected, so an empty caption or item can never match.
    QSet<QString> names;
    for (const QWidget* w : form->findChildren<QWidget*>())
        if (!w->objectName().isEmpty())
            names.insert(w->objectName());
    QStringList shown;
    const auto check = [&](const QWidget* w, const QString& text) {
        // The OP_ prefix exempts the sub-page captions that are also object names. Each hit is
        // collected as "name=text" so all of them are reported at once; for example, a label
        // reading "CalcIDEMAtoRatioButton" would appear with that text after its own name.
        if (names.contains(text) && !text.startsWith("OP_"))
            shown << w->objectName() + "=" + text;
    };
    // Four kinds of visible text are checked for each shown widget: its caption, its combo or
    // radio items, its tab titles and its list entries.
    for (const QWidget* w : form->findChildren<QWidget*>()) {
        if (!Shown(w, form.get()))
            continue;
        check(w, CaptionOf(w));
        for (const QString& item : ItemsOf(w))
            check(w, item);
        if (const auto* t = qobject_cast<const QTabWidget*>(w))
            for (int i = 0; i < t->count(); ++i)
                check(w, t->tabText(i));
        if (const auto* l = qobject_cast<const QListWidget*>(w))
            for (int i = 0; i < l->count(); ++i)
                check(w, l->item(i)->text());
    }
    EXPECT_TRUE(shown.isEmpty()) << shown.join(", ").toStdString();
}

// Each group holds the controls that belong to it, in their order; no group shows empty.
TEST_F(PageCaptionsTest, GroupsHoldTheirControls) {
    auto form = NewForm();
    // Returns false when either name is missing, so a missing control fails the expectation
    // instead of dereferencing null; isAncestorOf accepts nesting at any depth.
    const auto inside = [&](const char* group, const char* control) {
        const auto* g = form->findChild<QWidget*>(group);
        const auto* c = form->findChild<QWidget*>(control);
        return g != nullptr && c != nullptr && g->isAncestorOf(c);
    };
    struct Row {
        const char* group;
        std::vector<const char*> controls;
    } rows[] = {
        {"DieRemap_CB_CH0_GB",
         {"DieRemap_CKB_CH0CE0", "DieRemap_CKB_CH0CE1", "DieRemap_CKB_CH0CE2", "DieRemap_CKB_CH0CE3",
          "DieRemap_CKB_CH0CE4", "DieRemap_CKB_CH0CE5", "DieRemap_CKB_CH0CE6", "DieRemap_CKB_CH0CE7"}},
        {"DieRemap_CB_CH3_GB", {"DieRemap_CKB_CH3CE0", "DieRemap_CKB_CH3CE7"}},
        {"LED_GroupBox",
         {"RadioButton1", "RadioButton2", "RadioButton3", "LabeledEdit1", "LabeledEdit2", "RadioButton4",
          "RadioButton7", "LabeledEdit6"}},
        {"Pattern_GroupBox", {"CheckBox3", "CheckBox7", "LabeledEdit7", "LabeledEdit11", "RadioButton10"}},
        {"GPIO_GB", {"GPIO16_LabE", "GPIO15_LabE", "GPIO7_LabE", "GPIO6_LabE"}},
        {"CHMap_GroupBox", {"CHMAP0_CB", "CHMAP3_CB"}},
        {"CEMap_GroupBox", {"CEMAP0_CB", "CEMAP7_CB"}},
        {"SATA_Para_GP", {"G1_Emphasis_LabE", "G3_Amplitude_LabE", "EQ_Step_LE"}},
        {"FlashModule_GB", {"CheckFlashID_CB", "CheckVID_CB"}},
        {"FlashInterface_GB", {"FIT_Reset_CB", "LabeledEditECCThreshold"}},
        {"DramTest_GB", {"DramTypeComboBox"}},
        {"CheckPower_GB", {"CheckPower_Erase_labE", "CheckPower_End_BLK_labE"}},
        {"SetMaxLba_GB", {"MaxLBAValue"}},
        {"DummyProgram_Panel", {"DummyProgram_CB"}},
        {"GroupBox30", {"Smart_0C_CB", "Smart_05_CB"}},
        {"OBJ_CheckPPGGBox", {"None_CPP_RB", "Rand_CPP_RB", "OBJ_ChannelCBox", "OBJ_BankCBox"}},
        {"DeviceInfo1_GP", {"DeviceInfo1_Memo", "DeviceInfo1_Btn"}},
        {"IDEMAGroupBox", {"IDEMALabeledEdit", "CalcIDEMAtoRatioButton", "RestoreDefaultRatioButton"}},
        {"sortAdvanceGroup", {"Advance_TH_CB", "Advance_PG_TH", "Advance_Threm_TH", "DetailResultFilter_GB"}},
        {"DetailResultFilter_GB", {"RDT_RB", "Tool_RB"}},
        {"Lun_CH0_GB", {"Lun_GB_C0B0", "Lun_GB_C0B7", "Lun_CB_C0B0L0", "Lun_CB_C0B7L3"}},
        {"Lun_CH3_GB", {"Lun_GB_C3B0", "Lun_CB_C3B7L3"}},
    };
    // Each listed control must sit somewhere inside its group, however deeply.
    for (const Row& row : rows)
        for (const char* control : row.controls)
            EXPECT_TRUE(inside(row.group, control)) << row.group << " " << control;
    // Running, pass and fail LED buttons each in their own titled group.
    for (const auto& [button, title] :
         {std::pair{"RadioButton2", "LED Running Feature"}, std::pair{"RadioButton5", "LED Pass Feature"},
          std::pair{"RadioButton8", "LED Fail Feature"}}) {
        // The button's direct parent must be a group box, so moving it into a nested panel would
        // fail the cast and the ASSERT.
        auto* g = qobject_cast<QGroupBox*>(form->findChild<QWidget*>(button)->parentWidget());
        ASSERT_NE(g, nullptr) << button;
        EXPECT_EQ(g->title().toStdString(), title);
    }
    // The die boxes in CE order down their group.
    const QLayout* dies = form->findChild<QWidget*>("DieRemap_CB_CH1_GB")->layout();
    // For CE 1 to 7, the previous CE's box must come earlier in the CH1 group's layout, so the
    // boxes run from CE0 down to CE7.
    for (int ce = 1; ce < 8; ++ce)
        EXPECT_LT(dies->indexOf(form->findChild<QWidget*>(QString::asprintf("DieRemap_CKB_CH1CE%d", ce - 1))),
                  dies->indexOf(form->findChild<QWidget*>(QString::asprintf("DieRemap_CKB_CH1CE%d", ce))));
    // The layout checks need no visible window. After show, each group box Shown accepts must hold
    // at least one descendant widget; groups directly inside Unbalance_GB are excepted.
    form->show();
    for (const QGroupBox* g : form->findChildren<QGroupBox*>()) {
        if (!Shown(g, form.get()) || g->parentWidget()->objectName() == "Unbalance_GB")
            continue;
        EXPECT_FALSE(g->findChildren<QWidget*>().isEmpty()) << g->objectName().toStdString();
    }
}

// Every control of the settings forms exists once on the window, and the lists an index is
// read from are filled when the window is built.
TEST_F(PageCaptionsTest, FormControlsOnceAndChoiceListsFilled) {
    auto form = NewForm();
    const QStringList names = FormControlNames();
    // More than 500 names guards against a scan that found no forms and would pass the loop below
    // vacuously.
    EXPECT_GT(names.size(), 500);
    for (const QString& name : names)
        EXPECT_EQ(form->findChildren<QObject*>(name).size(), 1) << name.toStdString();
    // These combos are read by index, so each must hold at least two items as soon as the window
    // is built, before any settings load.
    for (const char* name : {"SelectTMCType_CB", "NurbStation_CB", "DramTypeComboBox", "limit_SATA_Speed", "Retry_CB",
                             "RetryTable_index_CB", "SLCPageLevel_CB", "TLCPageLevel_CB", "ChangeID_CB"}) {
        auto* c = form->findChild<QComboBox*>(name);
        ASSERT_NE(c, nullptr) << name;
        EXPECT_GE(c->count(), 2) << name;
    }
    // The same rule for the radio groups read by index.
    for (const char* name : {"ConnectorType_RG", "Block_RW_RG", "Select_M26N28_RG"}) {
        auto* g = form->findChild<pages::RadioGroup*>(name);
        ASSERT_NE(g, nullptr) << name;
        EXPECT_GE(g->Count(), 2) << name;
    }
}

// The controls that were on no page: the parameter INI's Load, the timing note, the flash
// detail memo and the test items' sub-pages.
TEST_F(PageCaptionsTest, ControlsOnlyTheWindowOffersWork) {
    auto form = NewForm();
    // The window must have started, since the steps below rely on its loaded settings.
    ASSERT_FALSE(form->StartFailed());
    form->show();
    form->FormShow();
    // Timer129 is stopped right after FormShow, so the state read below comes only from the calls
    // this test makes.
    form->Timer129()->stop();

    // The prompt answers with the full path of Para_NULL.ini under Home(). The answerer is cleared
    // after the click so no later prompt gets this answer.
    pages::SetPromptAnswerer([&](const pages::PromptRequest&) {
        pages::PromptAnswer a;
        a.text = QString::fromStdString((Home() / "PARA" / "Para_NULL.ini").string());
        return a;
    });
    form->findChild<QAbstractButton*>("LoadPara_Btn")->click();
    pages::SetPromptAnswerer({});
    // Only the file name is stored, without the folder.
    EXPECT_EQ(settings::FieldText(AP_INIState.ExtParaFile), "Para_NULL.ini");

    // The timing note label must show the note that SetFIandTMC left in AP_FwSet.
    form->Handlers().SetFIandTMC();
    EXPECT_EQ(form->findChild<QLabel*>("TMCNote_String")->text().toStdString(),
              std::string(settings::FieldText(AP_FwSet.TMCNote)));
    // After the flash refresh, the detail memo must be filled, and its first line must repeat the
    // first flash info label.
    form->FlashInfoChange();
    const QString detail = form->findChild<QPlainTextEdit*>("FlashDetailMemo")->toPlainText();
    EXPECT_FALSE(detail.isEmpty());
    EXPECT_EQ(detail.split('\n').first(), form->findChild<QLabel*>("Flashinfo_Label1")->text());

    // Choosing an item shows its sub-page with its settings.
    auto* list = form->findChild<QListWidget*>("FunCheckListBox");
    // The test chooses each item list row in turn and runs SubPageControl, which must make the
    // matching one of the nine sub-pages visible.
    auto* sub = form->findChild<QTabWidget*>("TestItemPageControl");
    ASSERT_GT(list->count(), 0);
    ASSERT_EQ(sub->count(), 9);
    for (int row = 0; row < list->count(); ++row) {
        list->setCurrentRow(row);
        form->SubPageControl();
        // Keeps the last visible tab index; if several were visible the last one wins, and -1
        // means none became visible for this row.
        int shown = -1;
        for (int i = 0; i < sub->count(); ++i)
            if (sub->isTabVisible(i))
                shown = i;
        // "Flash Module Test" must show the OP_FlashModule sub-page, and that page must hold
        // CheckFlashID_CB.
        if (list->item(row)->text() == "Flash Module Test") {
            ASSERT_GE(shown, 0);
            EXPECT_EQ(sub->tabText(shown), "OP_FlashModule");
            EXPECT_TRUE(sub->widget(shown)->isAncestorOf(form->findChild<QWidget*>("CheckFlashID_CB")));
        }
        // "Preformat" must show a sub-page that holds PFormatRadioGroup. Other items only run
        // through SubPageControl without a check on which page appears.
        if (list->item(row)->text() == "Preformat") {
            ASSERT_GE(shown, 0);
            EXPECT_TRUE(sub->widget(shown)->isAncestorOf(form->findChild<QWidget*>("PFormatRadioGroup")));
        }
    }
}
