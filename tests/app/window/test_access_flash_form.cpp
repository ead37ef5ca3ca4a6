// The flash access tool: its refusals, page images, hex view and sweep
// report, and its actions against a simulated drive in the diagnostic program.
#include "dialogs/access_flash_form.h"
#include "dialogs/flash_access_ops.h"
#include "dialogs/hex_view.h"
#include "dialogs/main_form_services.h"
#include "settings/pages/prompts.h"
#include "support/settled_layout.h"
#include "zavuv/loader_fixture.h"

#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace loader_test;

// AccessRefusal takes a geometry of channels and a second value, then a channel and a page, where
// -1 stands for none. With {2, 32}, channel 1 and page 127 pass, while channel 2 and page 128 are
// refused. The geometry itself is refused with more than four channels or a second value above 32.
TEST(FlashAccessOps, RefusalsImagesAndReports) {
    const AccessGeometry two{2, 32};
    EXPECT_FALSE(AccessRefusal(two, 1, 127));
    EXPECT_FALSE(AccessRefusal(two, -1, -1));
    EXPECT_TRUE(AccessRefusal(two, 2, -1));      // beyond the flash's channels
    EXPECT_TRUE(AccessRefusal(two, 0, 128));     // beyond the page map
    EXPECT_TRUE(AccessRefusal({5, 32}, -1, -1)); // more channels than slots
    EXPECT_TRUE(AccessRefusal({4, 64}, -1, -1)); // pages over 32 sectors
    EXPECT_TRUE(AccessRefusal({4, 32}, 4, -1));
    // The last argument is a width in bits: 16 allows 0 to 65535 and 8 allows 0 to 255. A value
    // outside gets the message text, and one inside gets none.
    EXPECT_FALSE(AddressRefusal("Block", 0, 16));
    EXPECT_FALSE(AddressRefusal("Block", 65535, 16));
    EXPECT_EQ(AddressRefusal("Block", 65536, 16), "Block 65536 is outside 0 to 65535; nothing was sent.");
    EXPECT_EQ(AddressRefusal("Bank", -1, 8), "Bank -1 is outside 0 to 255; nothing was sent.");

    // The flag adds 0x10 to the mode: 1 with it gives 0x11, and 2 without it stays 0x02.
    EXPECT_EQ(AccessModeByte(1, true), 0x11);
    EXPECT_EQ(AccessModeByte(2, false), 0x02);
    // Mode 0 fills 8,192 bytes; any other mode the whole page; slot 0 is copied to slot 1.
    auto image = WritePageImage(0, 0x55, 16384, 2);
    EXPECT_EQ(image[8191], 0x55);
    EXPECT_EQ(image[8192], 0);
    EXPECT_EQ(image[16384 + 8191], 0x55);
    image = WritePageImage(1, 0x55, 16384, 2);
    EXPECT_EQ(image[16383], 0x55);
    EXPECT_EQ(image[32767], 0x55);

    const uint8_t bytes[] = {0x41, 0x00, 0xFF};
    // The header row has the offset label, the hex columns 00 to 0F in cells 1 to 16, and decimal
    // labels up to 15 in cell 33. Character cells start at 18: 0x41 shows as "A" at cell 18, and
    // 0xFF as "." at cell 20.
    const auto cells = HexViewCells(bytes);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0][0], "Offset (h)");
    EXPECT_EQ(cells[0][16], "0F");
    EXPECT_EQ(cells[0][33], "15");
    EXPECT_EQ(cells[1][0], "0x000000");
    EXPECT_EQ(cells[1][1], "41");
    EXPECT_EQ(cells[1][18], "A");
    EXPECT_EQ(cells[1][20], ".");
    EXPECT_EQ(cells[1][4], ""); // nothing beyond the data
    // There is one row per 16 bytes plus the header, so 3 bytes give 2 rows and 32 bytes give 3.
    EXPECT_EQ(HexViewCells(std::vector<uint8_t>(32, 0)).size(), 3u);

    // The sector is read as 4-byte words. Word 0 holds MaxLoop, word 1 + channel × 8 + CE holds
    // error bits, word 33 + channel × 8 + CE holds failing loops, and words 65 and 66 hold the
    // totals. So [1][0] reports (2/9)|(4) with 2 channels and 1 CE.
    std::array<uint8_t, 512> sector{};
    sector[0] = 9;                    // MaxLoop
    sector[(1 + 1 * 8 + 0) * 4] = 4;  // error bits [1][0]
    sector[(33 + 1 * 8 + 0) * 4] = 2; // failing loops [1][0]
    sector[65 * 4] = 40;
    sector[66 * 4] = 20;
    const auto report = SweepReportLines(sector, 2, 1);
    EXPECT_EQ(report, (std::vector<std::string>{"MaxLoop = 9 \n", "ErrorBitCnt[0][0] = (0/9)|(0) \n",
                                                "ErrorBitCnt[1][0] = (2/9)|(4) \n", "TotalErrorBit = 40 \n",
                                                "TotalErrorCnt = 20 \n"}));
}

