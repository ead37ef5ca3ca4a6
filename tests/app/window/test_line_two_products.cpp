// One shift of two products at one station, as a line runs it: recipe A (YW_, OUI 000000) and
// recipe B (ZQ_, OUI ABCDEF) loaded from the File menu, and masks, OUIs and counters typed on the
// Device Setting page, both ways; SNErrReuse on, and ssd3's download failing before its
// information page in the lot before each switch. After every lot each drive that passed boots
// and its IDENTIFY is read: no serial or WWN twice, no '#' in a serial, none outside the mask in
// force.
#include "counter_marks_fixture.h"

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

} // namespace
