// The current-threshold fixture: the report's bytes, the conversions, and the dialog's Set
// against a fake HID library (fixture missing, write failure, success) and the real one.
#include "dialogs/current_threshold_report.h"
#include "dialogs/set_current_threshold_form.h"
#include "platform/debug_output.h"
#include "support/settled_layout.h"
#include "window_fixture.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <cstring>
#include <iostream>

namespace {

// Tests the current-threshold report and the dialog that sends it. MakeCurrentThresholdReport's
// buffer is checked byte by byte against Float, which copies a float's bytes in host order, and
// ParseCurrentThresholds is checked on texts it must accept and refuse. FakeHid stands in for the
// HID library through the dialog's hidLibrary hook, counting opens, closes and writes in static
// fields; the fixture's constructor resets them and routes debug output into log_. The dialog
// tests click Set through success, a bad value, a failed write and a missing fixture, and a last
// test reaches the dialog from the window's menu with the system library.
std::vector<uint8_t> Float(float f) {
    uint8_t b[4];
    std::memcpy(b, &f, 4);
    return {b, b + 4};
}

TEST(CurrentThresholdReport, BytesOfTheDefaultsAndOfOneTenth) {
    // The layout is byte 0 zero, 0xAA and 0xBB, then eight floats at 3 + 4 i, then zeros up to
    // byte 65: 500.0F is 0x43FA0000, stored low byte first as 00 00 FA 43.
    const CurrentThresholdReport r = MakeCurrentThresholdReport({500, 500, 200, 200, 500, 500, 200, 200});
    ASSERT_EQ(r.size(), 65u);
    EXPECT_EQ(r[0], 0x00);
    EXPECT_EQ(r[1], 0xAA);
    EXPECT_EQ(r[2], 0xBB);
    EXPECT_EQ(std::vector<uint8_t>(r.begin() + 3, r.begin() + 7), (std::vector<uint8_t>{0x00, 0x00, 0xFA, 0x43}));
    // Offset 11 is field 2 (3 + 4 × 2) and offset 31 below is field 7, both 200 among the
    // defaults.
    EXPECT_EQ(std::vector<uint8_t>(r.begin() + 11, r.begin() + 15), Float(200.0F));
    EXPECT_EQ(std::vector<uint8_t>(r.begin() + 31, r.begin() + 35), Float(200.0F));
    EXPECT_TRUE(std::all_of(r.begin() + 35, r.end(), [](uint8_t b) { return b == 0; }));

    // Every field at its own place, unaligned: field i at 3 + 4 i.
    const CurrentThresholdReport seq = MakeCurrentThresholdReport({1, 2, 3, 4, 5, 6, 7, 0.1F});
    // Only fields 0 to 6 hold whole numbers; field 7 is 0.1F, whose bytes 0x3DCCCCCD are checked
    // on their own below.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(std::vector<uint8_t>(seq.begin() + 3 + 4 * i, seq.begin() + 7 + 4 * i), Float(float(i + 1))) << i;
    EXPECT_EQ(std::vector<uint8_t>(seq.begin() + 31, seq.begin() + 35), (std::vector<uint8_t>{0xCD, 0xCC, 0xCC, 0x3D}));
}

TEST(CurrentThresholdReport, TextsThatAreNoSinglePrecisionNumberAreRefused) {
    // Leading space, exponent forms, a negative and zero are all accepted: " 2e2" gives 200 and
    // "1.5E1" gives 15.
    std::array<std::string, 8> texts{"500.0", "500", " 2e2", "0.1", "-1", "0", "1.5E1", "200.0"};
    ParsedThresholds p = ParseCurrentThresholds(texts);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.values[2], 200.0F);
    EXPECT_EQ(p.values[3], 0.1F);
    EXPECT_EQ(p.values[6], 15.0F);
    const std::pair<const char*, const char*> bad[] = {
        {"", "'' is not a valid floating point value"},
        {"1,5", "'1,5' is not a valid floating point value"}, // "." always, whatever the locale
        {"1e39", "'1e39' is not a valid floating point value"},
        {"-4e38", "'-4e38' is not a valid floating point value"},
        {"12mA", "'12mA' is not a valid floating point value"},
    };
    // Each bad text replaces field 5 alone, so the refusal and its message come from that text;
    // 1e39 and -4e38 lie beyond a float's range of about 3.4e38.
    for (const auto& [text, error] : bad) {
        texts[5] = text;
        p = ParseCurrentThresholds(texts);
        EXPECT_FALSE(p.ok) << text;
        EXPECT_EQ(p.error, error);
    }
}

