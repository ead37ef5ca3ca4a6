// Firmware code pages on the simulated drive: the system firmware's parts with the patched
// head page and their read-back check, the SORT bins with the head-area patch, the MP
// setting page, the dummy bin pages and the upload files.
#include "zavuv/code_pages.h"
#include "zavuv/download_services_fixture.h"
#include "zavuv/fwdpd_block.h"
#include "zavuv/info_page.h"
#include "zavuv/le_bytes.h"
#include "zavuv/page_ops.h"
#include "zavuv/param_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using devops_test::kSata;

// Before each body runs, a download drive is attached, the sample system image is placed in the
// temporary directory and an info page is built for the SATA port.
class CodePagesTest : public download_test::DownloadTest {
protected:
    CodePagesTest() {
        drive = AttachDownloadDrive();
        download_test::UseSampleSystemImage(dir.path());
        std::vector<uint8_t> info(kInfoPageBytes);
        BuildInfoPage(kSata, info); // lays down the code pages of each part
    }
    // Maps logical page i through wPageMap to a physical page at the given channel, CE and block,
    // then reads one page slot, so Logical(72) reads physical page wPageMap[72].
    std::vector<uint8_t> Logical(int i, uint8_t ch = 0, uint8_t ce = 0, uint16_t block = 0) {
        std::vector<uint8_t> out(PageSlotBytes());
        drive->ReadPage({ch, ce, block, wPageMap[i]}, out);
        return out;
    }
    std::shared_ptr<sim::SimDrive> drive;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(PageSlotBytes() * 4);
};

TEST_F(CodePagesTest, SystemPartsWithPatchedHeadPageAndTheirCheck) {
    // A download-only run with the keep switch: the head page carries the drive's block.
    AP_INIState.enTestItemIndex[10] = 1;
    AP_INIState.bEnKeepFWDPD = 1;
    AP_Instance[kSata].hasKeptFWDPD = true;
    // Filling the kept block with 0x3E lets the check below tell kept bytes apart from whatever
    // the image holds at kFwDpdOffset.
    std::memset(AP_Instance[kSata].KeptFWDPD, 0x3E, kFwDpdSize);
    AP_FlashSet.ucFlashMaker = 5;
    ASSERT_TRUE(VP_DownloadCodeToFlash(kSata, buffer, "SN-CODE-1", "5000000000000001"));
    auto head = Logical(54, 1, 1, 1);
    EXPECT_EQ(std::string(head.begin() + 720, head.begin() + 725), "QHSSD");
    EXPECT_TRUE(std::all_of(head.begin() + kFwDpdOffset, head.begin() + kFwDpdOffset + kFwDpdSize,
                            [](uint8_t b) { return b == 0x3E; }));
    EXPECT_EQ(head[kSysGeometryOffset], 5); // geometry still repacked
    const std::string img = download_test::SampleSystemImage();
    // The image has a 0x100-byte header, and a 300 KB part is 307200 bytes: 18 pages of 16384 plus
    // 12288. Its 19th page from 54 is therefore logical 72, holding 12 KB of data.
    auto last = Logical(72); // page 19 of the 300 KB part: 12 KB of data, then 0xAA
    EXPECT_EQ(last[12 * 1024 - 1], static_cast<uint8_t>(img[0x100 + 18 * 16384 + 12 * 1024 - 1]));
    EXPECT_EQ(last[12 * 1024], 0xAA);
    EXPECT_EQ(Logical(73)[0], static_cast<uint8_t>(img[0x100 + 300 * 1024]));
    EXPECT_EQ(AP_Instance[kSata].bDummyBinStartPage, 74);
    EXPECT_NE(AP_Instance[kSata].dwCodeCheckSum, 0u);
    EXPECT_STREQ(AP_Instance[kSata].sSerialNum, "SN-CODE-1");

    // The check passes on untouched flash. The loop then zeroes physical page 60 in all eight
    // copies: two channels by two CEs by two blocks.
    EXPECT_TRUE(VP_CheckFWCodeFromFlash(kSata, buffer, "SN-CODE-1", "5000000000000001"));
    // Every copy of page 60 damaged: the check fails there.
    for (uint8_t ch : {0, 1})
        for (uint8_t ce : {0, 1})
            for (uint16_t b : {0, 1}) {
                std::vector<uint8_t> zero(PageSlotBytes(), 0);
                drive->WritePage({ch, ce, b, 60}, zero);
            }
    EXPECT_FALSE(VP_CheckFWCodeFromFlash(kSata, buffer, "SN-CODE-1", "5000000000000001"));
    EXPECT_TRUE(Logged("Check Code Page Page Fail: 60(10)"));
}

