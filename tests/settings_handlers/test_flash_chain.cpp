// The flash-choice chain on a bare page of named controls with a recording chain.
#include "records/fixed_text.h"
#include "records/records.h"
#include "settings/flash_list.h"
#include "settings/notifier.h"
#include "settings/pages/settings_handlers.h"
#include "support/temp_dir.h"
#include "zavuv/ini_engine.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using settings::StoreText;
namespace pages = settings::pages;

namespace {

// Stands in for the settings chain. steps grows only through Step, so it lists the step names the
// handlers announce, in order; the other overrides only return fixed answers. binChecks counts
// actual BinFileChkClick calls, separately from the recorded "BinFileChkClick" name.
class RecordingChain : public pages::SettingsChain {
public:
    void Step(std::string_view name) override { steps.emplace_back(name); }
    // Returning false stands for a failed UI-to-record transfer;
    // NestedCallNoSelectionAndFailedTransfer expects the chain to stop after its first step.
    bool UpdateUI2Struct() override { return transferOk; }
    // The hook lets a test call back into the handlers in the middle of the record-to-UI transfer,
    // as a signal fired during it would.
    void UpdateStruct2UI() override {
        if (onStruct2UI) {
            onStruct2UI();
        }
    }
    void ReadParaIni() override {}
    void BinFileChkClick() override { ++binChecks; }
    int CheckBeforeExecute(int) override { return 1; }
    int CheckOPALBin() override { return 1; }
    void UpdateDrawPanel() override {}
    // With this ready flag false, the expected chain drops ReadParaIni and
    // RestoreDefaultRatioButtonClick.
    bool InitDome() const override { return initDome; }
    bool RunInProgress() const override { return false; }
    bool GodMode() const override { return false; }
    bool SettingsUnlocked() const override { return true; }

    std::vector<std::string> steps;
    bool transferOk = true;
    bool initDome = true;
    int binChecks = 0;
    std::function<void()> onStruct2UI;
};

// Both parts share this geometry and differ only in name and interface, so different outcomes come
// from the interface. ucPlanes 2 is what moves the plane combo to index 1.
FlashRecord Part(const char* name, uint8_t iface) {
    FlashRecord r{};
    StoreText(r.FlashUniName, name);
    StoreText(r.FlashFullName, "FULL");
    r.ucCellType = 2;
    r.wBlocks = 1980;
    r.wPages = 2304;
    r.wPageSize = 16;
    r.ucDiePerCE = 1;
    r.ucPlanes = 2;
    r.ucLDPCMode = 7;
    r.ucInterface = iface;
    r.bOPCmdType = 3;
    return r;
}

class FlashChainTest : public ::testing::Test {
protected:
    FlashChainTest() {
        // The records are globals shared by every test in the process, so each test zeroes them
        // and resets the INI engine first.
        std::memset(&AP_INIState, 0, sizeof AP_INIState);
        AP_FlashSet = {};
        AP_Flash = {};
        AP_FwSet = {};
        IniEngineReset();
        // The section name carries the timing set, then the interface mode, two digits each. So
        // 0503 is set 5 under mode 3, and set 7 under mode 3 finds no section.
        testsupport::WriteFile(dir.path() / "TMC.ini", "[TIMING_SETTING_AFTER_SETFEATURE_0000]\nTMCNote=Zero\n"
                                                       "[TIMING_SETTING_AFTER_SETFEATURE_0503]\nTMCNote=Five\n");
        // Two loaded parts; a type index at or past nFlashCount counts as no part.
        FlashTable = {};
        FlashTable[0] = Part("ABCD1", 1);
        FlashTable[1] = Part("ABCD5", 5);
        nFlashCount = 2;
        nFlashVendorCount = 1;
        FlashVendorStart = {};
        FlashVendorStart[1] = 2;
        // Channel and bank 2 match index 1 of their combos below and show in the status text as
        // "Channel: 2, Bank: 2".
        AP_INIState.MPChannel = 2;
        AP_INIState.MPBank = 2;

        // Every control is found by object name under root, so these names must match the ones the
        // handlers look up. handlers is built before this body runs, so its lookups must happen at
        // call time.
        Combo("FlashVendorComboBox", {"MakerA"}, 0);
        Combo("FlashTypeComboBox", {"ABCD1", "ABCD5"}, 0);
        Combo("FlashChannelComboBox", {"1", "2"}, 1);
        Combo("FlashBankComboBox", {"1", "2"}, 1);
        Combo("PlaneComboBox", {"1", "2", "3", "4"}, 0);
        // FI starts with no selection; InterfaceFiveFallsBackToLegacy expects index 0 once the
        // chain has run.
        Combo("FIComboBox",
              {"Legacy", "Toggle 2.0", "Legacy to Toggle 1.0", "ONFI 3.0", "Legacy to Toggle 2.0", "ONFI 4.0",
               "Toggle 1.0"},
              -1);
        // A hundred timing sets, so any set index a test picks exists in the combo.
        QStringList modes;
        for (int i = 0; i < 100; ++i) {
            modes << QString::number(i);
        }
        Combo("SelectTMCType_CB", modes, 0);
        Named<QPlainTextEdit>("FlashDetailMemo");
        for (const char* name : {"Flashinfo_Label1", "Flashinfo_Label2", "Flashinfo_Label3", "StatusBar1Panel0"}) {
            Named<QLabel>(name);
        }
        Named<QLineEdit>("TMCNote_String");
        Named<QLineEdit>("IDEMALabeledEdit");
        Named<QListWidget>("FunCheckListBox");
    }
    // Clears the part table and the INI engine so the next test in this process does not see these
    // parts.
    ~FlashChainTest() override {
        FlashTable = {};
        nFlashCount = 0;
        nFlashVendorCount = 0;
        IniEngineReset();
    }

