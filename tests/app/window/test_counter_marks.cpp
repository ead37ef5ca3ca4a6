// The station's counter marks, through the window on the demo's simulated drives as a line uses
// it: lots run with START, each drive that passed booted and its IDENTIFY read after every lot,
// recipes saved and loaded through the File menu, the INI editor from the Tools menu, restarts.
// Whatever settings file a read takes its counters from, no serial number or WWN reaches two
// drives.
#include "counter_marks_fixture.h"

#include <QComboBox>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace pages = settings::pages;
using testsupport::ReadFile;
using testsupport::WriteFile;

// A shift: a lot, the settings saved as a recipe (the file in use from
// then on), two lots, the INI editor's Apply of one key, a lot, and the next morning's start,
// which reads MPTOOL.ini as the first lot left it.
TEST_F(CounterMarksTest, ARecipeSavedMidShiftTheEditorAndARestartGiveNoNumberTwice) {
    SetKeys(Home() / "MPTOOL.ini", {{"UIDAutoInc", "1"}});
    auto form = StartProgram();
    Lot(*form, "lot 1");
    const std::string lot1Ini = ReadFile(Home() / "MPTOOL.ini");
    const fs::path recipe = Home() / "RecipeB.ini";
    WithFileAnswer(recipe, [&] { Menu(*form, "SaveINI"); });
    ASSERT_EQ(form->sMPToolIni, recipe.string());
    EXPECT_EQ(editor_->IniFileName(), recipe.string()); // the editor works on the file in use
    Lot(*form, "lot 2");
    Lot(*form, "lot 3");
    EXPECT_EQ(last_[0].serial, "YW_000000007");
    EXPECT_EQ(last_[2].serial, "YW_000000009");
    EXPECT_EQ(Mark(true, "YW_#########"), "00000000A");
    EXPECT_EQ(Mark(false, "000000"), "000000009");

    OpenFromMenu(*form, "INISetting", *editor_, [&] {
        ApplyBackgroundTextInTree(*editor_, "LINE B");
        editor_->findChild<QPushButton*>("CancelButton")->click();
    });
    EXPECT_EQ(testsupport::IniKeyValue(ReadFile(recipe), "BackGroundText"), "LINE B");
    EXPECT_TRUE(ReadFile(Home() / "MPTOOL.ini") == lot1Ini); // the editor left it alone
    EXPECT_STREQ(AP_INIState.SerialNum, "00000000A");
    EXPECT_STREQ(AP_INIState.UID, "000000009");
    Lot(*form, "lot 4");

    const std::size_t told = prompts_.Requests().size();
    form = Restart(std::move(form));
    EXPECT_EQ(testsupport::IniKeyValue(ReadFile(Home() / "MPTOOL.ini"), "SerialNum"), "000000004");
    EXPECT_STREQ(AP_INIState.SerialNum, "00000000D");
    EXPECT_STREQ(AP_INIState.UID, "00000000C");
    const auto messages = CounterMessages(told);
    ASSERT_EQ(messages.size(), 1u);
    const std::string file = (Home() / "MPTOOL.ini").string();
    EXPECT_EQ(messages[0].text.toStdString(),
              "The SN counter 000000004 of " + file +
                  " is below the mark 00000000D this station keeps for the mask YW_#########: it is raised to "
                  "00000000D.\nThe UID (WWN) counter 000000003 of " +
                  file +
                  " is below the mark 00000000C this station keeps for the OUI 000000: it is raised to 00000000C.");
    Lot(*form, "the next morning");
}

// The sample settings number the WWNs per drive: in two lots of the demo's drives no WWN that a
// passed drive reports in IDENTIFY is on another drive.
TEST_F(CounterMarksTest, TheSampleGivesEveryDriveAWwnOfItsOwn) {
    auto form = StartProgram();
    Lot(*form, "lot 1");
    Lot(*form, "lot 2");
    EXPECT_EQ(wwns_.size(), 4u);
    EXPECT_EQ(wwns_.count(std::string(16, '0')), 0u); // each drive got a WWN
}

