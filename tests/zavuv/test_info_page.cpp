// The info page: the sample drive's page against the golden bytes built from the layout, the
// code-table variants (dummy bin, code banks, 8 KB-page dummy), the position table's
// refusals, and the page as it lands on the simulated drive.
#include "records/run_state.h"
#include "zavuv/download_fixture.h"
#include "zavuv/info_page.h"
#include "zavuv/le_bytes.h"
#include "zavuv/page_ops.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using devops_test::kBridge;
using devops_test::kSata;

class InfoPageTest : public download_test::DownloadTest {
protected:
    InfoPageTest() {
        AP_FlashSet.ucLDPCMode = 1;
        AP_INIState.bFastBootTime = 3;
        AP_FwSet.bCodeCount = 2;
        AP_FwSet.dwLenth[0] = 300 * 1024;
        AP_FwSet.dwOffset[0] = 0x1000;
        AP_FwSet.dwLenth[1] = 12 * 1024;
        AP_FwSet.dwOffset[1] = 0x80000;
    }
    std::vector<uint8_t> page = std::vector<uint8_t>(kInfoPageBytes);
    uint16_t First(int entry) { return GetLe16(page, kInfoCodeTableOffset + 16 * entry); }
    uint16_t Last(int entry) { return GetLe16(page, kInfoCodeTableOffset + 16 * entry + 2); }
};

TEST_F(InfoPageTest, SamplePageMatchesGoldenBytesAndLandsOnEveryLoaderBlock) {
    const auto golden = download_test::ReadGoldenHex("info_page_sample.hex");
    ASSERT_EQ(golden.size(), kInfoPageBytes);
    ASSERT_TRUE(BuildInfoPage(kSata, page));
    for (std::size_t i = 0; i < kInfoPageBytes; ++i)
        ASSERT_EQ(page[i], golden[i]) << "offset " << i;
    EXPECT_EQ(AP_Instance[kSata].wCodeFirstPage[0], 54);
    EXPECT_EQ(AP_Instance[kSata].wCodePageCount[0], 19);
    EXPECT_EQ(AP_Instance[kSata].wCodeFirstPage[1], 73);
    EXPECT_EQ(AP_Instance[kSata].gCodePageRange[0].count, 75 - 54);

    auto drive = AttachDownloadDrive();
    std::vector<uint8_t> buffer(PageSlotBytes() * 4);
    ASSERT_TRUE(VP_FillInfoPage(kSata, buffer));
    std::vector<uint8_t> got(PageSlotBytes());
    for (uint8_t ch = 0; ch < 2; ++ch)
        for (uint8_t ce = 0; ce < 2; ++ce)
            for (uint16_t block : {0, 1}) {
                ASSERT_TRUE(drive->ReadPage({ch, ce, block, 0}, got));
                EXPECT_TRUE(std::equal(got.begin(), got.end(), golden.begin())) << int(ch) << int(ce) << block;
            }
}

TEST_F(InfoPageTest, DummyBinAndCodeBanksShapeTheCodeTable) {
    testsupport::WriteFile(dir / "dummy0.bin", std::string(40 * 1024, '\x01'));
    std::snprintf(AP_Param.sDummyBin, sizeof AP_Param.sDummyBin, "%s", (dir / "dummy0.bin").c_str());
    AP_INIState.bEnWriteDummyBin = 1;
    AP_INIState.bEnCodeBank = 1;
    AP_INIState.EnSaveMPSetting = 1;
    AP_FwSet.bCodeBankCount = 2;
    ASSERT_TRUE(BuildInfoPage(kSata, page));
    EXPECT_EQ(GetLe16(page, 70), 3);
    EXPECT_EQ(First(1), 54);
    EXPECT_EQ(Last(1), 72);
    EXPECT_EQ(First(2), 73);
    EXPECT_EQ(First(3), 74); // bank entry
    EXPECT_EQ(int{AP_Instance[kSata].SysBinCodeMap[1].wFirstPage}, 75);
    // Banks 74, 75; MP setting page 76; the dummy file starts at 77 and takes
    // ceil(40 KB / 16 KB) = 3 pages.
    EXPECT_EQ(AP_Instance[kSata].bDummyBinStartPage, 77);
    EXPECT_EQ(First(0), 77);
    EXPECT_EQ(Last(0), 79);
    EXPECT_EQ(GetLe32(page, kInfoCodeTableOffset + 4), 40u * 1024);
    EXPECT_EQ(AP_Instance[kSata].gCodePageRange[0].count, 80 - 54);
    AP_INIState.bEnWrite8KpageDummyBin = 1;
    ASSERT_TRUE(BuildInfoPage(kSata, page));
    EXPECT_EQ(First(0), 96);
    EXPECT_EQ(Last(0), 127);
}

