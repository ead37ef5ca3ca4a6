// The flash detection choice: the candidate lines, the part number's candidate, the walk over
// the selected lines when the window closes (LUN winner, six, none), the window through its
// list, and a detection on the simulated drive with two matching parts.
#include "app/dialog_openers.h"
#include "app/main_form_services_adapter.h"
#include "app/port_discovery.h"
#include "dialog_services_recorder.h"
#include "dialogs/flash_candidates.h"
#include "dialogs/flash_detect_info_form.h"
#include "mprun/flash_auto_detect.h"
#include "records/ap_flash.h"
#include "records/fixed_text.h"
#include "settings/flash_list.h"
#include "settings/pages/prompts.h"
#include "sim/sim_drive.h"
#include "sim/sim_fixture.h"
#include "sim/sim_images.h"
#include "sim/sim_scenario.h"
#include "support/settled_layout.h"
#include "window_fixture.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
namespace pages = settings::pages;

namespace {

// A flash list of its own for one test: entries given by full name, LUNs per CE and first ID
// byte, all under vendor 0, and every entry a candidate.
class FlashListFixture : public ::testing::Test {
protected:
    // Saves every global flash-list value the tests overwrite, then empties the table and resets
    // detection. Each test therefore starts from an empty list and can only see parts it loads
    // itself.
    FlashListFixture()
        : table_(FlashTable), names_(FlashVendorNames), start_(FlashVendorStart), count_(nFlashCount),
          vendors_(nFlashVendorCount), ids_(SelectIDList), idNum_(SelectIDNum) {
        FlashTable = {};
        ResetFlashDetection();
    }
    // Restores the saved globals, including the IDs that a choice writes into SelectIDList and
    // SelectIDNum. It then resets detection again so no detection state carries into the next
    // test.
    ~FlashListFixture() override {
        FlashTable = table_;
        FlashVendorNames = names_;
        FlashVendorStart = start_;
        nFlashCount = count_;
        nFlashVendorCount = vendors_;
        SelectIDList = ids_;
        SelectIDNum = idNum_;
        ResetFlashDetection();
    }
    struct Part {
        const char* full;
        uint8_t luns;
        uint8_t id0;
    };
    // Builds a one-vendor list. Zeroing FlashVendorStart leaves vendor 0 starting at entry 0, and
    // FlashVendorStart[1] = count closes its range. Setting tbl_FlashSelectedNum to the count,
    // with code index i for entry i, makes every entry a candidate in order.
    static void Load(const std::vector<Part>& parts) {
        FlashVendorStart = {};
        nFlashVendorCount = 1;
        std::strcpy(FlashVendorNames[0].data(), "MakerA");
        nFlashCount = static_cast<int>(parts.size());
        FlashVendorStart[1] = nFlashCount;
        tbl_FlashSelectedNum = nFlashCount;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            FlashRecord& e = FlashTable[i];
            std::snprintf(e.FlashUniName, sizeof e.FlashUniName, "U%zu", i);
            std::snprintf(e.FlashFullName, sizeof e.FlashFullName, "%s", parts[i].full);
            // These fixed values show up in each candidate line, for example "(2CE) (1) (8) (2)
            // (1)" for the first part of the first test.
            e.ucCEPerPackage = 2;
            e.PairPageId = 1;
            e.ucInterface = 8;
            e.ucPlanes = 2;
            e.ucDiePerCE = parts[i].luns;
            // Only the first ID byte differs between parts, so a chosen candidate's ID can be
            // recognised by that byte alone.
            const uint8_t id[6] = {parts[i].id0, 0x3C, 0x98, 0xB3, 0x76, 0xE2};
            std::memcpy(e.FlashID, id, 6);
            tbl_FlashVendorIndex[i] = 0;
            tbl_FlashCodeIndex[i] = static_cast<int32_t>(i);
        }
    }

private:
    // Copies taken in the constructor and written back in the destructor.
    std::array<FlashRecord, kMaxFlashRecords> table_;
    decltype(FlashVendorNames) names_;
    decltype(FlashVendorStart) start_;
    int count_, vendors_;
    decltype(SelectIDList) ids_;
    int idNum_;
};

using FlashCandidates = FlashListFixture;