// Every read of settings goes through the marks: the start, Tools > Options' Apply, the INI
// editor's Apply, Add and Delete, and File > Load INI, each on a file in use whose counter was
// put back below the mark (after the menu's own save of the settings), raise it and tell it once.
TEST_F(CounterMarksTest, EveryReadOfSettingsRaisesACounterBelowItsMark) {
    WriteFile(Home() / "CounterMarks.txt", "SN\t00000000A\tYW_#########\n");
    auto form = StartProgram();
    EXPECT_STREQ(AP_INIState.SerialNum, "00000000A");
    EXPECT_EQ(CounterMessages(0).size(), 1u);
    TOptionsForm options;
    OptionsForm = &options;
    const fs::path ini = Home() / "MPTOOL.ini";
    const auto lower = [&ini] { SetKeys(ini, {{"SerialNum", "000000004"}}); };
    const auto inTree = [&](const std::function<void()>& change) {
        OpenFromMenu(*form, "INISetting", *editor_, [&] {
            change();
            editor_->findChild<QPushButton*>("CancelButton")->click();
        });
    };
    const auto select = [&](const char* section, const char* key) {
        QTreeWidgetItem* node = KeyNode(*editor_->Tree(), section, key);
        ASSERT_NE(node, nullptr) << key;
        editor_->Tree()->setCurrentItem(node);
        editor_->INISettingTreeViewClick();
    };
    struct Read {
        const char* name;
        std::function<void()> read;
    };
    const Read reads[] = {
        {"Options",
         [&] {
             OpenFromMenu(*form, "Options", options, [&] {
                 ApplyBackgroundText(options, "OPTIONS", lower);
                 options.findChild<QPushButton*>("CancelButton")->click();
             });
         }},
        {"INI Setting Apply", [&] { inTree([&] { ApplyBackgroundTextInTree(*editor_, "TREE", lower); }); }},
        {"INI Setting Add",
         [&] {
             inTree([&] {
                 select("Setting", "BackGroundText");
                 lower();
                 WithAnswer("AddedKey", [&] { editor_->PopupMenu()->findChild<QAction*>("INISettingAdd")->trigger(); });
             });
         }},
        {"INI Setting Delete",
         [&] {
             inTree([&] {
                 select("Setting", "AddedKey");
                 lower();
                 editor_->PopupMenu()->findChild<QAction*>("INISettingDelete")->trigger();
             });
         }},
        {"Load INI",
         [&] {
             lower();
             WithFileAnswer(ini, [&] { Menu(*form, "LoadINI"); });
         }},
    };
    for (const Read& r : reads) {
        const std::size_t told = prompts_.Requests().size();
        r.read();
        EXPECT_STREQ(AP_INIState.SerialNum, "00000000A") << r.name;
        EXPECT_EQ(CounterMessages(told).size(), 1u) << r.name;
    }
    OptionsForm = nullptr;
}

// A copy of the settings taken after the first lot, loaded after the third (the counters go
// up to the marks, one message tells it), then a restart on the MPTOOL.ini that the loaded file
// left behind.
TEST_F(CounterMarksTest, ALowerCopyLoadedThenARestartGiveNoNumberTwice) {
    SetKeys(Home() / "MPTOOL.ini", {{"UIDAutoInc", "1"}});
    auto form = StartProgram();
    Lot(*form, "lot 1");
    fs::copy_file(Home() / "MPTOOL.ini", Home() / "RecipeC.ini");
    Lot(*form, "lot 2");
    Lot(*form, "lot 3");
    const std::size_t told = prompts_.Requests().size();
    WithFileAnswer(Home() / "RecipeC.ini", [&] { Menu(*form, "LoadINI"); });
    EXPECT_EQ(CounterMessages(told).size(), 1u);
    EXPECT_STREQ(AP_INIState.SerialNum, "00000000A");
    EXPECT_EQ(editor_->IniFileName(), (Home() / "RecipeC.ini").string());
    Lot(*form, "lot 4");
    form = Restart(std::move(form));
    Lot(*form, "the next morning");
}

