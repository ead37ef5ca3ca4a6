// A serial mark is kept by the text the drive carries, through the window on the demo's drives: a
// recipe whose mask ends in a blank (the IDENTIFY serial field is filled with blanks after the
// serial), two products of one family one serial place apart, a counter left long by a longer
// SNLength, and the files a start and a run read saved with CR CR LF. After every lot each drive
// that passed boots and its IDENTIFY is read: no serial on two drives, none refused.
#include "counter_marks_fixture.h"

#include <QSpinBox>

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

// An older copy of the recipe whose mask ends in a blank, after two lots of the product: SNLength
// raised to 13, as the refusal "Mask length(13) > 12" invites (the blank does not show in the
// mask box), writes the serials of the mask at 12 and goes on above their mark. Then the two
// recipes used in turn; with SNErrReuse the serial of a failed download under one goes out under
// the other, which writes the same text.
TEST_F(CounterMarksTest, AMaskEndingInABlankGoesOnAboveTheMarkOfTheSerialsItWrites) {
    SetKeys(Home() / "MPTOOL.ini", {{"UIDAutoInc", "1"}, {"SNErrReuse", "1"}});
    const fs::path plain = Home() / "RecipeA.ini", blank = Home() / "RecipeBlank.ini";
    fs::copy_file(Home() / "MPTOOL.ini", plain);
    fs::copy_file(Home() / "MPTOOL.ini", blank);
    SetKeys(blank, {{"SerialString", "YW_######### "}});
    auto form = StartProgram();
    const auto load = [&](const fs::path& recipe) { WithFileAnswer(recipe, [&] { Menu(*form, "LoadINI"); }); };
    Lot(*form, "lot 1");
    Lot(*form, "lot 2");
    load(blank);
    form->findChild<QSpinBox*>("SNLengthSpinEdit")->setValue(13);
    FailDownloadBeforeItsSerial("ssd3"); // its serial YW_000000009 is recycled
    Lot(*form, "the blank recipe at SNLength 13", true, 1);
    EXPECT_EQ(last_[0].serial, "YW_000000007");
    FailDownloadBeforeItsSerial("ssd3", 0);
    load(plain);
    Lot(*form, "the recipe at 12");
    EXPECT_EQ(last_[0].serial, "YW_000000009");
    load(blank); // at 13 since its lot
    Lot(*form, "the blank recipe again");
    load(plain);
    Lot(*form, "the recipe at 12 again");
    EXPECT_EQ(last_[2].serial, "YW_000000011");
    EXPECT_EQ(Mark(true, "YW_#########"), "000000012");
    EXPECT_EQ(Mark(true, "YW_######### "), ""); // no mark of its own
}

// Products YW_######## (SNLength 11, from 00000100) and YW_######### (12, from 500000000) on one
// station, used in turn with Load INI and START between: the shorter one goes on above the
// longer one's first places (an earlier build cut that mask so) and neither is refused.
TEST_F(CounterMarksTest, TwoProductsOneSerialPlaceApartRunInTurn) {
    SetKeys(Home() / "MPTOOL.ini", {{"UIDAutoInc", "1"}});
    const fs::path shorter = Home() / "Short.ini", longer = Home() / "Long.ini";
    fs::copy_file(Home() / "MPTOOL.ini", shorter);
    fs::copy_file(Home() / "MPTOOL.ini", longer);
    SetKeys(
        shorter,
        {{"SerialString", "YW_########"}, {"SNLength", "11"}, {"SerialNum", "00000100"}, {"EndSerialNum", "99999999"}});
    SetKeys(longer, {{"SerialNum", "500000000"}});
    auto form = StartProgram();
    const auto load = [&](const fs::path& recipe) { WithFileAnswer(recipe, [&] { Menu(*form, "LoadINI"); }); };
    load(longer);
    Lot(*form, "long 1");
    const std::size_t told = prompts_.Requests().size();
    load(shorter);
    const auto messages = CounterMessages(told);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text.split('\n')[0].toStdString(), // then the UID's, of its own OUI
              "The SN counter 00000100 of " + shorter.string() +
                  " is below the mark 50000001 this station keeps for the mask YW_######## (from the line \"SN "
                  "500000003 YW_#########\" of CounterMarks.txt): it is raised to 50000001.");
    Lot(*form, "short 1");
    EXPECT_EQ(last_[0].serial, "YW_50000001");
    load(longer);
    Lot(*form, "long 2");
    EXPECT_EQ(last_[0].serial, "YW_500000003");
    load(shorter);
    Lot(*form, "short 2");
    EXPECT_EQ(last_[0].serial, "YW_50000004");
}

