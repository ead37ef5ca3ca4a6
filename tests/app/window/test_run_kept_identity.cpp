// EnKeepRDTSN and EnKeepRDTWWN through START on the demo's drives, each carrying the table
// information page an earlier firmware left: an RDT page holds the serial at byte 80 and the WWN
// at byte 276; a system firmware's page holds them in its identify image (bytes 80 and 276 are
// other data there). What each drive reports in IDENTIFY after the run; a serial or WWN read
// that is no text of its field is refused, never written.
#include "serial_line_fixture.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint8_t kBinary[] = {0x01, 0x9F, 0xE2, 0x00, 0x7F, 0x80, 0x1B, 0xFF};

// An ATA text field: blank-padded, the bytes of each word swapped.
void PutAtaText(std::vector<uint8_t>& page, std::size_t at, std::size_t bytes, const std::string& text) {
    for (std::size_t i = 0; i < bytes; ++i)
        page[at + (i ^ 1u)] = static_cast<uint8_t>(i < text.size() ? text[i] : ' ');
}

// A WWN of 16 hex digits as the four little-endian words of an IDENTIFY image.
void PutWwnWords(std::vector<uint8_t>& page, std::size_t at, const std::string& digits) {
    for (std::size_t w = 0; w < 4; ++w) {
        const auto v = static_cast<uint16_t>(std::stoul(digits.substr(4 * w, 4), nullptr, 16));
        page[at + 2 * w] = static_cast<uint8_t>(v);
        page[at + 2 * w + 1] = static_cast<uint8_t>(v >> 8);
    }
}

class KeptIdentityTest : public SerialLineTest {
protected:
    KeptIdentityTest() {
        SetKeys(Home() / "MPTOOL.ini", {{"EnKeepRDTSN", "1"}, {"EnKeepRDTWWN", "1"}});
        form_ = ReadyForm();
        PortCheckBox[1]->setChecked(false); // ssd2 fails its flash module test
    }
    // Logical page 54 of block 0, channel 0, CE 0: where the worker's scan finds the page first.
    void PutTablePage(const char* drive, const std::vector<uint8_t>& page) {
        ASSERT_TRUE(scenario_->Drive(drive)->WritePage({0, 0, 0, wPageMap[54]}, page));
    }
    std::vector<uint8_t> Page(const char* drive) const {
        return std::vector<uint8_t>(scenario_->Drive(drive)->Config().geometry.PageBytes(), 0);
    }
    // The RDT firmware's page: "RDT_" at 768, the serial at 80 and the WWN at 276.
    std::vector<uint8_t> RdtPage(const char* drive, const std::string& serial, const std::string& wwn) const {
        std::vector<uint8_t> page = Page(drive);
        PutAtaText(page, 80, 20, serial);
        PutWwnWords(page, 276, wwn);
        std::memcpy(&page[768], "RDT_", 4);
        return page;
    }
    // The system firmware's page: "QHSSD" at 720, its identify image at 96 with the serial at
    // +20 and the WWN at +216; bytes 80 and 276 hold other data.
    std::vector<uint8_t> SysPage(const char* drive, const std::string& serial, const std::string& wwn) const {
        std::vector<uint8_t> page = Page(drive);
        std::memcpy(&page[80], kBinary, sizeof kBinary);
        std::memcpy(&page[88], kBinary, sizeof kBinary);
        std::memcpy(&page[276], kBinary, sizeof kBinary);
        PutAtaText(page, 96 + 20, 20, serial);
        PutWwnWords(page, 96 + 216, wwn);
        std::memcpy(&page[720], "QHSSD", 5);
        return page;
    }

    std::unique_ptr<TMainForm> form_;
};

TEST_F(KeptIdentityTest, EachDriveKeepsTheSerialAndWwnOfItsPagesKind) {
    PutTablePage("ssd1", RdtPage("ssd1", "RDT-BURNIN-0001", "5001122334455661"));
    PutTablePage("ssd3", SysPage("ssd3", "SYS-IMAGE-0003", "5009988776655443"));
    Start(*form_);
    ASSERT_EQ(gPortDevInfo[0].nExecuteStatus, 1) << gPortDevInfo[0].nErrorCode;
    ASSERT_EQ(gPortDevInfo[2].nExecuteStatus, 1) << gPortDevInfo[2].nErrorCode;
    const Identity on1 = Booted("ssd1", 0), on3 = Booted("ssd3", 2);
    EXPECT_EQ(on1.serial, "RDT-BURNIN-0001");
    EXPECT_EQ(on1.wwn, "5001122334455661");
    EXPECT_EQ(on3.serial, "SYS-IMAGE-0003");
    EXPECT_EQ(on3.wwn, "5009988776655443");
}

// A serial with control and non-ASCII bytes on an RDT page, and an empty WWN (all 0) in a system
// page's identify image: each port fails as a serial (WWN) the worker refuses, tells the operator
// and writes nothing to its drive.
TEST_F(KeptIdentityTest, ASerialOrWwnThatIsNoTextIsRefused) {
    std::vector<uint8_t> garbage = RdtPage("ssd1", "", "5001122334455661");
    std::memcpy(&garbage[80], kBinary, sizeof kBinary);
    PutTablePage("ssd1", garbage);
    PutTablePage("ssd3", SysPage("ssd3", "SYS-IMAGE-0003", "0000000000000000"));
    const std::size_t told = prompts_.Texts().size();
    const std::size_t written1 = scenario_->Drive("ssd1")->WrittenPageCount();
    const std::size_t written3 = scenario_->Drive("ssd3")->WrittenPageCount();
    Start(*form_);
    std::vector<std::string> shown = Told(told); // the two workers tell in either order
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{"Load SN is not text,Port(1)", "Load WWN is empty,Port(3)"}));
    EXPECT_EQ(gPortDevInfo[0].nExecuteStatus, -1);
    EXPECT_EQ(gPortDevInfo[0].nErrorCode, 27); // Serial Number Fail
    EXPECT_EQ(gPortDevInfo[2].nExecuteStatus, -1);
    EXPECT_EQ(gPortDevInfo[2].nErrorCode, 42); // WWN Fail
    EXPECT_EQ(scenario_->Drive("ssd1")->WrittenPageCount(), written1);
    EXPECT_EQ(scenario_->Drive("ssd3")->WrittenPageCount(), written3);
    EXPECT_EQ(InfoPageSerial("ssd1"), "");
}

} // namespace