// Marks made by a hexadecimal counter, read into settings that count in decimal: each counter
// becomes the first decimal one not below its mark, START runs, and no number comes twice.
TEST_F(CounterMarksTest, HexMarksReadIntoDecimalSettingsStartAboveThem) {
    SetKeys(Home() / "MPTOOL.ini", {{"UIDAutoInc", "1"}, {"SerialNum", "000000008"}, {"UID", "000000008"}});
    auto form = StartProgram();
    Lot(*form, "hexadecimal lot");
    EXPECT_EQ(Mark(true, "YW_#########"), "00000000B");
    EXPECT_EQ(Mark(false, "000000"), "00000000B");
    form.reset();
    SetKeys(Home() / "MPTOOL.ini",
            {{"SNDecimal", "1"}, {"UIDDecimal", "1"}, {"SerialNum", "000000001"}, {"UID", "000000001"}});
    form = Restart(std::move(form));
    EXPECT_STREQ(AP_INIState.SerialNum, "000000010");
    EXPECT_STREQ(AP_INIState.UID, "000000010");
    Lot(*form, "decimal lot");
    EXPECT_EQ(gPortDevInfo[0].nExecuteStatus, 1);
    EXPECT_EQ(last_[0].serial, "YW_000000010");
}

// The UID mark moves past every WWN a lot wrote: read lower from a file whose UIDAutoInc is 0
// and raised, then UIDAutoInc chosen on the page, the WWNs go on above the marked ones; a lot
// that does not advance the UID gives its drives one WWN and moves the mark past it.
TEST_F(CounterMarksTest, TheUidMarkMovesPastEveryWwnALotWrote) {
    SetKeys(Home() / "MPTOOL.ini", {{"UIDAutoInc", "1"}});
    auto form = StartProgram();
    Lot(*form, "lot 1");
    ASSERT_EQ(Mark(false, "000000"), "000000003");
    const std::string sample = ReadFile(Home() / "MPTOOL.ini");
    WriteFile(Home() / "NoAutoUid.ini", sample);
    SetKeys(Home() / "NoAutoUid.ini", {{"UIDAutoInc", "0"}, {"UID", "000000001"}});
    WithFileAnswer(Home() / "NoAutoUid.ini", [&] { Menu(*form, "LoadINI"); });
    EXPECT_STREQ(AP_INIState.UID, "000000003");
    form->findChild<QComboBox*>("UIDInputComboBox")->setCurrentIndex(2); // auto-increment, hexadecimal
    Lot(*form, "lot 2");
    EXPECT_EQ(Mark(false, "000000"), "000000006");

    form->findChild<QComboBox*>("UIDInputComboBox")->setCurrentIndex(0); // one WWN for every drive
    Lot(*form, "lot with one WWN", false);
    EXPECT_EQ(last_[0].wwn, "5000000000000006");
    EXPECT_EQ(last_[2].wwn, last_[0].wwn);
    EXPECT_EQ(Mark(false, "000000"), "000000007");
    EXPECT_EQ(Mark(true, "YW_#########"), "00000000A"); // the serials went on
}

// Another mask is another range: it keeps its file's counter, and the first mask's range keeps
// its mark for when it comes back.
TEST_F(CounterMarksTest, ANewMaskStartsFromItsOwnCounter) {
    auto form = StartProgram();
    Lot(*form, "lot 1", false); // UIDAutoInc 0: one WWN for every drive
    form.reset();
    SetKeys(Home() / "MPTOOL.ini", {{"SerialString", "ZZ_#########"}, {"SerialNum", "000000001"}});
    form = Restart(std::move(form));
    EXPECT_STREQ(AP_INIState.SerialNum, "000000001");
    Lot(*form, "new mask", false);
    EXPECT_EQ(last_[0].serial, "ZZ_000000001");
    EXPECT_EQ(Mark(true, "YW_#########"), "000000004");
    EXPECT_EQ(Mark(true, "ZZ_#########"), "000000004");
    form.reset();
    SetKeys(Home() / "MPTOOL.ini", {{"SerialString", "YW_#########"}, {"SerialNum", "000000001"}});
    form = Restart(std::move(form));
    Lot(*form, "first mask again", false);
    EXPECT_EQ(last_[0].serial, "YW_000000004");
}