// Nothing is overridden; the form only needs services installed to call.
struct PortServices : MainFormServices {};

class AccessFlashTest : public LoaderTest {
protected:
    // The drive runs the diagnostic program with the vendor tunnel, no factory bad blocks, and 64
    // blocks of 256 pages. Diagnostic loop errors are set at {1, 1}, which the sweep test then
    // finds in its report. The form is bound to the SATA port and set up by FormShow.
    AccessFlashTest() {
        InstallServices(&services);
        sim::SimDriveConfig cfg;
        cfg.mode = sim::ControllerMode::Gdp;
        cfg.vendorTunnelEnabled = true;
        cfg.factoryBadPerMille = 0;
        cfg.geometry.blocks = 64;
        cfg.geometry.pages = 256;
        cfg.diagnostics.loopErrors[{1, 1}] = {7, 3};
        drive = AttachSata(cfg);
        form.bInstanceAccessFlash = kSata;
        form.FormShow();
    }
    ~AccessFlashTest() override { InstallServices(nullptr); }
    void Set(const char* edit, const char* text) { form.Edit(edit)->setText(QString::fromLatin1(text)); }

    PortServices services;
    std::shared_ptr<sim::SimDrive> drive;
    // Declared before the form, the recorder outlives it, so every message the form shows is
    // recorded.
    settings::pages::ScopedPromptRecorder prompts;
    TAccessFlashForm form;
};

TEST_F(AccessFlashTest, ReadAllChannelsAndAFailingSecond) {
    std::vector<uint8_t> page(16384, 0x5A);
    ASSERT_TRUE(drive->WritePage({1, 0, 3, 5}, page));
    Set("ReadBlock_LabEdit", "3");
    Set("ReadPage_LabEdit", "5"); // reads are sent as typed: physical page 5
    form.Choose("Read_RG", 1);
    form.Read_BtnClick();
    // A good read lights the lamp green. The view holds 16384 / 16 = 1024 data rows plus its
    // header, 1025 in all.
    EXPECT_EQ(form.LampColour(1), "#008000");
    EXPECT_EQ(form.View(1)->item(1, 1)->text(), "5A");
    EXPECT_EQ(form.View(1)->rowCount(), 16384 / 16 + 1);

    // Channel 1 fails after a good channel 0: the lamp ends red, the memo names the choice.
    form.Choose("Channel_RG", 0);
    // Counting the reads of a single channel gives the command count per channel, from which the
    // fault's skip is worked out.
    const int before = Commands(*drive, 0x89);
    form.Read_BtnClick();
    const int perRead = Commands(*drive, 0x89) - before;
    ASSERT_GT(perRead, 0);
    sim::FaultRule rule;
    rule.match = sim::FaultMatchKind::VendorOpcode;
    rule.code = 0x89;
    // Skipping 2 × perRead matches lets channel 0's whole read through, so the fault hits channel
    // 1's first command. Choice 4 reads every channel, as the memo's "ch = 4" shows.
    rule.skip = 2 * perRead; // a tunnel command matches in its command and its data phase
    drive->AddFault(rule);
    form.Choose("Channel_RG", 4);
    form.Read_BtnClick();
    EXPECT_EQ(form.LampColour(1), "#FF0000");
    EXPECT_TRUE(form.Memo(1)->toPlainText().startsWith("Fail!!! Access Flash Read_BtnClick ch = 4"));
}

