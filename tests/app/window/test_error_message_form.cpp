// The error viewer: the lines of each error code and detail code, the settings comparison
// against "MPS.txt", and the form's two modes offscreen.
#include "app/main_form_services_adapter.h"
#include "app/port_panel_widget.h"
#include "dialogs/error_message_form.h"
#include "dialogs/error_message_lines.h"
#include "dialogs/main_form_services.h"
#include "dialogs/mps_compare.h"
#include "records/ap_flash.h"
#include "records/ap_inistate.h"
#include "records/ap_param.h"
#include "records/fixed_text.h"
#include "scenario_window_test.h"
#include "settings/mps_layout.h"
#include "sim/sim_images.h"
#include "support/settled_layout.h"
#include "support/temp_dir.h"
#include "zavuv/port_buffers.h"
#include "zavuv/usb_topology_record.h"

#include <QAbstractButton>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <array>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>

#include <sys/stat.h>

namespace {

using Lines = std::vector<std::string>;

ErrorViewInputs Inputs(int code, uint32_t detail, std::span<const uint8_t> block) {
    ErrorViewInputs in;
    in.errorCode = code;
    in.detail = detail;
    in.block = block;
    in.channels = 2;
    in.banks = 2;
    in.diesPerCE = 1;
    in.pageBytes = 16;
    return in;
}

// One record of kind 0 decodes to some text; these tests only look at where it comes.
TEST(ErrorMessageLines, HeadingsByCodeAndDetail) {
    std::array<uint8_t, 2048> block{};
    struct Case {
        int code;
        uint32_t detail;
        uint8_t byte0;
        uint8_t byte1;
        Lines expected; // "<records>" stands for the decoded-records entry
    };
    const Case cases[] = {
        {46, 0, 0, 0, {"Timeout"}},
        {200, 0, 0, 0, {"Unknown error code 200"}},
        {-1, 0, 0, 0, {"Unknown error code -1"}},
        {4, 66, 0, 0, {"#FlashInterfaceTest - Check block ecc fail"}},
        {4, 70, 0, 0, {}},
        {9,
         241,
         0,
         0,
         {"#Preformat - Inherit FW Fail!", "Please choose [Erase Search] or [Factory Default BB]", "<records>"}},
        {9, 250, 0, 0, {"<records>"}},
        {13, 0, 5, 0, {"Table compare fail", "Page #5 is error"}},
        {13, 0, 99, 0, {}},
        {48, 0, 47, 0, {"Table compare fail", "Page #47 is error, NAND MEM"}},
        {41, 0, 4, 0, {"Clear Smart Jump to system fail"}},
        {97, 0, 224, 3, {"Check Sorting Result", "CH3, BK0 : Not find sorting result"}},
        {10,
         0,
         217,
         172,
         {"Download To Loader Block fail", "Wriet CERT page Fail!", "0000 : 00, 00, 00, 00, 00, 00, 00, 00\n",
          "0008 : 00, 00, 00, 00, 00, 00, 00, 00\n"}},
        {10,
         0,
         210,
         2,
         {"ch 2 remap table compare fail", "0000 : 00, 00, 00, 00, 00, 00, 00, 00\n",
          "0008 : 00, 00, 00, 00, 00, 00, 00, 00\n"}},
    };
    for (const Case& c : cases) {
        block.fill(0);
        block[0] = c.byte0;
        block[1] = c.byte1;
        Lines got = ErrorMessageLines(Inputs(c.code, c.detail, block));
        // The decoded records are one entry: mark it where the expectation has it.
        for (std::size_t i = 0; i < c.expected.size() && i < got.size(); ++i)
            if (c.expected[i] == "<records>")
                got[i] = "<records>";
        EXPECT_EQ(got, c.expected) << "code " << c.code << " detail " << c.detail;
    }
}

TEST(ErrorMessageLines, CountsThresholdsAndDumpBounds) {
    std::array<uint8_t, 2048> block{};
    // Table check 187: read, program, erase, uncorrectable ECC (the count at byte 1 unseen).
    block[0] = 187;
    const std::pair<int, uint8_t> counts[] = {{1, 11}, {5, 55}, {9, 99}, {13, 33}, {17, 77}};
    for (auto [at, v] : counts)
        block[static_cast<std::size_t>(at)] = v;
    EXPECT_EQ(ErrorMessageLines(Inputs(13, 0, block)),
              (Lines{"The Later Bad Counts are too large", "Read fail count is (77)\n", "Program fail count is (99)\n",
                     "Erase fail count is (55)\n", "Uncorrectable ECC fail count is (33)\n"}));

    // Check Power: the thresholds in their places, one line per channel and die slot.
    ErrorViewInputs cp = Inputs(6, 0, block);
    cp.cpProTh = 800;
    cp.cpReadTh = 600;
    cp.cpEraseTh = 900;
    cp.cpBlock = 0x100;
    cp.checkPower = [](int ch, int slot, int kind) { return static_cast<uint32_t>(ch * 100 + slot * 10 + kind); };
    const Lines power = ErrorMessageLines(cp);
    ASSERT_EQ(power.size(), 2u + 2 * 2);
    EXPECT_EQ(power[1], "Program[800],Read[600],Erase[900],Block[256]\n");
    EXPECT_EQ(power[5], "Check Power CH 1,BK 1 : Program 0110, Read 0111, Erase 0112\n");

    // A page longer than the block: the dump ends at the block's last byte (2046 after byte 2).
    block.fill(0xAB);
    block[0] = 1;
    ErrorViewInputs dl = Inputs(10, 0, block);
    dl.pageBytes = 16 * 512;
    const Lines dump = ErrorMessageLines(dl);
    ASSERT_EQ(dump.size(), 256u);
    EXPECT_EQ(dump.back(), "07F8 : AB, AB, AB, AB, AB, AB\n");

    // The DPD list: big-endian offsets; a count past the block stops at its end.
    block.fill(0);
    block[0] = 2;
    block[1] = 2;
    block[2] = 0x12;
    block[3] = 0x34;
    EXPECT_EQ(ErrorMessageLines(Inputs(39, 0, block)),
              (Lines{"Check DPD fail!", "Offset 0x1234 is mismatch!", "Offset 0x0 is mismatch!"}));
    block[1] = 255;
    EXPECT_EQ(ErrorMessageLines(Inputs(39, 0, std::span(block).first(8))).size(), 1u + 3);

    // A short block (a record count past its end) decodes only what fits and reads nothing
    // beyond it.
    block.fill(0);
    block[0] = 255;
    EXPECT_EQ(ErrorMessageLines(Inputs(1, 0, std::span(block).first(40))).front(), "#FlashModule fail(255)");
}

TEST(ErrorMessageLines, CodeBlockMapAndSweep) {
    std::array<uint8_t, 2048> block{};
    block[1 * 8 + 0] = 0x0A; // channel 1, bank 0: blocks 1 and 3
    ErrorViewInputs in = Inputs(45, 0, block);
    in.laterToEarly = true;
    const Lines map = ErrorMessageLines(in);
    ASSERT_GE(map.size(), 8u);
    EXPECT_EQ(map[0], "Inherit FW Fail, code block incomplete !!!\n");
    EXPECT_EQ(map[2], "Code Block Status[2][2] = Block3, Block2, Block1, Block0\n");
    EXPECT_EQ(map[5], "Code Block Status[1][0] =     1,     0,     1,     0\n");

    block.fill(0);
    block[0] = 3;                    // MaxLoop
    block[132 + 1 * 32 + 1 * 4] = 7; // E[1][1]
    block[4 + 1 * 32 + 1 * 4] = 9;   // A[1][1]
    block[268] = 0x34;
    block[269] = 0x12;
    block[270] = 5;
    block[274] = 1;
    block[275] = 2;
    const Lines sweep = ErrorMessageLines(Inputs(4, 68, block));
    ASSERT_EQ(sweep.size(), 2u + 4 + 4);
    EXPECT_EQ(sweep[5], "ErrorBitCnt[1][1] = (7/3)|(9) \n");
    EXPECT_EQ(sweep.back(), "Max error bit at CH1/BK2 page4660 = 5 \n");
}

TEST(MpsCompare, FieldsOfDifferingBytes) {
    std::string why;
    const auto list = ParseMpsList(MPSLayoutText(), why);
    ASSERT_TRUE(list) << why;
    std::vector<uint8_t> a(16384, 0), b(16384, 0);
    // Three bytes inside ProductModel (settings offset 4726, 80 bytes): one line.
    for (std::size_t x : {4758u, 4770u, 4837u})
        b[x] = 1;
    EXPECT_EQ(MismatchedFields(*list, a, b, b.size()), (Lines{"ProductModel"}));
    // Below 4758 nothing is compared.
    std::vector<uint8_t> c(16384, 0);
    c[4757] = 9;
    EXPECT_TRUE(MismatchedFields(*list, a, c, c.size()).empty());
    // Only the first n bytes count.
    EXPECT_TRUE(MismatchedFields(*list, a, b, 4760).size() == 1 && MismatchedFields(*list, a, b, 4758).empty());

    // A list saved with CR CR LF reads as the same list.
    std::string crCrLf;
    for (const char ch : MPSLayoutText())
        if (ch != '\r')
            crCrLf += ch == '\n' ? std::string("\r\r\n") : std::string(1, ch);
    const auto again = ParseMpsList(crCrLf, why);
    ASSERT_TRUE(again) << why;
    EXPECT_EQ(MismatchedFields(*again, a, b, b.size()), (Lines{"ProductModel"}));

    // Damaged lists are refused with why.
    for (const char* bad : {"12 A\r\nx B\r\n11703 END\r\n", "12 A\r\n13 B\r\n", "12\r\n11703 END\r\n", ""})
        EXPECT_FALSE(ParseMpsList(bad, why)) << bad;
}

TEST(MpsCompare, FilesMissingTargetAndDamagedList) {
    testsupport::TempDir dir;
    const std::string list = (dir / "MPS.txt").string();
    EXPECT_EQ(CompareMpSettings(list, "", "", 4096).size(), 1u); // no list: one line
    { std::ofstream(list, std::ios::binary) << "zz A\r\n"; }
    const Lines damaged = CompareMpSettings(list, "", "", 4096);
    ASSERT_EQ(damaged.size(), 1u);
    EXPECT_NE(damaged[0].find("damaged"), std::string::npos);

    ASSERT_TRUE(WriteMPSLayoutTo(list));
    // No target: every non-zero profile byte from 4758 on is a difference.
    std::vector<char> profile(8192, 0);
    profile[4758 + 1] = 'X';
    const std::string profileFile = (dir / "profile.bin").string();
    std::ofstream(profileFile, std::ios::binary).write(profile.data(), static_cast<std::streamsize>(profile.size()));
    EXPECT_EQ(CompareMpSettings(list, profileFile, (dir / "none.raw").string(), 8192),
              (Lines{"ProductModel is mismatch!"}));
    // A target of the same image: no difference.
    EXPECT_TRUE(CompareMpSettings(list, profileFile, profileFile, 8192).empty());
}

// A FIFO or a link in the place of the list or of either image is never waited on or followed:
// one line names it, and nothing is compared.
TEST(MpsCompare, AFifoOrLinkInPlaceOfAFileGivesNoComparison) {
    testsupport::TempDir dir;
    const std::string list = (dir / "MPS.txt").string();
    const std::string profile = (dir / "profile.bin").string();
    const std::string target = (dir / "TargetMPS_01.raw").string();
    const std::string elsewhere = (dir / "elsewhere.bin").string();
    std::ofstream(elsewhere, std::ios::binary) << std::string(8192, 'X');
    const auto reset = [&] {
        for (const std::string& f : {list, profile, target})
            std::filesystem::remove(f);
        ASSERT_TRUE(WriteMPSLayoutTo(list));
        std::ofstream(profile, std::ios::binary) << std::string(8192, '\0');
        std::ofstream(target, std::ios::binary) << std::string(8192, '\0');
    };
    struct Case {
        const std::string* file;
        const char* name;
    };
    for (const Case& c :
         {Case{&list, "Settings layout list MPS.txt"}, Case{&profile, nullptr}, Case{&target, nullptr}}) {
        const std::string named = c.name ? std::string(c.name) : "Settings image " + *c.file;
        reset();
        std::filesystem::remove(*c.file);
        ASSERT_EQ(::mkfifo(c.file->c_str(), 0600), 0);
        EXPECT_EQ(CompareMpSettings(list, profile, target, 8192),
                  (Lines{named + " is not a regular file: no comparison"}));
        reset();
        std::filesystem::remove(*c.file);
        std::filesystem::create_symlink(elsewhere, *c.file);
        EXPECT_EQ(CompareMpSettings(list, profile, target, 8192),
                  (Lines{named + " is a link, not a file of its own: no comparison"}));
        EXPECT_EQ(testsupport::ReadFile(elsewhere), std::string(8192, 'X'));
    }
}

struct ViewerServices : MainFormServices {
    int port = 1;
    int mode = 2;
    int SelectedPort() override { return port; }
    int ErrorFormMode() override { return mode; }
};

TEST(ErrorMessageForm, ModesCloseAndScreenshot) {
    ASSERT_TRUE(AllocPortBuffers());
    ViewerServices services;
    InstallServices(&services);
    const AP_FlashSet_T flashSet = AP_FlashSet;
    AP_FlashSet.ucChannel = 2;
    AP_FlashSet.ucBank = 2;
    gPortDevInfo[2].nErrorCode = 13;
    ErrorDetailTable(2, 13)[0] = 5;
    gPortDevInfo[3].nErrorCode = 46;

    TErrorMessageForm form;
    EXPECT_EQ(form.ErrorMessageMemo()->objectName(), "ErrorMessageMemo");
    EXPECT_TRUE(form.ErrorMessageMemo()->isReadOnly());
    services.port = 3;
    form.show(); // the show handler builds the lines, once
    EXPECT_EQ(form.windowTitle(), "Error Message");
    EXPECT_EQ(form.ErrorMessageMemo()->toPlainText(), "Table compare fail\nPage #5 is error");
    const std::filesystem::path shot = std::filesystem::path(VORLANE_SCREENSHOT_DIR) / "error_message_form.png";
    std::filesystem::create_directories(shot.parent_path());
    ASSERT_TRUE(testsupport::SaveSettledPicture(form, shot));
    std::cout << "screenshot: " << shot.string() << std::endl;
    form.reject(); // closing empties the memo

    // Reopened for another port: only that port's lines.
    EXPECT_TRUE(form.ErrorMessageMemo()->toPlainText().isEmpty());
    services.port = 4;
    form.FormShow();
    EXPECT_EQ(form.ErrorMessageMemo()->toPlainText(), "Timeout");
    form.FormClose();

    // Mode 1 only sets the caption; the lines are the opener's.
    services.mode = 1;
    form.AddLine("warning one");
    form.FormShow();
    EXPECT_EQ(form.windowTitle(), "Warning Message");
    EXPECT_EQ(form.ErrorMessageMemo()->toPlainText(), "warning one");

    gPortDevInfo[2] = PortDevInfo{};
    gPortDevInfo[3] = PortDevInfo{};
    AP_FlashSet = flashSet;
    InstallServices(nullptr);
    FreePortBuffers();
}

// A whole START with only Check Power ticked, on a drive beside a current board whose every
// reading is above the sample's thresholds (0): the port fails with Check Power, and its
// status button shows the counts the worker made, not the UI thread's zeros.
class CheckPowerRunTest : public ScenarioWindowTest {
protected:
    CheckPowerRunTest() {
        // Check Power is an item of the SORT tool, offered when the power check is on.
        std::string ini = testsupport::ReadFile(Home() / "MPTOOL.ini");
        for (const char* key : {"\nToolMode=", "\nPowerCheck="}) {
            const std::size_t at = ini.find(key);
            EXPECT_NE(at, std::string::npos) << key;
            if (at != std::string::npos)
                ini[ini.find('=', at) + 1] = '1';
        }
        testsupport::WriteFile(Home() / "MPTOOL.ini", ini);
        std::string error;
        Install(sim::LoadScenario(kScenario, error), error);
        EXPECT_TRUE(sim::WriteSyntheticImages(Home(), {}, error)) << error;
        InstallServices(&adapter_);
    }
    ~CheckPowerRunTest() override { InstallServices(nullptr); }
    MainFormServicesAdapter adapter_;
    static constexpr const char* kScenario = R"(
[flash wbg]
channels = 2
ce = 2
planes = 2
blocks = 1980
pages = 2304
page-kb = 16
id = 0xA5 0x3C 0x98 0xB3 0x76 0xE2
[root usb1]
ports = 2
[hub front]
on = usb1:1
ports = 4
[drive ssd1]
on = front:1
mode = loader
flash = wbg
serial = VD1000000000000001
[board meter]
on = front:2
readings = 2048 0 0
)";
};

