// The SPI image on the simulated drive's SPI flash: tag block and boot header against golden
// bytes, the bin with its checksum, the LDPC blocks and the pattern page, and the refusals.
#include "zavuv/download_fixture.h"
#include "zavuv/le_bytes.h"
#include "zavuv/page_ops.h"
#include "zavuv/rdt_pattern_page.h"
#include "zavuv/spi_download.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using devops_test::kSata;

// SPI fixture: tool mode is on, one 100000-byte SORT.bin is the only bin, and the two GDP LDPC
// files hold 5000 bytes of 0x61 and 100 bytes of 0x62.
class SpiDownloadTest : public download_test::DownloadTest {
protected:
    SpiDownloadTest() {
        drive = AttachDownloadDrive();
        AP_INIState.bToolMode = 1;
        std::string bin(100000, '\0');
        // Byte i is (i × 13 + 5) mod 256, so i = 1 gives 18; neighbouring bytes differ, and a
        // shifted copy fails the comparison.
        for (std::size_t i = 0; i < bin.size(); ++i)
            bin[i] = static_cast<char>(i * 13 + 5);
        testsupport::WriteFile(dir / "SORT.bin", bin);
        AP_Bins.ucNum = 1;
        std::snprintf(AP_Bins.sBinPath[0], sizeof AP_Bins.sBinPath[0], "%s", (dir / "SORT.bin").c_str());
        testsupport::WriteFile(dir / "g1.bin", std::string(5000, '\x61'));
        testsupport::WriteFile(dir / "g2.bin", std::string(100, '\x62'));
        std::snprintf(AP_INIState.GDPLDPCFile1, sizeof AP_INIState.GDPLDPCFile1, "%s", (dir / "g1.bin").c_str());
        std::snprintf(AP_INIState.GDPLDPCFile2, sizeof AP_INIState.GDPLDPCFile2, "%s", (dir / "g2.bin").c_str());
    }
    std::shared_ptr<sim::SimDrive> drive;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(PageSlotBytes() * 4);
};

TEST(SpiLayout, BootHeaderAndTagBlockMatchGoldenBytes) {
    const auto header = download_test::ReadGoldenHex("spi_boot_header.hex");
    const auto tag = download_test::ReadGoldenHex("spi_tag_block_100000.hex");
    const auto h = SpiBootHeader();
    const auto t = SpiTagBlock(100000);
    EXPECT_TRUE(std::equal(h.begin(), h.end(), header.begin(), header.end()));
    EXPECT_TRUE(std::equal(t.begin(), t.end(), tag.begin(), tag.end()));
    EXPECT_EQ(SpiBinPages(100000, 16384), 7u);
    EXPECT_EQ(SpiBinPages(16380, 16384), 2u);
    EXPECT_EQ(SpiBinPages(16384, 16384), 1u);
}

// Downloads the image and reads back each region from the simulated SPI flash: tag, bin, checksum,
// both LDPC blocks and the pattern page.
TEST_F(SpiDownloadTest, ImageLayoutWithChecksumLdpcAndPatternPage) {
    ASSERT_TRUE(VP_DownloadCodeToSPI(kSata, buffer, "SPI-SN", "W"));
    const auto tag = drive->ReadSpi(0, 32);
    // Tag offset 16 holds 100004, the bin's 100000 bytes plus the 4-byte checksum word.
    EXPECT_EQ(GetLe32(tag, 16), 100004u);
    // The image starts at SPI offset 32, right after the 32-byte tag block.
    const auto image = drive->ReadSpi(32, 100000 + 4);
    const std::string bin = testsupport::ReadFile(dir / "SORT.bin");
    EXPECT_TRUE(std::equal(bin.begin(), bin.end(), image.begin(),
                           [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }));
    // Adding the bin's 25000 little-endian words and the checksum word after them gives 0, modulo
    // 2^32.
    uint32_t sum = 0;
    for (std::size_t w = 0; w + 4 <= 100000; w += 4)
        sum += GetLe32(image, w);
    EXPECT_EQ(sum + GetLe32(image, 100000), 0u); // checksum at SPI offset 100,032
    // The byte after the checksum, at 32 + 100004 = 100036, stays erased.
    EXPECT_EQ(drive->ReadSpi(100036, 1)[0], 0xFF);
    const auto ldpc1 = drive->ReadSpi(kSpiLdpc1Offset, 4097);
    EXPECT_EQ(ldpc1[4095], 0x61);
    EXPECT_EQ(ldpc1[4096], 0x62); // the second block follows at 0x3B000
    // The second block's 100 bytes are followed by zeros, so its offset 100 reads 0.
    EXPECT_EQ(drive->ReadSpi(kSpiLdpc2Offset + 100, 1)[0], 0x00);
    std::vector<uint8_t> expected(PageSlotBytes());
    // The expected page is assembled separately with the same serial and must match the SPI copy
    // byte for byte.
    AssembleRdtPatternPage(kSata, expected, "SPI-SN");
    EXPECT_EQ(drive->ReadSpi(kSpiPatternOffset, static_cast<uint32_t>(PageSlotBytes())), expected);
}

// Each refusal below, whether from a failed erase, two bins or a bin too large, writes nothing,
// and the first tag bytes stay erased.
TEST_F(SpiDownloadTest, RefusalsWriteNothing) {
    drive->SetProgramResult(0x0A, 22);
    EXPECT_FALSE(VP_DownloadCodeToSPI(kSata, buffer, "S", "W"));
    EXPECT_TRUE(Logged("######### - Error - Erase SPI!"));
    drive->SetProgramResult(0x0A, 23);
    AP_Bins.ucNum = 2;
    EXPECT_FALSE(VP_DownloadCodeToSPI(kSata, buffer, "S", "W"));
    AP_Bins.ucNum = 1;
    // Tag, bin and checksum then take 32 + (kSpiLdpc1Offset − 35) + 4 = kSpiLdpc1Offset + 1 bytes,
    // one byte into the first LDPC block.
    testsupport::WriteFile(dir / "SORT.bin", std::string(kSpiLdpc1Offset - 35, 'x'));
    EXPECT_FALSE(VP_DownloadCodeToSPI(kSata, buffer, "S", "W"));
    EXPECT_TRUE(Logged("does not fit the SPI image"));
    EXPECT_EQ(drive->ReadSpi(0, 4), std::vector<uint8_t>(4, 0xFF));
}

} // namespace