// Four entries, but entry 2's code index is moved past the list, so only three rows remain. Row 2
// is the fourth entry, hence candidate 3. The part number is matched against each full name
// without its last character. "WBGT512A1" matches both "WBGT512A9" and "WBGT512AX" through
// "WBGT512A", and the later row, 2, is returned. "ABZ" matches "ABC" through "AB".
TEST_F(FlashCandidates, LinesAndThePartNumbersCandidate) {
    Load({{"ABC", 1, 1}, {"WBGT512A9", 1, 2}, {"W", 1, 3}, {"WBGT512AX", 1, 4}});
    // A code index beyond the table drops that entry from the rows rather than failing.
    tbl_FlashCodeIndex[2] = 400; // past the list: left out
    const auto rows = FlashCandidateRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].line, "U0  /  ABC (2CE) (1) (8) (2) (1) (0x01,0x3C,0x98,0xB3,0x76,0xE2)");
    EXPECT_EQ(rows[2].candidate, 3);
    struct Case {
        const char* part;
        int row;
    };
    const Case cases[] = {
        {"WBGT512A1", 2},                 // both WBGT512A? match, the later wins
        {"ABZ", 0},                       // "AB" of "ABC"
        {"NOPE", 0},                      // none: the first
        {"", 0},          {"WBGT512", 0}, // shorter than the compared part of the name
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchingFlashRow(c.part, rows), c.row) << c.part;
    // A one-letter full name never matches, not even the empty part number.
    Load({{"A", 1, 1}, {"W", 1, 2}});
    // With "A" and "W" the compared part is empty, and no row matches. The fallback is row 0.
    EXPECT_EQ(MatchingFlashRow("W", FlashCandidateRows()), 0);
}

// The LUN counts are 1, 4, 2, 4, 0, 0, 0. With rows 0 to 3 selected, rows 1 and 3 tie at 4 and the
// earlier one, row 1, wins, with four IDs gathered. Selecting only zero-LUN rows keeps the current
// row, 2. Six selected rows stop at the sixth with OverFive, after five IDs were collected.
TEST_F(FlashCandidates, TheWalkChoosesTheMostLunsAndStopsAtTheSixth) {
    Load({{"P0", 1, 0}, {"P1", 4, 1}, {"P2", 2, 2}, {"P3", 4, 3}, {"P4", 0, 4}, {"P5", 0, 5}, {"P6", 0, 6}});
    const auto rows = FlashCandidateRows();
    struct Case {
        const char* what;
        std::vector<bool> selected;
        int current;
        FlashChoiceOutcome outcome;
        int chosen;
        std::size_t ids;
    };
    const Case cases[] = {
        {"most LUNs, ties keep the earlier", {true, true, true, true}, 0, FlashChoiceOutcome::Applied, 1, 4},
        {"all LUN counts 0 keep the current",
         {false, false, false, false, true, true},
         2,
         FlashChoiceOutcome::Applied,
         2,
         2},
        {"nothing selected", {}, 3, FlashChoiceOutcome::Applied, 3, 0},
        {"six selected", {true, true, true, true, true, true}, 0, FlashChoiceOutcome::OverFive, -1, 5},
        {"no current item", {true}, -1, FlashChoiceOutcome::NoCurrent, -1, 0},
    };
    for (const Case& c : cases) {
        const FlashChoice choice = ChooseFlashCandidate(rows, c.selected, c.current);
        EXPECT_EQ(choice.outcome, c.outcome) << c.what;
        EXPECT_EQ(choice.current, c.chosen) << c.what;
        EXPECT_EQ(choice.ids.size(), c.ids) << c.what;
    }
    // Rows 1 and 3 give two IDs, and the second carries P3's first byte, 3, so IDs keep selection
    // order.
    const FlashChoice two = ChooseFlashCandidate(rows, {false, true, false, true}, 0);
    EXPECT_EQ(two.ids[1][0], 3);
    // With no rows at all the outcome is NoCandidates, whatever the current row.
    EXPECT_EQ(ChooseFlashCandidate({}, {}, 0).outcome, FlashChoiceOutcome::NoCandidates);
}

