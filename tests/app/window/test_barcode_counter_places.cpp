// Bar codes on, a drive whose prompt was cancelled takes the counter's serial: where the counter
// has no whole place in the serial START refuses that drive and says why, and a lot whose every
// drive has its label runs whatever the mask. Without bar codes every drive takes the counter, with
// auto increase or without: START refuses such a mask before any drive is touched. Through the
// window on the demo's drives: the prompts, the settings page, Load INI, START, and the drives'
// own IDENTIFY.
#include "serial_line_fixture.h"

#include <QComboBox>
#include <QSpinBox>
#include <algorithm>

namespace {

using testsupport::ReadFile;

class BarcodeCounterTest : public SerialLineTest {
protected:
    // The refusal of a mask longer than the serial length.
    static std::string TooLong(int mask, int length) {
        return "Mask length(" + std::to_string(mask) + ") > " + std::to_string(length) +
               ": the counter cannot number a drive whole within SNLength " + std::to_string(length) +
               "; correct the mask or scan the drive's label";
    }
};

// Every prompt cancelled under a mask typed without '#', a recipe without its SerialString key
// (its mask is "YW_"), SNLength 10 and 6 typed under YW_#########, and at SNLength 12 a mask with
// one '#' too many, a blank or a character past the 12th place: each port is refused with the
// reason and nothing is written to a drive. Then every label scanned: the lot runs and each drive
// reports its label.
TEST_F(BarcodeCounterTest, APortTheCounterCannotNumberIsRefusedAndALabelledLotRuns) {
    const std::filesystem::path ini = Home() / "MPTOOL.ini";
    SetKeys(ini, {{"EnBarCode", "1"}});
    std::string recipe = ReadFile(ini);
    const std::string maskLine = "SerialString=YW_#########\n";
    ASSERT_NE(recipe.find(maskLine), std::string::npos);
    recipe.erase(recipe.find(maskLine), maskLine.size());
    testsupport::WriteFile(Home() / "NoMask.ini", recipe);
    int lot = 0;           // the lots whose labels were scanned
    bool scanning = false; // false: every prompt cancelled
    OperatorAtPrompts([&](int port, int) -> std::optional<std::string> {
        if (!scanning)
            return std::nullopt;
        return "LABEL" + std::to_string(lot) + "P" + std::to_string(port);
    });
    auto form = ReadyForm();
    auto* mask = form->findChild<QLineEdit*>("SerialNum_StringEdit");
    auto* length = form->findChild<QSpinBox*>("SNLengthSpinEdit");
    ASSERT_TRUE(mask && length);
    const std::string noPlace = "the mask YW_ has no '#' for the counter: scan the drive's label";
    struct Case {
        const char* name;
        std::function<void()> set;
        std::string reason;
        bool thenScanned = true; // a lot with every label scanned follows
    } const cases[] = {
        {"the mask YW_ typed", [&] { mask->setText("YW_"); }, noPlace},
        {"a recipe without SerialString",
         [&] {
             notices_.clear();
             WithFileAnswer(Home() / "NoMask.ini", [&] { Menu(*form, "LoadINI"); });
             // Load INI's mask check tells the same reason.
             const std::vector<std::string> told = notices_.texts();
             EXPECT_NE(std::find(told.begin(), told.end(), "SN length(9) > 0\n" + noPlace), told.end());
         },
         noPlace},
        {"SNLength 10",
         [&] {
             mask->setText("YW_#########");
             length->setValue(10);
         },
         TooLong(12, 10)},
        {"SNLength 6", [&] { length->setValue(6); }, TooLong(12, 6)},
        // Its 13th place cut, it gave YW_#########'s serials under a mark of its own.
        {"YW_########## at SNLength 12",
         [&] {
             mask->setText("YW_##########");
             length->setValue(12);
         },
         TooLong(13, 12)},
        // The counter gets 8 places: the drives would report YW_00000001#.
        {"a blank past the 12th place", [&] { mask->setText("YW_######### "); }, TooLong(13, 12), false},
        {"a character past the 12th place", [&] { mask->setText("YW_#########X"); }, TooLong(13, 12), false},
    };
    const auto refresh = [&] {
        form->RefreshButtonClick();
        ASSERT_TRUE(ProcessUntil([&] { return form->DiscoveryDone() && !form->PassInProgress(); }));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set();
        const std::size_t told = prompts_.Texts().size();
        const std::size_t written = scenario_->Drive("ssd1")->WrittenPageCount();
        Start(*form);
        std::vector<std::string> refusals;
        for (int port = 0; port < 3; ++port) {
            refusals.push_back("Port(" + std::to_string(port + 1) + "): " + c.reason);
            EXPECT_EQ(gPortDevInfo[port].nExecuteStatus, 7) << port;
        }
        EXPECT_EQ(Told(told), refusals);
        EXPECT_EQ(scenario_->Drive("ssd1")->WrittenPageCount(), written);
        if (!c.thenScanned)
            continue;

        ++lot;
        scanning = true;
        refresh();
        Start(*form);
        EXPECT_EQ(gPortDevInfo[0].nExecuteStatus, 1);
        EXPECT_EQ(gPortDevInfo[2].nExecuteStatus, 1);
        EXPECT_EQ(Booted("ssd1", 0).serial, "LABEL" + std::to_string(lot) + "P1");
        EXPECT_EQ(Booted("ssd3", 2).serial, "LABEL" + std::to_string(lot) + "P3");
        scanning = false;
        refresh(); // the next settings begin with every prompt cancelled
    }
}

// A bench without bar codes and "Don't Auto Increase": every drive of a lot takes the counter's
// value. Under a mask with one '#' too many, or a blank or a character past the 12th place, START
// is refused with the reason before any drive is touched: no page written, the counter not moved
// and no mark saved. The mask put right, the lot runs.
TEST_F(BarcodeCounterTest, ABenchLotWithoutAutoIncreaseRefusesAMaskLongerThanTheSerial) {
    auto form = ReadyForm();
    auto* mask = form->findChild<QLineEdit*>("SerialNum_StringEdit");
    auto* source = form->findChild<QComboBox*>("SNInputComboBox");
    ASSERT_TRUE(mask && source);
    source->setCurrentIndex(0); // Don't Auto Increase
    for (const char* typed : {"YW_##########", "YW_######### ", "YW_#########X"}) {
        SCOPED_TRACE(typed);
        mask->setText(typed);
        const std::size_t told = prompts_.Texts().size();
        const auto pages = [this] {
            std::vector<std::size_t> n;
            for (const char* drive : {"ssd1", "ssd2", "ssd3"})
                n.push_back(scenario_->Drive(drive)->WrittenPageCount());
            return n;
        };
        const std::vector<std::size_t> written = pages();
        Start(*form);
        EXPECT_EQ(Told(told), std::vector<std::string>{TooLong(13, 12)});
        EXPECT_EQ(pages(), written);
        EXPECT_EQ(testsupport::IniKeyValue(ReadFile(Home() / "MPTOOL.ini"), "SerialNum"), "000000001");
        EXPECT_FALSE(std::filesystem::exists(Home() / "CounterMarks.txt"));
    }
    mask->setText("YW_#########");
    Start(*form);
    EXPECT_EQ(Booted("ssd1", 0).serial, "YW_000000001");
    EXPECT_EQ(Booted("ssd3", 2).serial, "YW_000000001"); // the lot's one value
}

} // namespace