// A mark kept under a longer mask whose counter has more characters than the mask in force has
// places: the counter goes on above the number of its first places, and START runs.
TEST_F(CounterMarksTest, ALongerMasksCounterPastThePlacesRaisesAboveItsFirstPlaces) {
    WriteFile(Home() / "CounterMarks.txt", "SN\t1234567891\tYW_##########\r\n");
    SetKeys(Home() / "MPTOOL.ini", {{"SerialNum", "123456780"}, {"UIDAutoInc", "1"}});
    auto form = StartProgram();
    EXPECT_STREQ(AP_INIState.SerialNum, "12345678A");
    Lot(*form, "the lot");
    EXPECT_EQ(last_[0].serial, "YW_12345678A");
    EXPECT_EQ(serials_.count("YW_123456789"), 0u);
}

// A lot at SNLength 13, then SNLength 12 and its mask put back with the counter left as the lot
// left it (one place longer, a zero in front): START takes it as Load INI would and runs with the
// next number.
TEST_F(CounterMarksTest, SNLengthPutBackAfterALotAtALongerOneRunsWithTheNextNumber) {
    SetKeys(Home() / "MPTOOL.ini", {{"UIDAutoInc", "1"}});
    auto form = StartProgram();
    auto* mask = form->findChild<QLineEdit*>("SerialNum_StringEdit");
    auto* length = form->findChild<QSpinBox*>("SNLengthSpinEdit");
    auto* counter = form->findChild<QLineEdit*>("SerialNumLabeledEdit");
    auto* uid = form->findChild<QLineEdit*>("UIDLabeledEdit");
    mask->setText("YW_##########");
    length->setValue(13);
    counter->setText("0000000007");
    Lot(*form, "at 13");
    EXPECT_EQ(counter->text(), "000000000A");
    mask->setText("YW_#########");
    length->setValue(12);
    uid->setText("0" + uid->text()); // the UID left one place longer too
    Lot(*form, "at 12 again");
    EXPECT_EQ(last_[0].serial, "YW_00000000A");
    EXPECT_EQ(last_[0].wwn, "5000000000000003");
}

// The text with every line ending CR CR LF, as a CR LF file converted once more.
std::string CrCrLf(const std::string& text) {
    std::string out;
    for (const char c : text)
        if (c != '\r')
            out += c == '\n' ? std::string("\r\r\n") : std::string(1, c);
    return out;
}

// MPTOOL.ini, Flash.ini, Station.ini, DRVSSD.log and CounterMarks.txt with every line ending CR
// CR LF read as the same files with CR LF: the log folder, the colours, the MES folder, the yield
// counts and the marks by their masks.
TEST_F(CounterMarksTest, FilesSavedWithCrCrLfReadAsWithCrLf) {
    SetKeys(Home() / "MPTOOL.ini",
            {{"BackGroundTextColor", "clRed"}, {"BackGroundColor", "clYellow"}, {"UIDAutoInc", "1"}});
    WriteFile(Home() / "Station.ini", "[Station]\r\nMesLogRoot=line7\r\n");
    fs::create_directories(Home() / "line7");
    fs::create_directories(Home() / "log");
    WriteFile(Home() / "log" / "DRVSSD.log", "[TestRecord]\r\nTotalTestCount=57\r\nNumberOfPass=55\r\n");
    WriteFile(Home() / "CounterMarks.txt", "SN\t000000050\tYW_#########\r\nUID\t000000040\t000000\r\n");
    for (const char* name : {"MPTOOL.ini", "Flash.ini", "Station.ini", "log/DRVSSD.log", "CounterMarks.txt"})
        WriteFile(Home() / name, CrCrLf(ReadFile(Home() / name)));
    auto form = StartProgram();
    EXPECT_EQ(form->sLogPath, (Home() / "log").string() + "/");
    EXPECT_EQ(form->sBackGroundTextColor, "clRed");
    EXPECT_EQ(form->sBackGroundColor, "clYellow");
    Lot(*form, "the lot");
    EXPECT_EQ(last_[0].serial, "YW_000000050");
    EXPECT_EQ(last_[0].wwn, "5000000000000040");
    EXPECT_FALSE(fs::exists(Home() / "log\r"));
    const std::string yield = ReadFile(Home() / "log" / "DRVSSD.log");
    EXPECT_NE(yield.find("TotalTestCount=60"), std::string::npos) << yield;
    EXPECT_NE(yield.find("NumberOfPass=57"), std::string::npos) << yield;
    std::size_t mesLogs = 0;
    if (fs::exists(Home() / "line7" / "MES_Log"))
        for ([[maybe_unused]] const auto& e : fs::recursive_directory_iterator(Home() / "line7" / "MES_Log"))
            ++mesLogs;
    EXPECT_GT(mesLogs, 0u);
}

} // namespace