// The part number "WBGT512A1" matches row 0 through "WBGT512A", so that row is current and
// selected when the window shows.
TEST_F(FlashCandidates, TheWindowAppliesTheChoiceWhenItCloses) {
    ServicesRecorder services;
    services.vendor = 0;
    Load({{"WBGT512A1", 1, 1}, {"OTHER", 2, 2}, {"THIRD", 1, 3}});
    std::strcpy(gFlashPartNumber, "WBGT512A1");
    TFlashDetectInfoForm form;
    form.show(); // shows the list
    QListWidget* list = form.List();
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_TRUE(list->item(0)->isSelected());
    EXPECT_TRUE(form.findChild<QLabel*>("FlashPartNumberLabel")->isVisible());
    EXPECT_EQ(form.findChild<QLineEdit*>("VendorLabeledEdit")->text(), "MakerA");
    const fs::path shots(VORLANE_SCREENSHOT_DIR);
    fs::create_directories(shots);
    ASSERT_TRUE(testsupport::SaveSettledPicture(form, shots / "flash_detect_info_form.png"));
    // The part number stands clear of "Vendor" and its value.
    const QRect part = testsupport::RectIn(*form.findChild<QLabel*>("FlashPartNumberLabel"), form);
    for (const QLabel* l : form.findChildren<QLabel*>()) {
        if (l->isVisible() && l->text().startsWith("Vendor")) {
            EXPECT_FALSE(part.intersects(testsupport::RectIn(*l, form)));
        }
    }
    EXPECT_FALSE(part.intersects(testsupport::RectIn(*form.findChild<QLineEdit*>("VendorLabeledEdit"), form)));

    // The operator adds the second line: it has more LUNs and becomes the flash type.
    list->item(1)->setSelected(true);
    // A click on the list only selects the vendor. The vendor comes from the recorder's vendor 0;
    // nothing is applied until the window closes.
    form.FlashTypeListBoxClick();
    EXPECT_EQ(services.calls, (std::vector<std::string>{"SelectFlashVendor 0"}));
    services.calls.clear();
    // Rows 0 and 1 are selected, and row 1 has 2 LUNs against 1, so it becomes the type. Two IDs
    // are kept, the second starting with byte 2. The list returns to single selection afterwards.
    form.findChild<QAbstractButton*>("CloseButton")->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(SelectIDNum, 2);
    EXPECT_EQ(SelectIDList[1][0], 2);
    EXPECT_EQ(gFlashDetectTypeIndex, 1);
    EXPECT_EQ(services.calls,
              (std::vector<std::string>{"SelectFlashVendor 0", "UpdateFlashList 1", "FlashInfoChange"}));
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);

    // Early stops keep the IDs in force and apply nothing.
    SelectIDList[0][0] = 0x77;
    SelectIDNum = 1;
    struct Case {
        const char* what;
        std::function<void()> choose;
        const char* message;
    };
    const Case cases[] = {
        {"no current item", [&] { list->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear); },
         "Please choose one flash type"},
    };
    for (const Case& c : cases) {
        pages::ScopedPromptRecorder prompts;
        services.calls.clear();
        form.show();
        c.choose();
        form.close();
        EXPECT_EQ(prompts.Texts(), (std::vector<QString>{c.message})) << c.what;
        EXPECT_TRUE(services.calls.empty()) << c.what;
        EXPECT_EQ(SelectIDNum, 1) << c.what;
        EXPECT_EQ(SelectIDList[0][0], 0x77) << c.what;
        // After an early stop the list stays in extended selection so the operator can choose
        // again.
        EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection) << c.what;
    }

    // No candidate: an empty list, the part number still shown, no IDs.
    tbl_FlashSelectedNum = 0;
    form.show();
    EXPECT_EQ(list->count(), 0);
    EXPECT_TRUE(form.findChild<QLabel*>("FlashPartNumberLabel")->isVisible());
    services.calls.clear();
    form.close();
    EXPECT_EQ(SelectIDNum, 0);
    EXPECT_TRUE(services.calls.empty());
}

// Six parts all selected: closing prompts and keeps the sentinel ID, with no service called.
TEST_F(FlashCandidates, SixSelectedLinesAreRefused) {
    ServicesRecorder services;
    Load({{"P0", 1, 0}, {"P1", 1, 1}, {"P2", 1, 2}, {"P3", 1, 3}, {"P4", 1, 4}, {"P5", 1, 5}});
    SelectIDList[0][0] = 0x77;
    SelectIDNum = 1;
    TFlashDetectInfoForm form;
    form.show();
    form.List()->selectAll();
    pages::ScopedPromptRecorder prompts;
    form.close();
    EXPECT_EQ(prompts.Texts(), (std::vector<QString>{"FlashSelectedNum over 5"}));
    EXPECT_TRUE(services.calls.empty());
    EXPECT_EQ(SelectIDNum, 1);
    EXPECT_EQ(SelectIDList[0][0], 0x77);
}

