// The DRAM test set-up: the selection labels' rules, what Done checks and stores, and the
// dialog offscreen on a folder of pattern files.
#include "app/dialog_openers.h"
#include "dialogs/dram_selection.h"
#include "dialogs/dram_test_form.h"
#include "records/fixed_text.h"
#include "support/settled_layout.h"
#include "window_fixture.h"
#include "zavuv/code_pages.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <cstddef>
#include <fstream>
#include <iostream>

namespace {

using settings::FieldText;

// Reads pattern slot j of the record and caps the length at 30 with strnlen, so a slot filled to
// its full width without a terminator still yields a bounded string.
std::string Slot(int j) {
    const char* s = DramPatternSlot(AP_INIState, j);
    return {s, strnlen(s, 30)};
}

// Trace: a, b and c fill labels 0 to 2; unticking b frees label 1 and d lands there, giving {a, d,
// c}; e is refused because all three labels are full. Unticking a name no label holds changes
// nothing, and ClearLabels empties every label.
TEST(DramSelection, FirstEmptyLabelTakesTheTickAndAFullSetRefuses) {
    DramSelection sel(3);
    EXPECT_TRUE(sel.Tick("a.pat", 3));
    EXPECT_TRUE(sel.Tick("b.pat", 3));
    EXPECT_TRUE(sel.Tick("c.pat", 3));
    sel.Untick("b.pat");
    sel.Untick("zz.pat"); // no label holds it: nothing changes
    EXPECT_EQ(sel.Count(), 2);
    EXPECT_TRUE(sel.Tick("d.pat", 3)); // the label the second one freed
    EXPECT_EQ(sel.Labels(), (std::vector<std::string>{"a.pat", "d.pat", "c.pat"}));
    EXPECT_FALSE(sel.Tick("e.pat", 3));
    EXPECT_EQ(sel.Heading(), "Selected File:(3)");
    sel.ClearLabels(3);
    EXPECT_EQ(sel.Count(), 0);
    // A lowered limit keeps ticks out of labels that Done would not read.
    EXPECT_TRUE(sel.Tick("a.pat", 1));
    // With a limit of 1, the first tick fills label 0 and the second is refused even though more
    // labels exist.
    EXPECT_FALSE(sel.Tick("b.pat", 1));
}

// Zeroes the global record and seeds it with values that Done must overwrite or leave alone: a
// limit of three files, folder /old, a stale name in slot 5, minute 7 and circle 8. The destructor
// zeroes it again so later tests start clean.
class DramDoneTest : public ::testing::Test {
protected:
    DramDoneTest() {
        std::memset(&AP_INIState, 0, sizeof AP_INIState);
        AP_INIState.ucMaxDRAMPatinFiles = 3;
        settings::StoreText(AP_INIState.ucDRAMPatinRoot, "/old");
        settings::StoreText(DramPatternSlot(AP_INIState, 5), 30, "stale.pat");
        AP_INIState.ulDRAMMinuteVal = 7;
        AP_INIState.ucDRAMCircleVal = 8;
    }
    ~DramDoneTest() override { std::memset(&AP_INIState, 0, sizeof AP_INIState); }
};

// Each refused case is compared byte for byte with the copy taken before, so Done must finish
// every check before it writes any field. A file name check applies even in Normal mode, and
// 4294967296 is refused because it exceeds 32 bits.
TEST_F(DramDoneTest, ARefusedDoneChangesNothing) {
    const std::string longName(30, 'n');
    struct Case {
        std::vector<std::string> labels;
        DramMode mode;
        const char* minute;
        const char* circle;
        std::string folder;
        std::string error;
    };
    const Case refused[] = {
        {{"", ""}, DramMode::Minute, "1", "1", "/p", "Please Select .pat File(s)"},
        {{}, DramMode::Circle, "1", "1", "/p", "Please Select .pat File(s)"},
        {{"a.pat"}, DramMode::Minute, "abc", "1", "/p", "'abc' is not a valid integer value"},
        {{"a.pat"}, DramMode::Normal, "1", "", "/p", "'' is not a valid integer value"},
        {{"a.pat"}, DramMode::Normal, "4294967296", "1", "/p", "'4294967296' is not a valid integer value"},
        {{"a.pat", longName},
         DramMode::Normal,
         "1",
         "1",
         "/p",
         "The pattern file name is longer than 29 characters:\n" + longName},
        {{"a.pat"},
         DramMode::Normal,
         "1",
         "1",
         "/" + std::string(199, 'f'),
         "The pattern folder name is longer than 199 characters:\n/" + std::string(199, 'f')},
    };
    // The copy taken before the loop is the baseline that every refused case is compared against.
    const AP_INIState_T before = AP_INIState;
    for (const Case& c : refused) {
        const DramDoneResult r = DramTestDone(AP_INIState, c.folder, c.labels, c.mode, c.minute, c.circle);
        EXPECT_FALSE(r.ok) << c.error;
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(std::memcmp(&before, &AP_INIState, sizeof before), 0) << c.error;
    }
}

// Trace: minute "-1" is stored as 4294967295, and circle "300" goes into a byte as 300 - 256 = 44.
// The empty second label leaves slot 1 empty rather than shifting names up. "d.pat" sits at label
// index 3, past the three slots in use, so slot 3 stays empty.
TEST_F(DramDoneTest, NamesKeepTheirLabelPositionsAndValuesWrapAsStored) {
    // A name of 29 characters fits; the fourth label lies past the three slots in use.
    const std::string name29(29, 'x');
    DramDoneResult r = DramTestDone(AP_INIState, "/pat", {"a.pat", "", name29, "d.pat"}, DramMode::Minute, "-1", "300");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(FieldText(AP_INIState.ucDRAMPatinRoot), "/pat");
    EXPECT_EQ(Slot(0), "a.pat");
    EXPECT_EQ(Slot(1), "");
    EXPECT_EQ(Slot(2), name29);
    EXPECT_EQ(Slot(3), "");
    EXPECT_EQ(Slot(5), ""); // every slot was emptied first
    EXPECT_EQ(FieldText(AP_INIState.ucDRAMTestMode), "Minute");
    EXPECT_EQ(AP_INIState.ulDRAMMinuteVal, 4294967295u);
    EXPECT_EQ(AP_INIState.ucDRAMCircleVal, 44);
    // DramSlotNames matches names exactly, and an empty name never matches, even though empty
    // slots exist.
    EXPECT_TRUE(DramSlotNames(AP_INIState, name29));
    EXPECT_FALSE(DramSlotNames(AP_INIState, "A.pat")); // letter case counts
    EXPECT_FALSE(DramSlotNames(AP_INIState, ""));

    // The minute edit shows 4294967295 now; Done takes that text back. Normal needs no file.
    r = DramTestDone(AP_INIState, "/pat", {}, DramMode::Normal, "4294967295", "$10");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(AP_INIState.ulDRAMMinuteVal, 4294967295u);
    EXPECT_EQ(AP_INIState.ucDRAMCircleVal, 16);
    EXPECT_EQ(FieldText(AP_INIState.ucDRAMTestMode), "Normal");

    // "Circle2" maps to Circle. The lowercase "normal" is refused, and a refusal leaves the
    // out-parameter as it was.
    DramMode mode = DramMode::Minute;
    EXPECT_TRUE(DramModeOf("Circle2", mode));
    EXPECT_EQ(mode, DramMode::Circle);
    EXPECT_FALSE(DramModeOf("normal", mode));
    EXPECT_EQ(mode, DramMode::Circle);
}

// Creates three .pat files, a .txt file and a subfolder. The list count of 4 shows that folders
// are left out and that no extension mask is applied.
class DramTestFormTest : public WindowTest {
protected:
    DramTestFormTest() {
        folder_ = Home() / "pat";
        std::filesystem::create_directories(folder_ / "sub");
        for (const char* f : {"P01.pat", "P02.pat", "P03.pat", "notes.txt"})
            std::ofstream(folder_ / f) << "x";
        Prepare();
    }
    // The record's choice (the main window's settings load replaces it).
    void Prepare() {
        // Stores P01 in slot 3 and P02 in slot 0, so the tests can show that ticks follow the file
        // list, not the slot order.
        std::memset(&AP_INIState, 0, sizeof AP_INIState);
        AP_INIState.ucMaxDRAMPatinFiles = 5;
        settings::StoreText(AP_INIState.ucDRAMPatinRoot, folder_.string());
        settings::StoreText(DramPatternSlot(AP_INIState, 3), 30, "P01.pat");
        settings::StoreText(DramPatternSlot(AP_INIState, 0), 30, "P02.pat");
        settings::StoreText(AP_INIState.ucDRAMTestMode, "Minute");
        AP_INIState.ulDRAMMinuteVal = 4294967295u;
        AP_INIState.ucDRAMCircleVal = 3;
    }
    ~DramTestFormTest() override { std::memset(&AP_INIState, 0, sizeof AP_INIState); }