TEST_F(AccessFlashTest, WriteUsesThePageMapAndRefusalsSendNothing) {
    // With the page map doubling each index, typed page 5 is written to physical page 10 and
    // physical page 5 stays unwritten, unlike reads, which go out as typed.
    for (int i = 0; i < kPageMapEntries; ++i)
        wPageMap[i] = static_cast<uint16_t>(2 * i);
    Set("WriteChannel_LabEdit", "1");
    Set("WriteBlock_LabEdit", "7");
    Set("WritePage_LabEdit", "5");
    form.Write_BtnClick();
    EXPECT_EQ(form.LampColour(2), "#008000");
    EXPECT_TRUE(drive->IsPageWritten({1, 0, 7, 10}));
    EXPECT_FALSE(drive->IsPageWritten({1, 0, 7, 5}));
    EXPECT_EQ(form.View(4)->item(1, 1)->text(), "55");
    const auto shot = std::filesystem::path(VORLANE_SCREENSHOT_DIR) / "access_flash_form.png";
    std::filesystem::create_directories(shot.parent_path());
    form.show();
    ASSERT_TRUE(testsupport::SaveSettledPicture(form, shot));
    std::cout << "screenshot: " << shot.string() << std::endl;
    form.hide();

    // Outside the geometry, or not a number: a message and no command.
    const int writes = Commands(*drive, 0x8A);
    Set("WriteChannel_LabEdit", "2");
    form.Write_BtnClick();
    Set("WriteChannel_LabEdit", "0");
    Set("WritePage_LabEdit", "128");
    form.Write_BtnClick();
    Set("WritePage_LabEdit", "0x");
    form.Write_BtnClick();
    EXPECT_EQ(Commands(*drive, 0x8A), writes);
    ASSERT_EQ(prompts.Texts().size(), 3u);
    EXPECT_EQ(prompts.Texts()[2], "'0x' is not a valid integer value");
}

// A typed channel, bank, block or page that its command field would turn into another number
// is refused with a message before any command; the field's own bounds go out as typed.
TEST_F(AccessFlashTest, AddressesTheFieldWouldChangeAreRefusedBeforeAnyCommand) {
    struct Case {
        const char* button;
        const char* edit;
        std::string text;
        std::string message; // empty: sent
    };
    // Hexadecimal and "$" texts are converted before the range check, so "0x10003" is 65539 and
    // "$FFFFFFFF" is -1. The field's own bounds, 65535 and 0xFF, are sent.
    std::vector<Case> cases = {
        {"Erase_Btn", "EraseBlock_LabEdit", "65537", "Block 65537 is outside 0 to 65535; nothing was sent."},
        {"Erase_Btn", "EraseBlock_LabEdit", "-1", "Block -1 is outside 0 to 65535; nothing was sent."},
        {"Erase_Btn", "EraseBank_LabEdit", "256", "Bank 256 is outside 0 to 255; nothing was sent."},
        {"Erase_Btn", "EraseChannel_LabEdit", "256", "Channel 256 is outside 0 to 255; nothing was sent."},
        {"Read_Btn", "ReadBlock_LabEdit", "0x10003", "Block 65539 is outside 0 to 65535; nothing was sent."},
        {"Read_Btn", "ReadBank_LabEdit", "-2", "Bank -2 is outside 0 to 255; nothing was sent."},
        {"Read_Btn", "ReadPage_LabEdit", "65541", "Page 65541 is outside 0 to 65535; nothing was sent."},
        {"Write_Btn", "WriteBlock_LabEdit", "65536", "Block 65536 is outside 0 to 65535; nothing was sent."},
        {"Write_Btn", "WriteBank_LabEdit", "0x100", "Bank 256 is outside 0 to 255; nothing was sent."},
        {"Sweep_start_Btn", "Sweep_blk_LE", "0x10010", "Block 65552 is outside 0 to 65535; nothing was sent."},
        {"Sweep_start_Btn", "Sweep_pg_LE", "$FFFFFFFF", "Page -1 is outside 0 to 65535; nothing was sent."},
        {"Erase_Btn", "EraseBlock_LabEdit", "-0x80000000",
         "Block -2147483648 is outside 0 to 65535; nothing was sent."},
        {"Erase_Btn", "EraseBlock_LabEdit", "65535", ""},
        {"Erase_Btn", "EraseBank_LabEdit", "0xFF", ""},
        {"Read_Btn", "ReadBlock_LabEdit", "0xFFFF", ""},
    };
    // Every address field with its button. A negative hexadecimal text beyond the signed range
    // would wrap into a small address ("-0xFFFFFFFF" into 1): each field refuses it as no number.
    const std::pair<const char*, const char*> fields[] = {
        {"Erase_Btn", "EraseChannel_LabEdit"}, {"Erase_Btn", "EraseBank_LabEdit"},  {"Erase_Btn", "EraseBlock_LabEdit"},
        {"Read_Btn", "ReadBank_LabEdit"},      {"Read_Btn", "ReadBlock_LabEdit"},   {"Read_Btn", "ReadPage_LabEdit"},
        {"Write_Btn", "WriteChannel_LabEdit"}, {"Write_Btn", "WriteBank_LabEdit"},  {"Write_Btn", "WriteBlock_LabEdit"},
        {"Write_Btn", "WritePage_LabEdit"},    {"Sweep_start_Btn", "Sweep_blk_LE"}, {"Sweep_start_Btn", "Sweep_pg_LE"}};
    // Each of the twelve fields gets four negative texts that would wrap past the signed range,
    // and each must be refused as no number.
    for (const auto& [button, edit] : fields)
        for (const char* text : {"-0xFFFFFFFF", "-$FFFF0001", "-0x80000001", "-xFFFFFFFE"})
            cases.push_back({button, edit, text, std::string("'") + text + "' is not a valid integer value"});
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " " + c.edit + " " + c.text);
        // Every field is reset to 0 and the loop count to 1, so only the field under test can
        // cause a refusal.
        for (const auto& field : fields)
            Set(field.second, "0");
        Set("Sweep_Loop_LE", "1");
        Set(c.edit, c.text.c_str());
        const std::size_t prompted = prompts.Texts().size();
        // Counting commands in the drive's transcript before the click shows whether the click
        // sent anything at all.
        const std::size_t sent = drive->Transcript().size();
        form.findChild<QPushButton*>(c.button)->click();
        if (!c.message.empty()) {
            ASSERT_EQ(prompts.Texts().size(), prompted + 1);
            EXPECT_EQ(prompts.Texts().back(), QString::fromStdString(c.message));
            EXPECT_EQ(drive->Transcript().size(), sent);
        } else {
            EXPECT_EQ(prompts.Texts().size(), prompted);
            EXPECT_GT(drive->Transcript().size(), sent);
        }
    }
}