// Auto Detect on the simulated drive whose ID two parts of the flash list carry: the operator
// takes both, the part with more LUNs is applied and the flash settings are rebuilt from it.
class FlashDetectWindowTest : public WindowTest {
protected:
    // Appends a MakerD section with one more part, whose ID is the same as the scenario's parts.
    // It also registers the vendor after MakerC. The offsets 15 and 14 are the lengths of
    // "Name02=MakerC" with a CRLF or an LF ending, so either line ending in Flash.ini works.
    FlashDetectWindowTest() {
        std::ofstream(Home() / "Flash.ini", std::ios::app)
            << "\r\n[MakerD]\r\nName000=WBG2LUN   WBGX512B1   1 2 2 1980 2304 16 2 1  0xA5 0x3C 0x98 0xB3 0x76 0xE2  "
               "0  0 0 8 2  3000 3 0 0\r\n";
        std::string vendors = testsupport::ReadFile(Home() / "Flash.ini");
        const auto at = vendors.find("Name02=MakerC\r\n");
        if (at != std::string::npos)
            vendors.insert(at + 15, "Name03=MakerD\r\n");
        else
            vendors.insert(vendors.find("Name02=MakerC\n") + 14, "Name03=MakerD\n");
        testsupport::WriteFile(Home() / "Flash.ini", vendors);
        std::string error;
        scenario_ = sim::LoadScenarioFile(Home() / "sim" / "demo.scenario", error);
        EXPECT_TRUE(scenario_ != nullptr) << error;
        // The fixture lives in an optional so the destructor can remove it last, after the openers
        // and detection state are reset.
        installed_.emplace(scenario_->Fixture());
        EXPECT_TRUE(sim::WriteSyntheticImages(Home(), {}, error)) << error;
    }
    ~FlashDetectWindowTest() override {
        ResetDialogOpeners();
        ResetFlashDetection();
        installed_.reset();
    }
    std::unique_ptr<sim::SimScenario> scenario_;
    std::optional<sim::ScopedSimFixture> installed_;
};

TEST_F(FlashDetectWindowTest, TwoMatchingPartsTheOperatorTakesBoth) {
    MainFormServicesAdapter adapter;
    InstallServices(&adapter);
    auto form = NewForm();
    form->show();
    form->FormShow();
    // Starts port discovery. The wait covers both the end of discovery and any pass still running,
    // so the drive is found before detection starts.
    form->OnTimer129();
    ASSERT_TRUE(ProcessUntil([&] { return form->DiscoveryDone() && !form->PassInProgress(); }));
    auto drive = scenario_->Drive("ssd1");
    sim::SimDiagnostics diag = drive->Diagnostics();
    // The drive reports "WBGT512A1" as its model, the part number the dialog matches against.
    diag.paramModel = "WBGT512A1";
    drive->SetDiagnostics(diag);
    auto dialog = std::make_unique<TFlashDetectInfoForm>();
    // Makes the detect button open this dialog instead of one of its own. It is cleared afterwards
    // so no later code reaches the destroyed dialog.
    FlashDetectInfoForm = dialog.get();
    int shownRows = -1;
    QTimer answer;
    // Polls every 10 ms while the button click is in progress. Once the dialog is visible it
    // records the row count, selects both rows and closes the dialog, which is the operator taking
    // both.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (!dialog->isVisible())
            return;
        answer.stop();
        shownRows = dialog->List()->count();
        dialog->List()->selectAll();
        dialog->findChild<QAbstractButton*>("CloseButton")->click();
    });
    answer.start(10);
    form->findChild<QAbstractButton*>("FlashAutoDetectButton")->click();
    FlashDetectInfoForm = nullptr;
    InstallServices(nullptr);
    // The two matching parts are the only rows. The 2-LUN part WBGX512B1 is applied, and
    // rebuilding the settings leaves only its ID, which starts with 0xA5.
    EXPECT_EQ(shownRows, 2);
    EXPECT_EQ(tbl_FlashSelectedNum, 2);
    EXPECT_EQ(std::string(settings::FieldText(AP_FlashSet.FlashFullName)), "WBGX512B1");
    // The rebuild keeps the chosen part's ID alone.
    EXPECT_EQ(SelectIDNum, 1);
    EXPECT_EQ(SelectIDList[0][0], 0xA5);
}

} // namespace