    // Searches the kDramPatternBoxes boxes by their text and returns nullptr if no box carries
    // that name.
    static QCheckBox* Box(TDRAMTestForm& f, const char* name) {
        for (int i = 0; i < kDramPatternBoxes; ++i)
            if (QCheckBox* b = f.FileBox(i); b != nullptr && b->text() == name)
                return b;
        return nullptr;
    }
    // Collects labels until SelectionLabel returns nullptr, so the list length equals the number
    // of labels the form built, which is the record's file limit (5 here, 2 in the overflow test).
    static QStringList Labels(TDRAMTestForm& f) {
        QStringList l;
        for (int j = 0; f.SelectionLabel(j) != nullptr; ++j)
            l << f.SelectionLabel(j)->text();
        return l;
    }
    std::filesystem::path folder_;
};

TEST_F(DramTestFormTest, StoredSlotsTickInFileOrderAndDoneStoresTheLabels) {
    TDRAMTestForm form;
    form.show();
    EXPECT_EQ(form.windowTitle(), "Test Sequence Setting");
    EXPECT_EQ(form.Folder().toStdString(), folder_.string());
    EXPECT_EQ(form.findChild<QListWidget*>("FileListBox1")->count(), 4); // every ordinary file, no mask
    EXPECT_EQ(form.findChild<QCheckBox*>("TCBX3_PatFiles")->text(), "notes.txt");
    EXPECT_TRUE(Box(form, "P01.pat")->isChecked());
    EXPECT_TRUE(Box(form, "P02.pat")->isChecked());
    EXPECT_FALSE(Box(form, "P03.pat")->isChecked());
    // P01 comes first although it was stored in slot 3: the labels are filled in file-list order.
    EXPECT_EQ(Labels(form), (QStringList{"P01.pat", "P02.pat", "", "", ""}));
    EXPECT_EQ(form.findChild<QLabel*>("Lab01")->text(), "Selected File:(2)");
    EXPECT_TRUE(form.findChild<QRadioButton*>("SetMinBtn")->isChecked());
    EXPECT_EQ(form.findChild<QLineEdit*>("SetMinEdit")->text(), "4294967295");
    EXPECT_TRUE(Box(form, "P03.pat")->isEnabled());
    // The right column starts one template further right, a row down every second file.
    EXPECT_GT(Box(form, "P02.pat")->x(), Box(form, "P01.pat")->x());
    EXPECT_EQ(Box(form, "P03.pat")->y(), Box(form, "P01.pat")->y() + 40);

    const std::filesystem::path shot = std::filesystem::path(VORLANE_SCREENSHOT_DIR) / "dram_test_form.png";
    std::filesystem::create_directories(shot.parent_path());
    EXPECT_TRUE(testsupport::SaveSettledPicture(form, shot));
    std::cout << "screenshot: " << shot.string() << std::endl;

    // Three chosen, the second cleared, a fourth takes its label.
    Box(form, "P03.pat")->setChecked(true);
    Box(form, "P02.pat")->setChecked(false);
    Box(form, "notes.txt")->setChecked(true);
    EXPECT_EQ(Labels(form), (QStringList{"P01.pat", "notes.txt", "P03.pat", "", ""}));

    // Done hides the form and writes the labels into the slots in label order.
    form.findChild<QPushButton*>("DreamTestDonebtn")->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(Slot(0), "P01.pat");
    EXPECT_EQ(Slot(1), "notes.txt");
    EXPECT_EQ(Slot(2), "P03.pat");
    EXPECT_EQ(Slot(3), "");
    EXPECT_EQ(FieldText(AP_INIState.ucDRAMTestMode), "Minute");
    EXPECT_EQ(AP_INIState.ulDRAMMinuteVal, 4294967295u);

    // The choice travels with the record into the drive's MP setting page.
    std::vector<uint8_t> page(16384);
    BuildMpSettingPage(page);
    // The page holds the record after a header of kMpSettingHeadBytes, so a field sits at that
    // header size plus the field's offset within the record.
    const std::size_t at = kMpSettingHeadBytes + offsetof(AP_INIState_T, ucDRAMPatin00);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(page.data() + at), 7), "P01.pat");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(page.data() + kMpSettingHeadBytes +
                                                        offsetof(AP_INIState_T, ucDRAMTestMode)),
                          6),
              "Minute");
}

