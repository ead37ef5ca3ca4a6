// The IDENTIFY image of the firmware head page, the max-LBA helpers and the LBA tests.
#include "devops_fixture.h"
#include "records/fixed_text.h"
#include "sim/sim_faults.h"
#include "zavuv/identify_ops.h"
#include "zavuv/lba_test.h"

#include <string>

namespace {

using namespace devops_test;
using sim::ControllerMode;

uint16_t Word(const std::vector<uint8_t>& page, size_t at, int w) {
    return static_cast<uint16_t>(page[at + 2 * w] | (page[at + 2 * w + 1] << 8));
}

// ATA text of n words: two characters per word, bytes swapped.
std::string Text(const std::vector<uint8_t>& page, size_t at, int first, int words) {
    std::string s;
    for (int w = first; w < first + words; ++w) {
        s += static_cast<char>(page[at + 2 * w + 1]);
        s += static_cast<char>(page[at + 2 * w]);
    }
    return s;
}

uint32_t Word32(const std::vector<uint8_t>& b, int i) {
    return b[4 * i] | (b[4 * i + 1] << 8) | (b[4 * i + 2] << 16) | (static_cast<uint32_t>(b[4 * i + 3]) << 24);
}

class IdentifyOpsTest : public DevOpsTest {
protected:
    std::vector<uint8_t> page = std::vector<uint8_t>(16384, 0);
};

TEST_F(IdentifyOpsTest, NineDigitWwnIsBuiltFromTheOui) {
    AP_INIState.enWWN = 1;
    settings::StoreText(AP_INIState.OUI, "00ABCD");
    VA_WriteIdentifyData(kSata, page, true, "SN1", "123456789");
    EXPECT_EQ(Word(page, 96, 108), 0x500A);
    EXPECT_EQ(Word(page, 96, 109), 0xBCD1);
    EXPECT_EQ(Word(page, 96, 110), 0x2345);
    EXPECT_EQ(Word(page, 96, 111), 0x6789);
    EXPECT_EQ(Word(page, 96, 84) & 0x100, 0x100);
    EXPECT_EQ(Word(page, 96, 87) & 0x100, 0x100);
}

TEST_F(IdentifyOpsTest, MpImageTextsAreCutAtTheirFieldsAndTheSwitchesApplied) {
    settings::StoreText(AP_INIState.FirmwareVer, "FW123456789");
    settings::StoreText(AP_INIState.ModelNum, std::string(41, 'M'));
    AP_INIState.EnVendorSpecific = 1;
    settings::StoreText(AP_INIState.VendorSpecific, std::string(63, 'V'));
    AP_INIState.bDisableHIPM = 1;
    AP_INIState.bIDE_UDMA5 = 1;
    AP_INIState.enDeviceSleep = 1;
    std::strcpy(IdentiyData[200], "Z1A2b");
    std::strcpy(IdentiyData[201], "XXXXX");
    page[96 + 2 * 160] = 0x77; // the word after the vendor text
    page[96 + 2 * 201] = 0x55;
    VA_WriteIdentifyData(kSata, page, true, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "0123456789abcdefFFFF");
    EXPECT_EQ(Text(page, 96, 10, 10), "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(Word(page, 96, 20), 0); // nothing past the serial field
    EXPECT_EQ(Text(page, 96, 23, 4), "FW123456");
    EXPECT_EQ(Text(page, 96, 27, 20), std::string(40, 'M'));
    EXPECT_EQ(Text(page, 96, 129, 31), std::string(62, 'V'));
    EXPECT_EQ(page[96 + 2 * 160], 0x77);
    // 16-digit WWN, low byte first; digits past the 16th are not read.
    EXPECT_EQ(page[96 + 216], 0x23);
    EXPECT_EQ(page[96 + 217], 0x01);
    EXPECT_EQ(Word(page, 96, 111), 0xCDEF);
    EXPECT_EQ(Word(page, 96, 200), 0x1A2B);
    EXPECT_EQ(page[96 + 2 * 201], 0x55);
    EXPECT_EQ(Word(page, 96, 93) >> 8, 0x20);
    EXPECT_EQ(Word(page, 96, 76) & 0x200, 0);
    EXPECT_EQ(Word(page, 96, 78) & 0x108, 0x108);
    EXPECT_TRUE(Logged("######### - Disable HIPM!\n"));
    EXPECT_EQ(page[95], 0); // nothing before the image
}

// A field's last byte never holds half a UTF-8 character ("\xC3\xA9" here), and the log
// shows the texts as the drive receives them.
TEST_F(IdentifyOpsTest, TextsEndAtACharacterBoundaryAndTheLogShowsThemAsWritten) {
    settings::StoreText(AP_INIState.FirmwareVer, "FW12345\xC3\xA9");
    settings::StoreText(AP_INIState.ModelNum, std::string(39, 'M') + "\xC3\xA9");
    VA_WriteIdentifyData(kSata, page, true, "SN1", "123456789");
    EXPECT_EQ(Text(page, 96, 23, 4), "FW12345 ");
    EXPECT_EQ(Text(page, 96, 27, 20), std::string(39, 'M') + " ");
    EXPECT_TRUE(Logged("Write Identify ######### - Port 4, FirmwareVer = FW12345 , ModelNum = " + std::string(39, 'M') +
                       " \n"));
}

TEST_F(IdentifyOpsTest, SortImageTakesOnlySerialAndWwnAtByte60) {
    AP_INIState.bToolMode = 1;
    settings::StoreText(AP_INIState.ModelNum, "Model");
    VA_WriteIdentifyData(kSata, page, true, "S9", "FEDCBA9876543210");
    EXPECT_EQ(Text(page, 60, 10, 2), "S9  ");
    EXPECT_EQ(Word(page, 60, 108), 0xFEDC);
    EXPECT_EQ(Word(page, 60, 27), 0);
    // Without the write flag only the log line is written.
    std::vector<uint8_t> untouched(16384, 0);
    VA_WriteIdentifyData(kSata, untouched, false, "S9", "FEDCBA9876543210");
    EXPECT_EQ(untouched, std::vector<uint8_t>(16384, 0));
    EXPECT_TRUE(Logged("Write Identify ######### - Port 4, SN = S9 , WWN = FEDCBA9876543210 \n"));
}

// What START expects a drive that received a WWN to report in words 108-111 is what the image a
// download writes carries, read back as a reply is read: the nine-digit form with the OUI, the
// sixteen-digit form, the SORT image, and a custom word over the WWN's.
TEST_F(IdentifyOpsTest, TheWwnADriveReportsIsTheOneItsImageCarries) {
    const struct {
        const char* name;
        uint8_t toolMode;
        const char* wwn;
        const char* custom109; // IdentiyData text of word 109; empty: none
        const char* reported;
    } cases[] = {
        {"nine digits", 0, "123456789", "", "500ABCD123456789"},
        {"sixteen digits", 0, "5000000AB0000001", "", "5000000AB0000001"},
        {"SORT image", 1, "123456789", "", "1234567890000000"},
        {"custom word", 0, "5000000AB0000001", "Z0BEE", "50000BEEB0000001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AP_INIState.bToolMode = c.toolMode;
        AP_INIState.enWWN = 1;
        settings::StoreText(AP_INIState.OUI, "00ABCD");
        std::strcpy(IdentiyData[109], c.custom109);
        std::fill(page.begin(), page.end(), 0);
        VA_WriteIdentifyData(kSata, page, true, "SN1", c.wwn);
        const std::size_t at = c.toolMode == 0 ? kIdentifyInHeadPageMp : kIdentifyInHeadPageSort;
        const std::string carried = IdentifyWwnText(std::span<const uint8_t>(page).subspan(at, 512));
        EXPECT_EQ(carried, c.reported);
        EXPECT_EQ(ImageWwnText(c.wwn, AP_INIState), carried);
    }
    IdentiyData[109][0] = '\0';
    EXPECT_EQ(IdentifyWwnText(std::span<const uint8_t>(page).first(223)), "");
}

TEST_F(IdentifyOpsTest, MaxLbaFromIdentifyAndCapacity) {
    struct Case {
        uint64_t sectors;
        uint64_t identify;
    } cases[] = {{0x200000, 0x200000}, {0x0FFFFFFE, 0x0FFFFFFE}, {0x12345678ull, 0x12345678ull}};
    for (const Case& c : cases) {
        sim::SimDriveConfig cfg;
        cfg.userSectors = c.sectors;
        AttachSata(cfg);
        EXPECT_EQ(VA_GetMaxLBAFromIdentify(kSata), c.identify);
        EXPECT_EQ(VA_GetMaxLBA(kSata), c.identify);
    }
    sim::SimDriveConfig cfg;
    cfg.userSectors = 0x200000;
    AttachBridge(cfg);
    EXPECT_EQ(VA_GetMaxLBAFromCapacity(kBridge), 0x1FFFFFu); // the last LBA
    EXPECT_EQ(VA_GetMaxLBA(kBridge), 0x1FFFFFu);
    sim::FaultRule r;
    r.match = sim::FaultMatchKind::AtaCommand;
    r.code = 0xEC;
    sata->AddFault(r);
    EXPECT_EQ(VA_GetMaxLBAFromIdentify(kSata), 0u);
}

TEST_F(IdentifyOpsTest, LbaTestsLeaveTheirFailureRecord) {
    auto d = Drive(kSata, ControllerMode::SystemFw);
    std::vector<uint8_t> buf(8 * 512);
    EXPECT_TRUE(VA_W_R_Compare(kSata, buf, 8, 0x1234));
    const auto stored = d->ReadSectors(0x1235, 1);
    EXPECT_EQ(stored[2], 1);    // word 1 of the sector: low byte its index
    EXPECT_EQ(stored[3], 0x35); // high byte the sector's LBA
    EXPECT_TRUE(VA_R_Compare(kSata, buf, 8, 0x1234));

    // One changed word: kind 3 with the place.
    auto sector = d->ReadSectors(0x1236, 1);
    sector[20] ^= 0xFF;
    d->WriteSectors(0x1236, sector);
    EXPECT_FALSE(VA_R_Compare(kSata, buf, 8, 0x1234));
    EXPECT_EQ(Word32(buf, 0), kLbaFailCompare);
    EXPECT_EQ(Word32(buf, 1), 0x1234u);
    EXPECT_EQ(Word32(buf, 2), 0x360Au);
    EXPECT_EQ(Word32(buf, 3), 0x36F5u);
    EXPECT_EQ(Word32(buf, 4), 2u * 256 + 10);

    EXPECT_EQ(VA_W_Zero(kSata, buf, 8, 0x1234), 1);
    EXPECT_EQ(d->ReadSectors(0x1236, 1), std::vector<uint8_t>(512, 0));

    sim::FaultRule r;
    r.match = sim::FaultMatchKind::LbaRange;
    r.lbaFirst = r.lbaLast = 0x2000;
    r.dir = sim::FaultDir::Read;
    d->AddFault(r);
    EXPECT_FALSE(VA_W_R_Compare(kSata, buf, 1, 0x2000));
    EXPECT_EQ(Word32(buf, 0), kLbaFailRead);
    EXPECT_EQ(Word32(buf, 1), 0x2000u);
    r.dir = sim::FaultDir::Write;
    d->AddFault(r);
    EXPECT_FALSE(VA_W_Pattern(kSata, buf, 1, 0x2000));
    EXPECT_EQ(Word32(buf, 0), kLbaFailWrite);
}

} // namespace