TEST_F(AccessFlashTest, EraseRejectedAndIdsUpToAFailure) {
    sim::FaultRule erase;
    erase.match = sim::FaultMatchKind::VendorOpcode;
    erase.code = 0x8B;
    erase.times = 1;
    // With times 1, only the first erase fails. It logs the failure and reads nothing back, and
    // the second erase passes.
    drive->AddFault(erase);
    const int reads = Commands(*drive, 0x89);
    form.Erase_BtnClick();
    EXPECT_TRUE(Logged("Erase STATUS_FAIL"));
    EXPECT_EQ(Commands(*drive, 0x89), reads); // nothing read back
    form.Erase_BtnClick();
    EXPECT_TRUE(Logged("Erase STATUS_PASS"));

    const int idsBefore = Commands(*drive, 0x88);
    form.GetID_btnClick();
    // One click asks every die, 2 channels × 2 CEs, so dividing by 4 gives the commands per die.
    // Rows are numbered from 1.
    const int perId = (Commands(*drive, 0x88) - idsBefore) / 4;
    EXPECT_EQ(form.FlashIDView()->topLevelItemCount(), 4); // 2 channels x 2 CEs
    EXPECT_EQ(form.FlashIDView()->topLevelItem(3)->text(0), "4");
    EXPECT_EQ(form.FlashIDView()->topLevelItem(0)->text(3), "0x98");
    sim::FaultRule id;
    id.match = sim::FaultMatchKind::VendorOpcode;
    id.code = 0x88;
    // Skipping both phases of the first two dies' commands lets those through, so the third die
    // fails. The list then stops at two rows and logs the error.
    id.skip = 2 * 2 * perId; // a tunnel command matches in its command and its data phase
    drive->AddFault(id);
    form.GetID_btnClick();
    EXPECT_EQ(form.FlashIDView()->topLevelItemCount(), 2);
    EXPECT_TRUE(Logged("Command Error"));
}

TEST_F(AccessFlashTest, SweepReportsTheLoopResult) {
    // Block and page are typed in hexadecimal, 16 and 2. The report goes to memo 2 and its totals
    // to memo 3.
    Set("Sweep_blk_LE", "0x10");
    Set("Sweep_pg_LE", "0x2");
    Set("Sweep_Loop_LE", "5");
    form.Sweep_start_BtnClick();
    const QString report = form.Memo(2)->toPlainText();
    EXPECT_TRUE(report.startsWith("MaxLoop = ")) << report.toStdString();
    EXPECT_NE(report.indexOf("ErrorBitCnt[1][1] = "), -1);
    EXPECT_TRUE(form.Memo(3)->toPlainText().startsWith("TotalErrorBit = "));
    EXPECT_TRUE(Logged("Read File fail")); // no default pattern file: a zero pattern

    // A result that does not arrive is said so, never shown as a loop without errors.
    sim::FaultRule result;
    result.match = sim::FaultMatchKind::VendorOpcode;
    result.code = 0x4F;
    // With neither times nor skip set, every result read fails, and the memo says so instead of
    // showing an error-free loop.
    drive->AddFault(result);
    form.Sweep_start_BtnClick();
    EXPECT_EQ(form.Memo(2)->toPlainText(), "The pattern loop's result could not be read.");
}

} // namespace