// A stand-in HID library that records what the dialog did with it.
struct FakeHid {
    static inline bool present = true;
    static inline int writeResult = 65;
    static inline int opens = 0, closes = 0;
    static inline std::vector<std::vector<uint8_t>> writes;
    // Any distinct non-null pointer serves, since this fake only compares it in Close.
    static inline platform::HidDevice* device = reinterpret_cast<platform::HidDevice*>(&opens);
    static platform::HidDevice* Open(unsigned short vid, unsigned short pid, const wchar_t* serial) {
        // Only vendor 0x0483, product 0x5750 and no serial number open; anything else, or present
        // false, returns nullptr like an unplugged fixture.
        if (vid != 0x0483 || pid != 0x5750 || serial != nullptr || !present)
            return nullptr;
        ++opens;
        return device;
    }
    static int Maker(platform::HidDevice*, wchar_t* text, std::size_t max) {
        // The wide µ comes back in the log as UTF-8 C2 B5, checked after the clicks.
        std::wcsncpy(text, L"Fixture \u00b5A", max);
        return 0;
    }
    static int Write(platform::HidDevice*, const unsigned char* data, std::size_t length) {
        writes.emplace_back(data, data + length);
        // 65, the report's length, counts as a full write; the test sets -1 to make it fail.
        return writeResult;
    }
    static void Close(platform::HidDevice* d) {
        if (d == device)
            ++closes;
    }
    static const platform::HidApi* Library() {
        static const platform::HidApi api{Open, Maker, Write, Close, nullptr, nullptr, nullptr};
        return &api;
    }
    static const platform::HidApi* Missing() { return nullptr; }
    static void Reset() {
        present = true;
        writeResult = 65;
        opens = closes = 0;
        writes.clear();
    }
};

class CurrentThresholdFormTest : public WindowTest {
protected:
    CurrentThresholdFormTest() {
        FakeHid::Reset();
        // The destructor clears the sink, so no later output reaches this fixture's log_ once it
        // is gone.
        platform::SetDebuggerSink([this](std::string_view s) { log_ += std::string(s); });
    }
    ~CurrentThresholdFormTest() override { platform::SetDebuggerSink({}); }
    std::string log_;
};

