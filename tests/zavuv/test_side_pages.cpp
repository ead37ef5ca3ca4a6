// Side pages and MP table pages as they land on the simulated drive: LDPC, NAND command
// tables, partial-good pages, the MP-tool INI pages, and the table pages with the DOZ
// information page, erase counts, marker pages and the TCG image.
#include "zavuv/download_fixture.h"
#include "zavuv/ini_engine.h"
#include "zavuv/le_bytes.h"
#include "zavuv/page_ops.h"
#include "zavuv/port_table_sets.h"
#include "zavuv/side_pages.h"
#include "zavuv/table_pages_writer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using devops_test::kSata;

class SidePagesTest : public download_test::DownloadTest {
protected:
    SidePagesTest() {
        drive = AttachDownloadDrive();
        AP_Flash.RemapEnable = 1;
    }
    // The page at logical page i of loader block 1 on channel 1, CE 1.
    std::vector<uint8_t> Logical(int i) {
        std::vector<uint8_t> out(PageSlotBytes());
        drive->ReadPage({1, 1, 1, wPageMap[i]}, out);
        return out;
    }
    std::string File(const char* name, std::size_t size, char fill) {
        testsupport::WriteFile(dir / name, std::string(size, fill));
        return (dir / name).string();
    }
    std::shared_ptr<sim::SimDrive> drive;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(PageSlotBytes() * 4);
};

TEST_F(SidePagesTest, LdpcAndNandTablePagesTakeTheirFilesPrefix) {
    std::snprintf(AP_Param.sLDPCBin1, sizeof AP_Param.sLDPCBin1, "%s", File("l1.bin", 6000, '\x11').c_str());
    std::snprintf(AP_Param.NandMENSDR, sizeof AP_Param.NandMENSDR, "%s", File("sdr.bin", 20000, '\x22').c_str());
    ASSERT_TRUE(VP_WriteLDPCPage(kSata, buffer));
    auto p1 = Logical(1);
    EXPECT_EQ(p1[4095], 0x11);
    EXPECT_EQ(p1[4096], 0xAA); // only 4096 bytes of the file
    EXPECT_EQ(p1[16383], 0xAA);
    auto p2 = Logical(2); // no file: zero head, fill after it
    EXPECT_EQ(p2[0], 0x00);
    EXPECT_EQ(p2[5000], 0xAA);
    EXPECT_TRUE(Logged("Read AP_INIState.LDPCFile2 fail"));
    ASSERT_TRUE(VP_WriteNandTablePage(kSata, buffer));
    EXPECT_EQ(Logical(46)[16383], 0x22);
    EXPECT_EQ(Logical(47)[0], 0x00);
}

TEST_F(SidePagesTest, PartialGoodAndMpToolIniPages) {
    DozTableSet& t = PortTableSet(kSata);
    t = DozTableSet{};
    for (int m = 0; m < 4; ++m)
        t.Slot(20 + m)[5] = static_cast<uint8_t>(0x40 + m);
    ASSERT_TRUE(VP_WritePartialGoodPage(kSata));
    for (int m = 0; m < 4; ++m)
        EXPECT_EQ(Logical(48 + m)[5], 0x40 + m);
    // Page 52 keeps the run's settings text whole with its end (K 3 takes the text up to its NUL
    // within 16,384 bytes), or, for a text without room for its end, none: never a cut text.
    std::snprintf(AP_Param.sSysBin, sizeof AP_Param.sSysBin, "%s", File("sys.bin", 9000, '\x33').c_str());
    const std::string engine = "[Setting]\r\nFromTheEngine=1\r\n";
    IniLoadFromMemory("MPTOOL.ini", engine.data(), engine.size());
    struct Case {
        const char* what;
        std::optional<std::string> runText; // what the run set for the page
        std::string kept;                   // the text page 52 keeps
    };
    const std::string fits = "[Setting]\r\n" + std::string(16383 - 11, 'x');
    const std::string noRoom = fits + "x";
    const Case cases[] = {
        {"no text set: the engine's", std::nullopt, engine},
        {"the run's text", std::string("[Setting]\r\nLean=1\r\n"), "[Setting]\r\nLean=1\r\n"},
        {"a text and its end filling 16,384 bytes", fits, fits},
        {"a text without room for its end", noRoom, ""},
        {"a text past the page", "[Setting]\r\n" + std::string(20000, 'x'), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetMPToolIniPageText(c.runText);
        // The loader blocks erased again, as a new download finds them.
        for (uint8_t ch = 0; ch < 2; ++ch)
            for (uint8_t ce = 0; ce < 2; ++ce)
                for (uint16_t block = 0; block < 4; ++block)
                    drive->EraseBlock(ch, ce, block);
        const int toldBefore = Count("the page keeps no settings");
        ASSERT_TRUE(VP_WriteMPToolIniPage(kSata, buffer));
        const auto p52 = Logical(52);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(p52.data()),
                              strnlen(reinterpret_cast<const char*>(p52.data()), p52.size())),
                  c.kept);
        EXPECT_EQ(Count("does not fit the page's 16384 bytes with its end: the page keeps no settings") - toldBefore,
                  c.kept.empty() ? 1 : 0);
        auto p53 = Logical(53);
        EXPECT_EQ(p53[4095], 0x33);
        EXPECT_EQ(p53[4096], 0x00);
    }
    SetMPToolIniPageText(std::nullopt);
    IniEngineReset();
}

