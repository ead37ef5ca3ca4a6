// START takes the counters of the settings page as a read of settings takes a file's: a counter
// typed short gets its zeros in front, an empty one is refused before any drive is touched, and
// one below the station's mark for the mask or OUI in force is raised to it and told once. Through
// the page's own boxes and START on the demo's drives, each drive's IDENTIFY read after every lot.
#include "counter_marks_fixture.h"

#include <QAbstractButton>

namespace {

using testsupport::ReadFile;

// After a lot, the SN and UID boxes emptied and a counter with a blank typed: START refuses each
// before it touches a drive. Then "7" typed into both boxes: the drives get whole numbers.
TEST_F(CounterMarksTest, ACounterTypedEmptyOrShortIsRefusedOrMadeWhole) {
    SetKeys(Home() / "MPTOOL.ini", {{"UIDAutoInc", "1"}});
    auto form = StartProgram();
    Lot(*form, "lot 1");
    auto* sn = form->findChild<QLineEdit*>("SerialNumLabeledEdit");
    auto* uid = form->findChild<QLineEdit*>("UIDLabeledEdit");
    ASSERT_TRUE(sn && uid);
    struct Refused {
        QLineEdit* box;
        const char* typed;
        const char* message;
    } const refused[] = {
        {sn, "", "SN counter is empty!"},
        {uid, "", "UID is empty!"},
        {sn, "00000 00A", "SN counter(00000 00A) holds a character outside 0-9 and A-F!"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.message);
        sn->setText("000000004");
        uid->setText("000000003");
        r.box->setText(r.typed);
        const std::size_t written = scenario_->Drive("ssd1")->WrittenPageCount();
        const std::size_t told = prompts_.Texts().size();
        Start(*form);
        EXPECT_EQ(Told(told), std::vector<std::string>{r.message});
        EXPECT_EQ(scenario_->Drive("ssd1")->WrittenPageCount(), written);
    }
    sn->setText("7");
    uid->setText("7");
    Lot(*form, "typed short");
    EXPECT_EQ(last_[0].serial, "YW_000000007");
    EXPECT_EQ(last_[2].serial, "YW_000000009");
    EXPECT_EQ(last_[0].wwn, "5000000000000007");
    EXPECT_EQ(last_[2].wwn, "5000000000000009");
    // The whole counters are what the page shows and the files keep.
    EXPECT_EQ(sn->text(), "00000000A");
    EXPECT_EQ(uid->text(), "00000000A");
    EXPECT_EQ(testsupport::IniKeyValue(ReadFile(Home() / "MPTOOL.ini"), "SerialNum"), "00000000A");
    EXPECT_EQ(Mark(true, "YW_#########"), "00000000A");
    EXPECT_EQ(Mark(false, "000000"), "00000000A");
}

// Two products at one station: recipe A (YW_, OUI 000000) is MPTOOL.ini, recipe B (ZQ_, OUI
// ABCDEF) is loaded for two lots and A again, whose START STOP ends before its first worker (its
// numbers given back). Then B's mask and OUI are typed into the page while A's counters stand
// there: START raises both to B's marks, tells it once, and the lot goes on above B's numbers.
TEST_F(CounterMarksTest, AMaskAndOuiTypedOnThePageStartAboveTheirMarks) {
    SetKeys(Home() / "MPTOOL.ini", {{"UIDAutoInc", "1"}});
    const std::filesystem::path recipeA = Home() / "RecipeA.ini", recipeB = Home() / "RecipeB.ini";
    std::filesystem::copy_file(Home() / "MPTOOL.ini", recipeA);
    std::filesystem::copy_file(Home() / "MPTOOL.ini", recipeB);
    SetKeys(recipeB, {{"SerialString", "ZQ_#########"}, {"OUI", "ABCDEF"}});
    auto form = StartProgram();
    WithFileAnswer(recipeA, [&] { Menu(*form, "LoadINI"); });
    Lot(*form, "A 1");
    WithFileAnswer(recipeB, [&] { Menu(*form, "LoadINI"); });
    Lot(*form, "B 1");
    Lot(*form, "B 2");
    ASSERT_EQ(Mark(true, "ZQ_#########"), "000000007");
    ASSERT_EQ(Mark(false, "ABCDEF"), "000000006");
    WithFileAnswer(recipeA, [&] { Menu(*form, "LoadINI"); });

    int stops = 0;
    app::SetCounterSaveHookForTest([&] {
        if (stops++ == 0)
            form->findChild<QAbstractButton*>("StopSpeedButton")->click();
    });
    Start(*form);
    app::SetCounterSaveHookForTest({});
    ASSERT_EQ(stops, 2); // the save of the numbers, then the save of the numbers given back
    ASSERT_STREQ(AP_INIState.SerialNum, "000000004");
    ASSERT_STREQ(AP_INIState.UID, "000000003");

    form->findChild<QLineEdit*>("SerialNum_StringEdit")->setText("ZQ_#########");
    form->findChild<QLineEdit*>("OUILabeledEdit")->setText("ABCDEF");
    const std::size_t told = prompts_.Requests().size();
    Lot(*form, "B typed on the page");
    const auto messages = CounterMessages(told);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text.toStdString(),
              "The SN counter 000000004 on the settings page is below the mark 000000007 this station keeps for the "
              "mask ZQ_#########: it is raised to 000000007.\nThe UID (WWN) counter 000000003 on the settings page is "
              "below the mark 000000006 this station keeps for the OUI ABCDEF: it is raised to 000000006.");
    EXPECT_EQ(last_[0].serial, "ZQ_000000007");
    EXPECT_EQ(last_[0].wwn, "5ABCDEF000000006");
    EXPECT_EQ(testsupport::IniKeyValue(ReadFile(recipeA), "SerialNum"), "00000000A");
}

} // namespace