// A mask typed with one '#' too many (YW_##########) ran at SNLength 12 in an earlier build: its
// 13th place cut, its drives got YW_#########'s serials, and their mark went under the longer
// text. The recipe's master copy, loaded after, counts from that mark too, and the file keeps
// the line as it is: no serial reaches two drives.
TEST_F(CounterMarksTest, AMarkUnderALongerMaskCountsForTheMaskItCutsTo) {
    SetKeys(Home() / "MPTOOL.ini", {{"UIDAutoInc", "1"}});
    fs::copy_file(Home() / "MPTOOL.ini", Home() / "Master.ini");
    auto form = StartProgram();
    Lot(*form, "lot 1");
    Lot(*form, "lot 2 (the mask with one '#' too many)");
    // The marks as that build left them: lot 1's under the mask, lot 2's under the typed text.
    WriteFile(Home() / "CounterMarks.txt",
              "SN\t000000004\tYW_#########\r\nSN\t000000007\tYW_##########\r\nUID\t000000007\t000000\r\n");
    const std::size_t told = prompts_.Requests().size();
    WithFileAnswer(Home() / "Master.ini", [&] { Menu(*form, "LoadINI"); });
    EXPECT_EQ(CounterMessages(told).size(), 1u);
    EXPECT_STREQ(AP_INIState.SerialNum, "000000007");
    Lot(*form, "the master copy");
    EXPECT_EQ(last_[0].serial, "YW_000000007");
    EXPECT_EQ(Mark(true, "YW_#########"), "00000000A");
    EXPECT_EQ(Mark(true, "YW_##########"), "000000007");
}

// A kill between the two saves of a run's counters: the marks are saved, the settings file in
// use (a recipe) is not yet, and MPTOOL.ini is as the first lot left it. The start on those
// files goes on above every number the killed lot planned. (The test's lot goes on after the
// files are taken, so its drives carry those numbers: the strictest case.)
TEST_F(CounterMarksTest, AKillBetweenTheMarksAndTheSettingsFileSkipsNumbers) {
    SetKeys(Home() / "MPTOOL.ini", {{"UIDAutoInc", "1"}});
    auto form = StartProgram();
    Lot(*form, "lot 1");
    WithFileAnswer(Home() / "RecipeB.ini", [&] { Menu(*form, "SaveINI"); });
    Lot(*form, "lot 2");
    std::map<std::string, std::string> atKill;
    app::SetCounterSaveHookForTest([&] {
        for (const char* name : {"CounterMarks.txt", "MPTOOL.ini", "RecipeB.ini"})
            atKill[name] = ReadFile(Home() / name);
    });
    Lot(*form, "killed lot");
    app::SetCounterSaveHookForTest({});
    EXPECT_NE(atKill["CounterMarks.txt"].find("SN\t00000000A\tYW_#########"), std::string::npos);
    EXPECT_EQ(testsupport::IniKeyValue(atKill["RecipeB.ini"], "SerialNum"), "000000007");
    editor_.reset();
    form.reset();
    for (const auto& [name, text] : atKill)
        WriteFile(Home() / name, text);
    form = Restart(nullptr);
    EXPECT_STREQ(AP_INIState.SerialNum, "00000000A");
    Lot(*form, "after the kill");
}

// A marks file that is there but cannot be used refuses the start, with a message naming it;
// no file is changed (the marks file neither), and a FIFO in its place does not hold the start.
TEST_F(CounterMarksTest, AMarksFileThatCannotBeUsedRefusesTheStart) {
    const fs::path marks = Home() / "CounterMarks.txt";
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* why;
    };
    const std::string bom = "\xEF\xBB\xBFSN\t000000004\tYW_#########\r\n";
    const std::vector<Case> cases = {
        {"a folder", [&] { fs::create_directory(marks); }, "it is not a regular file"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(marks.c_str(), 0600), 0); }, "it is not a regular file"},
        {"no counter", [&] { WriteFile(marks, "SN\t00000000a\tYW_#########\n"); },
         "line 1 is no counter mark (\"SN 00000000a YW_#########\")"},
        {"saved with a byte-order mark", [&] { WriteFile(marks, bom); },
         "line 1 begins with a UTF-8 byte-order mark: save the file without it"},
        {"unreadable",
         [&] {
             WriteFile(marks, "SN\t000000009\tYW_#########\n");
             ::chmod(marks.c_str(), 0);
         },
         "it cannot be read (Permission denied)"},
    };
    const std::string ini = ReadFile(Home() / "MPTOOL.ini");
    for (const Case& c : cases) {
        if (std::string(c.name) == "unreadable" && ::geteuid() == 0)
            continue; // root reads it whatever its access bits say
        SCOPED_TRACE(c.name);
        fs::remove_all(marks);
        c.make();
        notices_.clear();
        {
            auto form = NewForm();
            EXPECT_TRUE(form->StartFailed());
        }
        EXPECT_EQ(notices_.texts(),
                  std::vector<std::string>{"The counter marks file " + marks.string() + " cannot be used (" + c.why +
                                           "): the settings were not loaded, so that no serial number or WWN is "
                                           "handed out twice.\n"});
        EXPECT_TRUE(ReadFile(Home() / "MPTOOL.ini") == ini); // not saved after the refused load
        if (std::string(c.name) == "saved with a byte-order mark") {
            EXPECT_EQ(ReadFile(marks), bom);
        }
        ResetProgramState();
    }
}