class TablePagesTest : public SidePagesTest {
protected:
    TablePagesTest() {
        for (std::size_t j = 0; j < 51; ++j)
            source[j * PageSlotBytes()] = static_cast<uint8_t>(j + 3); // logical page number
    }
    std::vector<uint8_t> source = std::vector<uint8_t>(51 * PageSlotBytes(), 0x01);
};

TEST_F(TablePagesTest, EachLogicalPageTakesItsTablePageOrItsReplacement) {
    AP_Flash.RemapEnable = 0;
    AP_INIState.enTestItemIndex[9] = 1; // after a preformat: marker pages
    std::memcpy(AP_OtSet.sDOZVer, "DOZ-1.0", 7);
    ASSERT_TRUE(VP_WriteTables(kSata, buffer, source, "", "SERIAL-01", "5000ABCD12345678"));
    EXPECT_EQ(Logical(10)[0], 10);
    for (int i = 11; i <= 14; ++i)
        EXPECT_EQ(Logical(i)[100], 0x5A) << i;
    EXPECT_EQ(Logical(15)[0], 15); // each logical page keeps its own table page
    auto doz = Logical(23);
    EXPECT_EQ(std::string(doz.begin() + 512, doz.begin() + 519), "DOZ-1.0");
    EXPECT_EQ(std::string(doz.begin() + 664, doz.begin() + 673), "SERIAL-01");
    EXPECT_EQ(doz[673], 0);
    EXPECT_EQ(std::string(doz.begin() + 698, doz.begin() + 707), "5000ABCD1");
    EXPECT_EQ(std::string(doz.begin() + 784, doz.begin() + 799), "AUTOGETNANDINFO");
    auto ec = Logical(24);
    EXPECT_EQ(ec[0], 1);
    EXPECT_EQ(ec[1], 0);
    EXPECT_EQ(ec[4], 1);
    auto marker = Logical(27);
    EXPECT_EQ(marker[0], 0xE8);
    EXPECT_EQ(marker[32], 0xCD);
    EXPECT_EQ(marker[33], 0xAB);
    EXPECT_EQ(Logical(45)[0], 45);
    // A download-only run keeps the drive's page 23; too few table pages fail.
    AP_INIState.enTestItemIndex[9] = 0;
    AP_INIState.enTestItemIndex[10] = 1;
    for (uint8_t b : {0, 1})
        for (uint8_t ch : {0, 1})
            for (uint8_t ce : {0, 1})
                drive->EraseBlock(ch, ce, b);
    ASSERT_TRUE(VP_WriteTables(kSata, buffer, source, "", "S", "W"));
    EXPECT_EQ(Logical(23)[0], 23);
    EXPECT_FALSE(
        VP_WriteTables(kSata, buffer, std::span<const uint8_t>(source).first(50 * PageSlotBytes()), "", "S", "W"));
}

TEST_F(TablePagesTest, OpalImageCarriesFileMsidAndPsidAndRefusesAnOversizedFile) {
    AP_INIState.bEnOPAL = 1;
    AP_INIState.EnPSID = 1;
    std::memcpy(AP_INIState.MSID, "MSID-TEXT", 9);
    std::snprintf(AP_Param.sOPALBin, sizeof AP_Param.sOPALBin, "%s", File("OPAL.bin", 1000, '\x77').c_str());
    ASSERT_TRUE(VP_WriteTables(kSata, buffer, source, "PSIDSECRET0123", "S", "W"));
    auto p30 = Logical(30);
    EXPECT_EQ(p30[0], 0xCA);
    EXPECT_EQ(GetLe32(p30, 16), 1000u);
    EXPECT_EQ(p30[1019], 0x77);
    EXPECT_EQ(p30[1020], 0x5A);
    EXPECT_EQ(std::string(p30.begin() + 8260, p30.begin() + 8269), "MSID-TEXT");
    auto p33 = Logical(33); // 65492 = 3 x 16384 + 16340
    EXPECT_EQ(std::string(p33.begin() + 16340, p33.begin() + 16354), "PSIDSECRET0123");
    EXPECT_TRUE(Logged("write PSID : PSID**********"));
    EXPECT_FALSE(Logged("PSIDSECRET"));
    File("OPAL.bin", 16 * 16384 - 19, '\x77');
    EXPECT_FALSE(VP_WriteTables(kSata, buffer, source, "P", "S", "W"));
    EXPECT_TRUE(Logged("does not fit its 16-page image"));
}

} // namespace