TEST_F(CodePagesTest, MissingFirmwareFileFailsTheWrite) {
    // A one-character name that the test never creates, so opening the system bin fails.
    AP_Param.sSysBin[0] = 'x';
    AP_Param.sSysBin[1] = 0;
    EXPECT_FALSE(VP_DownloadCodeToFlash(kSata, buffer, "S", "W"));
    EXPECT_TRUE(Logged("open bin file"));
}

TEST_F(CodePagesTest, MpSettingPageOfTheSampleRecordMatchesGoldenBytes) {
    // Zeroing the whole record leaves only the fields set below to shape the page that is compared
    // with the golden file.
    std::memset(&AP_INIState, 0, sizeof AP_INIState);
    std::memcpy(AP_OtSet.sDOZVer, "DOZ-1.0", 7);
    AP_INIState.DefRatio = 0x0203;
    AP_INIState.bVDNUM = 32;
    AP_INIState.bDRAM_DM_RATIO = 2;
    AP_INIState.FWDPD[0] = 0x11;
    AP_INIState.wNormalFactor = 8;
    AP_INIState.wDCO = 100;
    const auto golden = download_test::ReadGoldenHex("mp_setting_sample.hex");
    ASSERT_EQ(golden.size(), 16384u);
    std::vector<uint8_t> page(16384);
    BuildMpSettingPage(page);
    for (std::size_t i = 0; i < golden.size(); ++i)
        ASSERT_EQ(page[i], golden[i]) << "offset " << i;
}

TEST_F(CodePagesTest, MpSettingPageChecksumCoversOnlyItsRangeAndIsSavedWhole) {
    std::vector<uint8_t> page(16384);
    auto* record = reinterpret_cast<uint8_t*>(&AP_INIState);
    const uint8_t base = BuildMpSettingPage(page);
    // Flipping byte 9000 leaves the returned checksum unchanged, while flipping one bit of byte
    // 5000 changes it. The sum therefore covers byte 5000 and not byte 9000.
    record[9000] ^= 0xFF;
    EXPECT_EQ(BuildMpSettingPage(page), base);
    record[5000] ^= 0x01;
    EXPECT_NE(BuildMpSettingPage(page), base);
    // The layout is a 16-byte title, the 16-bit value 11703 at offset 28, 0x5A at 30, the record
    // from offset 32 and 0xCC from kMpSettingPageBytes on.
    EXPECT_EQ(std::string(page.begin(), page.begin() + 16), "MP SETTING PAGE ");
    EXPECT_EQ(GetLe16(page, 28), 11703);
    EXPECT_EQ(page[30], 0x5A);
    EXPECT_EQ(page[32 + 5000], record[5000]);
    EXPECT_EQ(page[kMpSettingPageBytes], 0xCC);
    // Written at logical page 80, the page keeps byte 31 as built and is saved whole as
    // MPSetting.raw, with no temporary file left.
    ASSERT_TRUE(VP_WriteMPSettingPage(kSata, buffer, 80));
    EXPECT_EQ(Logical(80)[31], page[31]);
    EXPECT_EQ(testsupport::ReadFile(dir / "MPSetting.raw").size(), 16384u);
    EXPECT_FALSE(std::filesystem::exists(dir / "MPSetting.raw.tmp"));
}