TEST_F(DramTestFormTest, OverflowNormalGreysAndCancelDropsTheView) {
    AP_INIState.ucMaxDRAMPatinFiles = 2;
    TDRAMTestForm form;
    form.show();
    // With the limit lowered to 2, the slot-3 name is not read, which leaves only P02 ticked.
    EXPECT_FALSE(Box(form, "P01.pat")->isChecked()); // its slot 3 lies past the two in use
    Box(form, "P01.pat")->setChecked(true);
    Box(form, "P03.pat")->setChecked(true); // two labels, both full now
    // The tick that would exceed the limit raises exactly this one notice and is unticked again.
    EXPECT_EQ(notices_.texts(), (std::vector<std::string>{"Selected .pat Files over 2!!"}));
    EXPECT_FALSE(Box(form, "P03.pat")->isChecked());
    EXPECT_EQ(Labels(form), (QStringList{"P02.pat", "P01.pat"}));

    // Normal greys every box and label, and Done still stores the names.
    form.findChild<QRadioButton*>("NormalBtn")->click();
    for (const char* name : {"P01.pat", "notes.txt"})
        EXPECT_FALSE(Box(form, name)->isEnabled()) << name;
    EXPECT_FALSE(form.SelectionLabel(0)->isEnabled());
    EXPECT_FALSE(form.findChild<QScrollArea*>("Check_ScrollBox")->isEnabled());
    EXPECT_FALSE(form.findChild<QScrollArea*>("Select_ScrollBox")->isEnabled());
    form.findChild<QLineEdit*>("SetCirdeEdit")->setText("x");
    form.findChild<QPushButton*>("DreamTestDonebtn")->click();
    EXPECT_TRUE(form.isVisible()); // the bad circle value keeps it open, nothing stored
    EXPECT_EQ(FieldText(AP_INIState.ucDRAMTestMode), "Minute");
    form.findChild<QLineEdit*>("SetCirdeEdit")->setText("300");
    form.findChild<QPushButton*>("DreamTestDonebtn")->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(FieldText(AP_INIState.ucDRAMTestMode), "Normal");
    EXPECT_EQ(Slot(0), "P02.pat");
    EXPECT_EQ(Slot(1), "P01.pat");
    // The circle value wraps the same way here: 300 is stored as 44.
    EXPECT_EQ(AP_INIState.ucDRAMCircleVal, 44);

    // Done left the view as it was; Cancel drops it and keeps the record, and the next
    // showing builds it again from the slots.
    form.show();
    EXPECT_EQ(Labels(form), (QStringList{"P02.pat", "P01.pat"}));
    Box(form, "P02.pat")->setChecked(false);
    form.findChild<QPushButton*>("DreamTestCancelbtn")->click();
    // Cancel empties the labels but leaves the slots untouched, as Slot(0) shows.
    EXPECT_EQ(Labels(form), (QStringList{"", ""}));
    EXPECT_EQ(Slot(0), "P02.pat");
    form.show();
    // The slots hold P02 then P01, but rebuilding the view ticks the names in file-list order.
    EXPECT_EQ(Labels(form), (QStringList{"P01.pat", "P02.pat"})); // file-list order
    form.close();
}

