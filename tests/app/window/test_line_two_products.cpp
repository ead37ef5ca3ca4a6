// One shift of two products at one station, as a line runs it: recipe A (YW_, OUI 000000) and
// recipe B (ZQ_, OUI ABCDEF) loaded from the File menu, and masks, OUIs and counters typed on the
// Device Setting page, both ways; SNErrReuse on, and ssd3's download failing before its
// information page in the lot before each switch. After every lot each drive that passed boots
// and its IDENTIFY is read: no serial or WWN twice, no '#' in a serial, none outside the mask in
// force.
#include "counter_marks_fixture.h"

#include <QComboBox>

namespace {

TEST_F(CounterMarksTest, TwoProductsSwitchedBothWaysGiveEachNumberOnce) {
    SetKeys(Home() / "MPTOOL.ini", {{"UIDAutoInc", "1"}, {"SNErrReuse", "1"}});
    const std::filesystem::path recipeA = Home() / "RecipeA.ini", recipeB = Home() / "RecipeB.ini";
    std::filesystem::copy_file(Home() / "MPTOOL.ini", recipeA);
    std::filesystem::copy_file(Home() / "MPTOOL.ini", recipeB);
    SetKeys(recipeB, {{"SerialString", "ZQ_#########"}, {"OUI", "ABCDEF"}});
    auto form = StartProgram();
    const auto load = [&](const std::filesystem::path& recipe) {
        WithFileAnswer(recipe, [&] { Menu(*form, "LoadINI"); });
    };
    const auto type = [&](const char* mask, const char* oui, const char* counter, const char* uid) {
        form->findChild<QLineEdit*>("SerialNum_StringEdit")->setText(mask);
        form->findChild<QLineEdit*>("OUILabeledEdit")->setText(oui);
        form->findChild<QLineEdit*>("SerialNumLabeledEdit")->setText(counter);
        form->findChild<QLineEdit*>("UIDLabeledEdit")->setText(uid);
    };
    // ssd1 passes, ssd2 fails before its download, ssd3's download fails: its serial is recycled.
    const auto lotWithAFailedDownload = [&](const std::string& lot) {
        FailDownloadBeforeItsSerial("ssd3");
        Lot(*form, lot, true, 1);
        EXPECT_EQ(gPortDevInfo[2].nErrorCode, 10) << lot; // Download
    };
    load(recipeA);
    lotWithAFailedDownload("A, loaded");
    load(recipeB);
    lotWithAFailedDownload("B, loaded");
    type("YW_#########", "000000", "1", "0"); // the first numbers of A, typed short
    lotWithAFailedDownload("A, typed");
    type("ZQ_#########", "ABCDEF", "1", "0");
    lotWithAFailedDownload("B, typed");
    load(recipeA); // the counters A's file kept from its first lot
    FailDownloadBeforeItsSerial("ssd3", 0);
    Lot(*form, "A, loaded again");
    EXPECT_EQ(last_[0].serial, "YW_000000007");
    EXPECT_EQ(last_[2].serial, "YW_000000009");
    EXPECT_EQ(last_[2].wwn, "5000000000000008");
}

// The same shift with a bar-code recipe C (A's mask and OUI) whose prompts are sometimes
// cancelled, and a bench between lots: "Don't Auto Increase" chosen for the serial and the UID on
// the Device Setting page, a first bench lot whose ssd3 fails its download before its serial, a
// second one for a returned drive whose own serial is typed in, then auto increase chosen again.
// Each bench lot gives its drive the station's next number and WWN, and the line goes on above
// them.
TEST_F(CounterMarksTest, ABarCodeRecipeAndABenchWithoutAutoIncreaseGiveEachNumberOnce) {
    SetKeys(Home() / "MPTOOL.ini", {{"UIDAutoInc", "1"}, {"SNErrReuse", "1"}});
    const std::filesystem::path recipeA = Home() / "RecipeA.ini", recipeB = Home() / "RecipeB.ini",
                                recipeC = Home() / "RecipeC.ini";
    for (const auto& recipe : {recipeA, recipeB, recipeC})
        std::filesystem::copy_file(Home() / "MPTOOL.ini", recipe);
    SetKeys(recipeB, {{"SerialString", "ZQ_#########"}, {"OUI", "ABCDEF"}});
    SetKeys(recipeC, {{"EnBarCode", "1"}});
    // The operator scans ssd1's label and cancels the other prompts.
    OperatorAtPrompts([](int port, int) -> std::optional<std::string> {
        if (port == 1)
            return std::string("YW_900000001");
        return std::nullopt;
    });
    auto form = StartProgram();
    const auto load = [&](const std::filesystem::path& recipe) {
        WithFileAnswer(recipe, [&] { Menu(*form, "LoadINI"); });
    };
    const auto autoIncrease = [&](int item) { // 0: "Don't Auto Increase"; 2: in hexadecimal
        form->findChild<QComboBox*>("SNInputComboBox")->setCurrentIndex(item);
        form->findChild<QComboBox*>("UIDInputComboBox")->setCurrentIndex(item);
    };
    load(recipeA);
    Lot(*form, "A 1");
    load(recipeC);
    form->RefreshButtonClick();
    ASSERT_TRUE(ProcessUntil([&] { return form->DiscoveryDone() && !form->PassInProgress(); }));
    Lot(*form, "C, ssd3's prompt cancelled");
    EXPECT_EQ(last_[0].serial, "YW_900000001");

    load(recipeA);
    autoIncrease(0);
    FailDownloadBeforeItsSerial("ssd3");
    Lot(*form, "bench 1", true, 1);
    EXPECT_EQ(last_[0].serial, "YW_000000006");
    EXPECT_EQ(last_[0].wwn, "5000000000000006");
    EXPECT_EQ(gPortDevInfo[2].nErrorCode, 10); // Download: its number stays retired
    FailDownloadBeforeItsSerial("ssd3", 0);

    PortCheckBox[2]->setChecked(false);
    form->findChild<QLineEdit*>("SerialNumLabeledEdit")->setText("000000001"); // the drive's own
    const std::size_t told = prompts_.Requests().size();
    Lot(*form, "bench 2, a returned drive", true, 1);
    const auto messages = CounterMessages(told);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text.toStdString(),
              "The SN counter 000000001 on the settings page is below the mark 000000007 this station keeps for the "
              "mask YW_#########: it is raised to 000000007. To give a drive the serial it already carries, scan its "
              "label, or use the firmware-update mode, which keeps the drive's own.");
    EXPECT_EQ(last_[0].serial, "YW_000000007");

    PortCheckBox[2]->setChecked(true);
    autoIncrease(2); // the line again (the bench's choice went into RecipeA.ini with its counters)
    Lot(*form, "A after the bench");
    EXPECT_EQ(last_[0].serial, "YW_000000008");
    EXPECT_EQ(last_[0].wwn, "5000000000000008");
    load(recipeB);
    Lot(*form, "B 1");
}

} // namespace