TEST_F(CodePagesTest, SortBinHeadAreaIsPatchedAcrossPagesAndChecked) {
    // 8 KB pages: the parameter area spans the head page and the two pages after it.
    AP_Flash.ucSectorPerPage = 16;
    sim::SimDriveConfig cfg;
    cfg.mode = sim::ControllerMode::Gdp;
    cfg.vendorTunnelEnabled = true;
    cfg.geometry.pages = 128;
    cfg.geometry.pageSizeKB = 8;
    drive = AttachSata(cfg);
    AP_INIState.bToolMode = 1;
    // 5 * 8192 + 100 = 41060 bytes, which is five full pages and 100 bytes on a sixth. This
    // matches the code page range count of 6 expected below.
    std::string bin(5 * 8192 + 100, '\x21');
    std::memcpy(bin.data() + 768, "RDT_S", 5);
    testsupport::WriteFile(dir / "SORT.bin", bin);
    AP_Bins.ucNum = 1;
    std::snprintf(AP_Bins.sBinPath[0], sizeof AP_Bins.sBinPath[0], "%s", (dir / "SORT.bin").c_str());
    // The bin is zero padded to 0x3C000 bytes and gets the 32-byte bank and channel remap at
    // offset 832. Write_RDT_FW_DPD_Param then patches it the way the download is expected to patch
    // it.
    std::vector<uint8_t> expected(0x3C000, 0);
    std::memcpy(expected.data(), bin.data(), bin.size());
    std::memcpy(expected.data() + 832, AP_INIState.bBank_Ch_Remap, 32);
    Write_RDT_FW_DPD_Param(kSata, expected);
    std::vector<uint8_t> buf(8192 * 4);
    ASSERT_TRUE(VP_DownloadCodeToFlash(kSata, buf, "S", "W"));
    // Logical pages 54 to 56 must each equal the matching 8 KB slice of the patched area.
    for (int k = 0; k < 3; ++k) {
        auto got = Logical(54 + k);
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + 8192, expected.begin() + 8192 * k)) << k;
    }
    auto fourth = Logical(57);
    EXPECT_EQ(fourth[0], 0x21); // past the area: the file as it is
    EXPECT_EQ(AP_Instance[kSata].gCodePageRange[0].count, 6);
    EXPECT_TRUE(VP_CheckCodeFromFlash(kSata, buf, "S", "W"));
    std::vector<uint8_t> zero(8192, 0);
    for (uint8_t ch : {0, 1})
        for (uint8_t ce : {0, 1})
            for (uint16_t b : {0, 1})
                drive->WritePage({ch, ce, b, 57}, zero);
    EXPECT_FALSE(VP_CheckCodeFromFlash(kSata, buf, "S", "W"));
    EXPECT_TRUE(Logged("Fail - VP CheckCodeFromFlash page 57"));
    EXPECT_FALSE(Logged("Fail - VP CheckCodeFromFlash page 58")); // the check goes on, the rest pass
}

TEST_F(CodePagesTest, DummyBinPagesAndTheWordLineStop) {
    testsupport::WriteFile(dir / "dummy0.bin", std::string(40 * 1024, '\x09'));
    std::snprintf(AP_Param.sDummyBin, sizeof AP_Param.sDummyBin, "%s", (dir / "dummy0.bin").c_str());
    AP_Instance[kSata].bDummyBinStartPage = 100;
    // The maker, flash name and bCBwritedummy values are the settings under which this run is
    // expected to stop the fill at page 119.
    AP_FlashSet.ucFlashMaker = 2;
    std::memcpy(AP_INIState.FlashUniName, "BIC3", 4);
    AP_INIState.bCBwritedummy = 2;
    ASSERT_TRUE(VP_WriteDummyBinPage(kSata, buffer));
    // ceil(40 KB / 16 KB) = 3 file pages (the last one partial), then 0xDD up to page 119.
    EXPECT_EQ(Logical(102)[8191], 0x09);
    EXPECT_EQ(Logical(102)[8192], 0x00);
    EXPECT_EQ(Logical(103)[0], 0xDD);
    EXPECT_EQ(Logical(119)[0], 0xDD);
    EXPECT_FALSE(drive->IsPageWritten({0, 0, 0, 120}));
    EXPECT_EQ(AP_INIState.WordLinePage, 119);
}

TEST_F(CodePagesTest, UploadFilesCarryThePort) {
    ASSERT_TRUE(VP_DownloadCodeToFlash(kSata, buffer, "S", "W"));
    AP_Bins.ucNum = 1;
    AP_Bins.dwBinSizeKB[0] = 32;
    GdpImageBuffer(); // the GDP image the upload loads first
    ASSERT_TRUE(VP_PROC_UploadProgram(kSata, buffer));
    const std::string up = testsupport::ReadFile(dir / "UP000001_04.raw");
    // Three 16384-byte pages, with 'Q' at offset 720, where the head page of the first test
    // carries "QHSSD".
    ASSERT_EQ(up.size(), 3u * 16384);
    EXPECT_EQ(static_cast<uint8_t>(up[720]), 'Q');
    EXPECT_TRUE(std::filesystem::exists(dir / "UP000000_04.raw"));
}

} // namespace