// Just constructing the form on a missing folder is enough to set the record's mode to Normal.
TEST_F(DramTestFormTest, AMissingFolderMeansNormalAndBoxesStopAtOneThousand) {
    settings::StoreText(AP_INIState.ucDRAMPatinRoot, (Home() / "gone").string());
    TDRAMTestForm form;
    EXPECT_EQ(FieldText(AP_INIState.ucDRAMTestMode), "Normal");
    const std::filesystem::path many = Home() / "many";
    std::filesystem::create_directories(many);
    for (int i = 0; i < 1003; ++i)
        std::ofstream(many / ("f" + std::to_string(1000 + i) + ".pat"));
    form.ChangeFolder(QString::fromStdString(many.string()));
    // The list shows all 1003 files, but only 1000 check boxes are created, and FileBox(999) is
    // the last one.
    EXPECT_EQ(form.findChild<QListWidget*>("FileListBox1")->count(), 1003);
    EXPECT_NE(form.FileBox(999), nullptr);
    EXPECT_EQ(form.findChildren<QCheckBox*>(QRegularExpression("^TCBX")).size(), 1000);
}

// "Assign Pattern" reaches the dialog through its opener.
TEST_F(DramTestFormTest, TheOpenerShowsTheDialogModally) {
    auto window = StartedForm();
    // StartedForm's settings load replaced the record, so Prepare runs again to restore the test's
    // choice.
    Prepare();
    ResetDialogOpeners();
    DRAMTestForm = new TDRAMTestForm(window.get());
    QStringList labels;
    // A zero-delay timer fires only once the event loop runs, which happens inside the opener's
    // modal wait. Clicking Done there closes the dialog and lets dramTest return.
    QTimer::singleShot(0, [&] {
        labels = Labels(*DRAMTestForm);
        DRAMTestForm->findChild<QPushButton*>("DreamTestDonebtn")->click();
    });
    Dialogs().dramTest(window.get());
    EXPECT_EQ(labels.first(), "P01.pat");
    EXPECT_EQ(Slot(0), "P01.pat");
    // The dialog was created with new and is deleted here, before the window goes out of scope.
    // Deleting a QObject removes it from its parent's list of children.
    delete DRAMTestForm;
}

} // namespace