// A run whose marks cannot be saved does not start, as one whose settings file cannot be saved:
// no drive is written, and the counters stay where they were, in the window and in MPTOOL.ini.
TEST_F(CounterMarksTest, AMarkThatCannotBeSavedRefusesTheRun) {
    auto form = StartProgram();
    const fs::path marks = Home() / "CounterMarks.txt";
    fs::create_directory(marks); // in the file's place since the start read it as missing
    const std::size_t written = scenario_->Drive("ssd1")->WrittenPageCount();
    const std::string counter = testsupport::IniKeyValue(ReadFile(Home() / "MPTOOL.ini"), "SerialNum");
    notices_.clear();
    Start(*form);
    EXPECT_EQ(notices_.texts(), std::vector<std::string>{"The counter marks " + marks.string() +
                                                         " could not be saved (it is not a regular file); the run "
                                                         "does not start!\n"});
    EXPECT_EQ(scenario_->Drive("ssd1")->WrittenPageCount(), written);
    EXPECT_STREQ(AP_INIState.SerialNum, counter.c_str());
    EXPECT_EQ(testsupport::IniKeyValue(ReadFile(Home() / "MPTOOL.ini"), "SerialNum"), counter);
    EXPECT_TRUE(fs::is_directory(marks));
}

// A counter typed on the settings page below its mark is raised by START as a read raises it,
// told in one message before any number is given, and the lot goes on from the mark.
TEST_F(CounterMarksTest, ACounterTypedBelowItsMarkIsRaisedAtStart) {
    auto form = StartProgram();
    Lot(*form, "lot 1", false); // UIDAutoInc 0: one WWN for every drive
    Lot(*form, "lot 2", false);
    form->findChild<QLineEdit*>("SerialNumLabeledEdit")->setText("000000002");
    const std::size_t told = prompts_.Requests().size();
    Lot(*form, "typed below its mark", false);
    const auto messages = CounterMessages(told);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "The SN counter 000000002 on the settings page is below the mark 000000007 this "
                                "station keeps for the mask YW_#########: it is raised to 000000007.");
    EXPECT_EQ(last_[0].serial, "YW_000000007");
    EXPECT_EQ(Mark(true, "YW_#########"), "00000000A");
    EXPECT_EQ(form->findChild<QLineEdit*>("SerialNumLabeledEdit")->text(), "00000000A");
}

// With AutoExecuteQuit the start's raise is logged and shown in a message that does not wait:
// the automatic START runs from the raised counter.
TEST_F(CounterMarksTest, WithAutoExecuteQuitTheRaiseDoesNotHoldTheAutomaticStart) {
    WriteFile(Home() / "CounterMarks.txt", "SN\t000000005\tYW_#########\n");
    auto form = NewForm();
    gZQGlobal.bAutoExecuteQuit = 1; // the command line, read after the window is made
    gZQGlobal.bAutoExecute = 1;
    form->show();
    form->FormShow();
    form->OnTimer129();
    ASSERT_TRUE(ProcessUntil([&] { return form->DiscoveryDone() && !form->PassInProgress(); }));
    const auto messages = CounterMessages(0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_FALSE(messages[0].waits);
    form->AutoTestTimerTimer();
    ASSERT_TRUE(ProcessUntil([&] { return form->RunCompleted(); }));
    EXPECT_EQ(Booted("ssd1", 0).serial, "YW_000000005");
}

} // namespace