TEST_F(CurrentThresholdFormTest, SetSendsOneReportAndClosesTheFixtureOnEveryPath) {
    TSetCurrentThresholdForm form;
    form.hidLibrary = FakeHid::Library;
    form.show();
    EXPECT_EQ(form.windowTitle(), "Set Current Threshold");
    // Showing the dialog loads the library and logs it, before any click.
    EXPECT_NE(log_.find("Load libhidapi-hidraw.so.0 success!"), std::string::npos);
    auto* set = form.findChild<QPushButton*>("SetButton");

    // Defaults, twice: two identical reports, the fixture opened and closed each time.
    set->click();
    set->click();
    ASSERT_EQ(FakeHid::writes.size(), 2u);
    const CurrentThresholdReport expected = MakeCurrentThresholdReport({500, 500, 200, 200, 500, 500, 200, 200});
    EXPECT_EQ(FakeHid::writes[0], std::vector<uint8_t>(expected.begin(), expected.end()));
    EXPECT_EQ(FakeHid::writes[1], FakeHid::writes[0]);
    EXPECT_EQ(FakeHid::opens, 2);
    EXPECT_EQ(FakeHid::closes, 2);
    EXPECT_EQ(notices_.texts(),
              (std::vector<std::string>{"Write data to STM32 success!", "Write data to STM32 success!"}));
    EXPECT_NE(log_.find("Manufacturer String: Fixture \xc2\xb5"
                        "A\n"),
              std::string::npos);

    // A value that is no number: nothing is opened or sent.
    notices_.clear();
    form.findChild<QLineEdit*>("Sorting_UM2_NVCCQLabeledEdit")->setText("");
    set->click();
    // Opens stays at 2: the empty text is refused before the fixture is opened.
    EXPECT_EQ(FakeHid::opens, 2);
    EXPECT_EQ(notices_.texts(), (std::vector<std::string>{"'' is not a valid floating point value"}));
    form.findChild<QLineEdit*>("Sorting_UM2_NVCCQLabeledEdit")->setText("0.1");

    // The write fails: said and logged, the fixture still closed.
    notices_.clear();
    FakeHid::writeResult = -1;
    set->click();
    EXPECT_EQ(FakeHid::closes, 3);
    // Byte 34 is the high byte of field 7, 0x3D from 0.1F, so the restored text reached the report
    // although the write failed.
    EXPECT_EQ(FakeHid::writes.back()[34], 0x3D);
    EXPECT_EQ(notices_.texts(), (std::vector<std::string>{"Write data to STM32 fail!"}));
    EXPECT_NE(log_.find("Write data to STM32 fail!\n"), std::string::npos);

    // No fixture: nothing written, nothing to close.
    notices_.clear();
    FakeHid::present = false;
    set->click();
    // Open returned nullptr, so no write was made and Close was not called.
    EXPECT_EQ(FakeHid::writes.size(), 3u);
    EXPECT_EQ(FakeHid::closes, 3);
    EXPECT_EQ(notices_.texts(), (std::vector<std::string>{"Can't find STM32!"}));
    EXPECT_TRUE(form.isVisible()); // the dialog stays open in every case

    const std::filesystem::path shot = std::filesystem::path(VORLANE_SCREENSHOT_DIR) / "set_current_threshold_form.png";
    std::filesystem::create_directories(shot.parent_path());
    EXPECT_TRUE(testsupport::SaveSettledPicture(form, shot));
    std::cout << "screenshot: " << shot.string() << std::endl;
}

TEST_F(CurrentThresholdFormTest, WithoutTheLibrarySetOnlySaysSo) {
    TSetCurrentThresholdForm form;
    form.hidLibrary = FakeHid::Missing;
    form.show();
    form.findChild<QPushButton*>("SetButton")->click();
    const std::string needed = "You must have libhidapi-hidraw.so.0 installed to use this component";
    // After show and one click the message has been given twice.
    EXPECT_EQ(notices_.texts(), (std::vector<std::string>{needed, needed}));
    EXPECT_EQ(FakeHid::opens, 0);
}

// The menu command of the real window opens the dialog; with the system's library and no
// fixture plugged in, Set finds no fixture.
TEST_F(CurrentThresholdFormTest, FromTheMenuWithTheSystemLibraryAndNoFixture) {
    // Without a system HID library there is no real path to exercise.
    if (platform::HidLibrary() == nullptr)
        GTEST_SKIP() << "no HID library on this machine";
    auto form = StartedForm();
    SetCurrentThresholdForm = new TSetCurrentThresholdForm(form.get());
    bool shown = false;
    // Queued before trigger so it runs inside the dialog's own event loop; closing the dialog is
    // what lets trigger return and the checks below run.
    QTimer::singleShot(0, [&] {
        shown = SetCurrentThresholdForm->isVisible();
        SetCurrentThresholdForm->findChild<QPushButton*>("SetButton")->click();
        SetCurrentThresholdForm->close();
    });
    auto* item = form->findChild<QAction*>("SetCurrentThreshold");
    ASSERT_NE(item, nullptr);
    item->trigger();
    EXPECT_TRUE(shown);
    EXPECT_EQ(notices_.texts(), (std::vector<std::string>{"Can't find STM32!"}));
    EXPECT_NE(log_.find("Can't find STM32!\n"), std::string::npos);
    // SetCurrentThresholdForm is a global the test created, so the test deletes it.
    delete SetCurrentThresholdForm;
}

} // namespace