TEST_F(CheckPowerRunTest, StatusButtonShowsTheWorkersCounts) {
    auto form = ReadyForm();
    auto* list = form->findChild<QListWidget*>("FunCheckListBox");
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(list->item(i)->text() == "Check Power" ? Qt::Checked : Qt::Unchecked);
    form->findChild<QAbstractButton*>("ExecuteButton")->click();
    ASSERT_TRUE(ProcessUntil([&] { return form->bRunInProgress == 0; }));
    int port = -1;
    for (int p = 0; p < kPortDevInfoCount && port < 0; ++p)
        if (gPortDevInfo[p].nErrorCode == 6)
            port = p;
    ASSERT_GE(port, 0) << "no port failed its Check Power";

    TErrorMessageForm viewer;
    ErrorMessageForm = &viewer;
    QString shown;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!viewer.isVisible())
            return;
        shown = viewer.ErrorMessageMemo()->toPlainText();
        viewer.reject();
    });
    timer.start(10);
    PortBitBtn[static_cast<std::size_t>(port)]->click();
    ErrorMessageForm = nullptr;
    EXPECT_TRUE(shown.startsWith("#Check Power -  fail\nProgram[0],Read[0],Erase[0],Block[0]")) << shown.toStdString();
    // One block per slot, each step above its threshold.
    EXPECT_NE(shown.indexOf("Check Power CH 1,BK 1 : Program 0001, Read 0001, Erase 0001"), -1) << shown.toStdString();
}

} // namespace