// Two ports whose workers carry different dummy-bin settings: each keeps the code map its own
// info page laid out, whichever port built its page last.
TEST_F(InfoPageTest, EachPortKeepsTheCodeMapOfItsOwnInfoPage) {
    testsupport::WriteFile(dir / "dummy0.bin", std::string(40 * 1024, '\x01'));
    std::snprintf(AP_Param.sDummyBin, sizeof AP_Param.sDummyBin, "%s", (dir / "dummy0.bin").c_str());
    AP_FwSet.bCodeBankCount = 2;
    AP_FwSet.SysBinCodeMap[1].wFirstPage = AP_FwSet.SysBinCodeMap[1].wLastPage = 0x30; // from the file
    AP_INIState.bEnCodeBank = 1;
    AP_INIState_T eightK = AP_INIState, plain = AP_INIState;
    eightK.bEnWriteDummyBin = 1;
    eightK.bEnWrite8KpageDummyBin = 1;
    {
        RunINIStateScope own(eightK);
        ASSERT_TRUE(BuildInfoPage(kSata, page));
    }
    {
        RunINIStateScope own(plain);
        ASSERT_TRUE(BuildInfoPage(kBridge, page));
    }
    // 8 KB dummy pages: the banks take two pages each, from 74.
    EXPECT_EQ(int{AP_Instance[kSata].SysBinCodeMap[0].wFirstPage}, 74);
    EXPECT_EQ(int{AP_Instance[kSata].SysBinCodeMap[1].wFirstPage}, 76);
    // Without dummy pages only the first bank follows the code; the second keeps the file's page.
    EXPECT_EQ(int{AP_Instance[kBridge].SysBinCodeMap[0].wFirstPage}, 74);
    EXPECT_EQ(int{AP_Instance[kBridge].SysBinCodeMap[1].wFirstPage}, 0x30);
    EXPECT_EQ(AP_Instance[kSata].wCodeFirstPage[1], 73);
    EXPECT_EQ(AP_Instance[kBridge].wCodeFirstPage[1], 73);
}

TEST_F(InfoPageTest, PageShiftAndPositionTableRules) {
    struct Case {
        uint8_t vendor, kind;
        const char* bin;
        uint8_t m26;
        uint8_t shift;
    } cases[] = {{4, 2, "BOKB", 0, 6}, {4, 2, "B0KB", 1, 6}, {0, 2, "N18A", 1, 5},
                 {2, 1, "BIC3", 0, 7}, {2, 2, "BIC3", 0, 6}, {9, 2, "N18A", 0, 0}};
    for (const auto& c : cases) {
        AP_FlashSet.ucFlashMaker = c.vendor;
        AP_FlashSet.ucCellType = c.kind;
        std::memcpy(AP_INIState.FlashUniName, c.bin, 4);
        AP_INIState.bEnIntelM26ToN28 = c.m26;
        ASSERT_TRUE(BuildInfoPage(kSata, page));
        EXPECT_EQ(page[17], c.shift) << c.bin << int(c.vendor);
    }
    // A map byte 0x0F adds nothing; a pair whose CE the MP lists do not map fails the page.
    AP_Instance[kSata].bLoaderBlockMap[1][1] = 0x0F;
    ASSERT_TRUE(BuildInfoPage(kSata, page));
    EXPECT_EQ(page[kInfoPositionTableOffset + 4 * 5], 0xAA);
    AP_Instance[kSata].bLoaderBlockMap[0][2] = 0x01;
    EXPECT_FALSE(BuildInfoPage(kSata, page));
    EXPECT_TRUE(Logged("die CE map lg remap to ph fail"));
}

} // namespace