    // The widget is parented to root, which deletes it with the fixture.
    template <class T> T* Named(const char* name) {
        auto* w = new T(&root);
        w->setObjectName(name);
        return w;
    }
    void Combo(const char* name, const QStringList& items, int index) {
        auto* c = Named<QComboBox>(name);
        c->addItems(items);
        c->setCurrentIndex(index);
    }
    QComboBox* ComboNamed(const char* name) { return root.findChild<QComboBox*>(name); }
    // RecordingChain's transfer copies nothing, so the name the real transfer would store is
    // written by hand before the combo moves.
    void Select(int type) {
        StoreText(AP_INIState.FlashUniName, type == 0 ? "ABCD1" : "ABCD5"); // what the transfer stores
        ComboNamed("FlashTypeComboBox")->setCurrentIndex(type);
    }

    // Declaration order matters: dir exists before work moves the working folder into it, and root
    // and chain exist before handlers takes them. Destruction runs the other way, so handlers goes
    // before root.
    testsupport::TempDir dir;
    testsupport::ScopedWorkDir work{dir.path()};
    settings::ScopedNotifyCollector notices;
    QWidget root;
    RecordingChain chain;
    pages::SettingsHandlers handlers{&root, chain, {}};
};

// The full chain with the ready flag set, in announcement order.
const std::vector<std::string> kReadyChain = {
    "UpdateUI2Struct", "ChangeGlobalParameter",          "UpdateStruct2UI",
    "ReadParaIni",     "FunCheckListBoxClickCheck",      "BinFileChkClick",
    "SetFIandTMC",     "RestoreDefaultRatioButtonClick", "CheckBeforeExecute"};

TEST_F(FlashChainTest, ChainOrderWithAndWithoutTheReadyFlag) {
    Select(0);
    handlers.FlashInfoChange();
    EXPECT_EQ(chain.steps, kReadyChain);
    // Select(0) picks ABCD1, and MPChannel and MPBank are 2, which gives this status line.
    EXPECT_EQ(root.findChild<QLabel*>("StatusBar1Panel0")->text(), "[0]Flash: ABCD1, Channel: 2, Bank: 2");
    EXPECT_EQ(root.findChild<QLabel*>("Flashinfo_Label3")->text(), "DieOffset: 0(unit), LDPCMode: NO value");
    // Two newlines: the detail memo holds three lines.
    EXPECT_EQ(root.findChild<QPlainTextEdit*>("FlashDetailMemo")->toPlainText().count('\n'), 2);
    // The part has two planes, so the plane combo moves from "1" (index 0) to "2" (index 1).
    EXPECT_EQ(ComboNamed("PlaneComboBox")->currentIndex(), 1);

    chain.steps.clear();
    chain.initDome = false;
    handlers.FlashInfoChange();
    EXPECT_EQ(chain.steps, (std::vector<std::string>{"UpdateUI2Struct", "ChangeGlobalParameter", "UpdateStruct2UI",
                                                     "FunCheckListBoxClickCheck", "BinFileChkClick", "SetFIandTMC",
                                                     "CheckBeforeExecute"}));
}

// The operator's change of the channel or CE count runs the same chain.
TEST_F(FlashChainTest, ChannelAndBankCombosRunTheChain) {
    Select(0);
    // Connect runs only after the fixture has created the combos, so it can wire their activated
    // signals.
    handlers.Connect();
    for (const char* name : {"FlashChannelComboBox", "FlashBankComboBox", "FlashTypeComboBox"}) {
        SCOPED_TRACE(name);
        chain.steps.clear();
        // activated is emitted directly as the operator's choice; each of the three combos must
        // start the whole chain.
        emit ComboNamed(name)->activated(0);
        EXPECT_EQ(chain.steps, kReadyChain);
    }
}

TEST_F(FlashChainTest, NestedCallNoSelectionAndFailedTransfer) {
    Select(0);
    int nested = 0;
    // The inner call comes during the transfer, yet steps stays one chain, so the nested call
    // records nothing.
    chain.onStruct2UI = [&] {
        ++nested;
        handlers.FlashInfoChange(); // a signal during a transfer
    };
    handlers.FlashInfoChange();
    EXPECT_GE(nested, 1);
    EXPECT_EQ(chain.steps, kReadyChain);

    chain.onStruct2UI = nullptr;
    chain.steps.clear();
    // With no type selected, nothing runs, not even the transfer.
    ComboNamed("FlashTypeComboBox")->setCurrentIndex(-1);
    handlers.FlashInfoChange();
    EXPECT_TRUE(chain.steps.empty());
    // Index 1 is now past the one loaded part, so the chain is skipped as with no selection.
    nFlashCount = 1; // index 1 past the loaded parts
    ComboNamed("FlashTypeComboBox")->setCurrentIndex(1);
    handlers.FlashInfoChange();
    EXPECT_TRUE(chain.steps.empty());

    nFlashCount = 2;
    // A failed transfer ends the chain right after its first step.
    chain.transferOk = false;
    handlers.FlashInfoChange();
    EXPECT_EQ(chain.steps, (std::vector<std::string>{"UpdateUI2Struct"}));
}

// Interface 5 has no item: timing interface 3, and SetFIandTMC puts the flash interface to 0.
TEST_F(FlashChainTest, InterfaceFiveFallsBackToLegacy) {
    Select(1);
    handlers.FlashInfoChange();
    // ABCD5 has interface 5, which gives timing mode 3 and flash interface 0, and the FI combo
    // lands on its first item.
    EXPECT_EQ(+AP_FwSet.ucInterfaceMode, 3);
    EXPECT_EQ(+AP_Flash.ucInterface, 0);
    EXPECT_EQ(ComboNamed("FIComboBox")->currentIndex(), 0);
    // Choosing "ONFI 3.0" (index 3) sets both the flash interface and the timing mode to 8.
    ComboNamed("FIComboBox")->setCurrentIndex(3);
    handlers.FIComboBoxChange();
    EXPECT_EQ(+AP_Flash.ucInterface, 8);
    EXPECT_EQ(+AP_FwSet.ucInterfaceMode, 8);
}

TEST_F(FlashChainTest, TimingSetFallsBackToZero) {
    Select(1);
    handlers.FlashInfoChange(); // interface mode 3
    notices.clear();
    const int before = chain.binChecks;
    // Set 7 under mode 3 asks for section 0703, which TMC.ini lacks, so the combo and
    // Set_Timingmode fall back to 0.
    ComboNamed("SelectTMCType_CB")->setCurrentIndex(7); // no section 0703
    handlers.SelectTMCType_CBChange();
    EXPECT_EQ(ComboNamed("SelectTMCType_CB")->currentIndex(), 0);
    EXPECT_EQ(+AP_FwSet.Set_Timingmode, 0);
    // The second notice comes from set 0 then looking for its command BIN. The fallback still runs
    // a BIN check, as binChecks shows.
    ASSERT_EQ(notices.texts().size(), 2u); // then the command BIN of set 0, missing here too
    EXPECT_EQ(notices.texts()[0],
              "[TIMING_SETTING_AFTER_SETFEATURE_0703] is not exist! Please check TMC setting, Reset to 0");
    EXPECT_GT(chain.binChecks, before);

    // Section 0503 is there but its command BIN is not.
    notices.clear();
    // Set 5 finds section 0503, but its missing command BIN alone resets the combo to 0, with one
    // notice.
    ComboNamed("SelectTMCType_CB")->setCurrentIndex(5);
    handlers.SelectTMCType_CBChange();
    EXPECT_EQ(ComboNamed("SelectTMCType_CB")->currentIndex(), 0);
    ASSERT_EQ(notices.texts().size(), 1u);
    EXPECT_EQ(notices.texts()[0], "The \"003_200\\\" file cann't be found!\n");
}

} // namespace
