// The flash parameter page and the parameter area of a firmware image for one sample
// configuration; the expected bytes are written out by hand from the layout.
#include "devops_fixture.h"
#include "records/fixed_text.h"
#include "zavuv/param_image.h"

#include <array>
#include <utility>

namespace {

using namespace devops_test;
using Bytes = std::vector<uint8_t>;

class ParamImageTest : public DevOpsTest {
protected:
    // The sample configuration behind the hand-written page below. Changing any field here means
    // rewriting the matching golden bytes.
    ParamImageTest() {
        AP_FlashSet.ucFlashMaker = 2;
        AP_FlashSet.ucCellType = 0;
        AP_FlashSet.wBlocks = 1980;
        AP_FlashSet.wPages = 1152;
        AP_FlashSet.wPageSize = 16;
        AP_FlashSet.ucDiePerCE = 1;
        AP_FlashSet.ucPlanes = 2;
        AP_FlashSet.ucLDPCMode = 2;
        AP_FlashSet.ucChannel = 2;
        AP_FlashSet.ucBank = 2;
        AP_Flash.wExtendBlock = 40;
        AP_Flash.wDieOffset = 0x1000;
        AP_Flash.ucInterface = 5;
        AP_Flash.bOPCmdType = 5;
        AP_Flash.ucFlashParamByte = 0x33;
        AP_Flash.PairPageId = 1;
        AP_INIState_T& s = AP_INIState;
        s.enExtendBlock = 1;
        s.bCEMP_CB[0] = s.bCEMP_CB[1] = 1;
        s.bCHMP_CB[0] = s.bCHMP_CB[1] = 1;
        s.MPBank = 2;
        s.MPChannel = 2;
        s.DefRatio = 30;
        for (uint8_t i = 0; i < 7; ++i)
            s.bCwFormat[i] = static_cast<uint8_t>(i + 1);
        const uint8_t channels[4] = {0, 1, 0xFF, 0xFF};
        std::memcpy(s.FwChannelSet, channels, 4);
        std::memset(s.FwBankSet, 0xFF, 8);
        s.FwBankSet[0] = 0;
        s.FwBankSet[1] = 1;
        s.bFunBitMap = 0x81;
        s.Channel = 2;
        s.Bank = 2;
        s.bforceNANDtype = 3;
        s.bEnIntelB0KB = 1;
        s.beNandClassification = 2;
        s.bChangeSD_ID = 1;
        s.bThrottleTHRD = 90;
        s.bThrottleDiv = 4;
        s.bEnIntelM26ToN28 = 1;
        AP_RDT_Param.RunSortingMode = 3;
        AP_RDT_Param.EnSuperDie = 1;
        AP_Instance[kSata].bLoaderBlockMap[0][0] = 0x03;
        AP_Instance[kSata].bLoaderBlockMap[1][1] = 0x0C;
        NandTimingSet_T& def = AP_FwSet.timing_setting_after_setfeature[1];
        def.bData_IF = 1;
        def.bTiming_mode = 4;
        def.bVref = 0x2A;
        def.wnops_tmr_unit0 = 0x0102;
        def.dnphy_io_tx[0] = 0x11223344;
        def.dnifc_cur_odt_ctl[3] = 0x55667788;
        def.pll_flash_actl = 0xAABBCCDD;
        NandTimingSet_T& best = AP_FwSet.timing_setting_after_setfeature[0];
        best.bData_IF = 2;
        best.wnifc_timing_set = 0x1234;
        best.dnphy_io_rx[1] = 0x01020304;
    }
    // Copies bytes into the buffer starting at `at`. The buffer must already be long enough.
    static void Put(Bytes& b, std::size_t at, std::initializer_list<uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    }
    // The page of the sample configuration, byte by byte.
    static Bytes Golden() {
        // Bytes not placed stay zero, so the builder must write zero everywhere else.
        Bytes g(512, 0);
        // Words are little-endian, for example 1980 blocks = 0x07BC as BC 07, 1152 pages = 0x0480
        // as 80 04, and die offset 0x1000 as 00 10.
        Put(g, 0, {0x02, 0x00, 0xBC, 0x07, 0x28, 0x00, 0x80, 0x04, 0x10, 0x00, 0x01, 0x02, 0x00, 0x10, 0x02, 0x05});
        // Bytes 16 and 17 are the channel and CE maxima (2 and 2), then 30 = 0x1E.
        Put(g, 16, {0x02, 0x02, 0x1E, 0x00});
        // 0x03 and 0x0C are the two loader block maps set above, at offsets 20 and 29.
        Put(g, 20, {0x03});
        Put(g, 29, {0x0C});
        Put(g, 52, {1, 2, 3, 4, 5, 6, 7, 0x03, 0x00, 0x01, 0xFF, 0xFF});
        Put(g, 64, {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x10, 0x08, 0xE0, 0x00});
        Put(g, 88, {0x01, 0x00, 0x90, 0x04, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x90, 0x01, 0xA0, 0x04, 0x00, 0x00});
        Put(g, 104, {0x1E, 0x00, 0x24, 0x00, 0x48, 0x00, 0x6C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x55, 0x55, 0x00, 0x00});
        Put(g, 120, {0x02, 0x00, 0x50, 0x02, 0x10, 0x00, 0x00, 0x00, 0x02, 0x00, 0x50, 0x02, 0x60, 0x02, 0x00, 0x00});
        Put(g, 136, {0x02, 0x00, 0x50, 0x02, 0xB0, 0x04, 0x00, 0x00, 0x02, 0x00, 0x50, 0x02, 0x00, 0x07, 0x00, 0x00});
        Put(g, 152, {0x01, 0x00, 0x80, 0x07, 0x30, 0x06, 0x00, 0x00});
        // Default timing set at 168: IF, mode, ..., Vref at +11, unit0 at +12, io_tx[0] at +24,
        // odt_ctl[3] at +132, pll at +136.
        Put(g, 168, {0x01, 0x04});
        // 168 + 11 = 179 holds Vref 0x2A. Word 0x0102 follows as 02 01.
        Put(g, 179, {0x2A, 0x02, 0x01});
        // 168 + 24 = 192: io_tx[0] 0x11223344, low byte first.
        Put(g, 192, {0x44, 0x33, 0x22, 0x11});
        // 168 + 132 = 300 holds odt_ctl[3]. 168 + 136 = 304 holds the pll word 0xAABBCCDD.
        Put(g, 300, {0x88, 0x77, 0x66, 0x55, 0xDD, 0xCC, 0xBB, 0xAA});
        // Best timing set at 328: IF, timing set word at +20, io_rx[1] at +44.
        Put(g, 328, {0x02});
        // 328 + 20 = 348: 0x1234 as 34 12.
        Put(g, 348, {0x34, 0x12});
        // 328 + 44 = 372: io_rx[1] 0x01020304 reversed.
        Put(g, 372, {0x04, 0x03, 0x02, 0x01});
        Put(g, 489, {0x05, 0x00, 0x0B, 0x09, 0x81, 0x02, 0x02, 0x03, 0x03, 0x03, 0x00, 0x00});
        Put(g, 501, {0x01, 0x02, 0x33, 0x01, 0x02, 0x5A, 0x04, 0x01});
        return g;
    }
};

TEST_F(ParamImageTest, FlashParamPageOfTheSampleConfiguration) {
    std::array<uint8_t, 512> page;
    // Pre-filling with 0xEE makes any byte the builder skips differ from the zero golden bytes.
    page.fill(0xEE);
    BuildFlashParamPage(kSata, page);
    EXPECT_EQ(Bytes(page.begin(), page.end()), Golden());
    // This builder sets the maxima from the configuration's channel and bank counts (2 and 2).
    EXPECT_EQ(AP_INIState.bMaxChNum, 2);
    EXPECT_EQ(AP_INIState.bMaxCENum, 2);
}

TEST_F(ParamImageTest, GdpVariantKeepsTheCurrentMaxima) {
    AP_INIState.bMaxChNum = 4;
    AP_INIState.bMaxCENum = 7;
    std::array<uint8_t, 512> page{};
    // The GDP builder copies the existing maxima (4 and 7) into bytes 16 and 17 and leaves them
    // unchanged.
    BuildFlashParamPageGdp(kSata, page);
    EXPECT_EQ(page[16], 4);
    EXPECT_EQ(page[17], 7);
    EXPECT_EQ(AP_INIState.bMaxChNum, 4);
}

TEST_F(ParamImageTest, AddressBitsAndEccDescriptorsByCode) {
    struct Case {
        uint8_t vendor, kind, ecc;
        uint16_t pages, blocks;
        uint8_t pageBits, blockBits;
        uint16_t at74, at106;
    } cases[] = {
        {2, 0, 2, 1152, 1980, 9, 11, 224, 36}, {2, 0, 0, 768, 2048, 8, 11, 256, 37},
        {2, 1, 3, 768, 1024, 10, 10, 144, 35}, {0, 0, 1, 1152, 1980, 11, 11, 240, 36},
        {7, 0, 5, 1152, 0, 0, 0, 0, 0},
    };
    // The page and block address bits and the two ECC words depend on maker, cell type, ECC mode
    // and counts. Maker 7 is not recognised and gives zeros.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pages);
        AP_FlashSet.ucFlashMaker = c.vendor;
        AP_FlashSet.ucCellType = c.kind;
        AP_FlashSet.ucLDPCMode = c.ecc;
        AP_FlashSet.wPages = c.pages;
        AP_FlashSet.wBlocks = c.blocks;
        std::array<uint8_t, 512> page{};
        BuildFlashParamPage(kSata, page);
        EXPECT_EQ(page[492], c.pageBits);
        EXPECT_EQ(page[491], c.blockBits);
        EXPECT_EQ(page[74] | (page[75] << 8), c.at74);
        EXPECT_EQ(page[106] | (page[107] << 8), c.at106);
    }
}

class ParamAreaTest : public ParamImageTest {
protected:
    ParamAreaTest() {
        // Always stores the path. A size of 0 creates no file, so the path names something
        // missing.
        auto file = [&](char(&field)[kHostPathSize], const char* name, std::size_t size, char fill) {
            if (size)
                testsupport::WriteFile(dir / name, std::string(size, fill));
            settings::StoreText(field, (dir / name).string());
        };
        file(AP_Param.sOpTAL, "op_map.map", 1024, 'a');
        file(AP_Param.sSDRCmdTAL, "cmd_sdr.map", 100, 'b');
        file(AP_Param.sDDRCmdTAL, "cmd_ddr23.map", 128, 'c');
        file(AP_Param.sDEFAULTOp, "sdr_op.bin", 6000, 'd');
        file(AP_Param.sDEFAULTCmd, "sdr_cmd.bin", 2048, 'e');
        file(AP_Param.sBESTOp, "ddr23_op.bin", 5760, 'f');
        file(AP_Param.sBESTCmd, "ddr23_cmd.bin", 0, 'g'); // missing
        // Remap entries 0 to 31 and die-map entries 0x80 + i make every byte's position visible in
        // the image.
        for (int i = 0; i < 32; ++i)
            AP_INIState.bBank_Ch_Remap[i / 8][i % 8] = static_cast<uint8_t>(i);
        for (int i = 0; i < 64; ++i)
            AP_INIState.b_die_2_cech_GDP[i] = static_cast<uint8_t>(0x80 + i);
    }
    testsupport::TempDir dir;
};

TEST_F(ParamAreaTest, AreaOfAnRdtImage) {
    // 0xEE marks bytes the area writer should leave alone.
    Bytes image(0x3C000, 0xEE);
    Write_RDT_FW_DPD_Param(kSata, image);
    EXPECT_TRUE(Logged("Write RDT_FW_DPD_Param\n"));
    EXPECT_EQ(image[831], 0xEE);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(image[832 + i], i);
    EXPECT_EQ(image[864], 0x80);
    EXPECT_EQ(image[927], 0x80 + 63);
    EXPECT_EQ(image[928], 0xEE); // unnamed bytes keep the image's
    EXPECT_EQ(Bytes(image.begin() + 1024, image.begin() + 1536), Golden());
    auto slot = [&](std::size_t at, std::size_t n) { return Bytes(image.begin() + at, image.begin() + at + n); };
    EXPECT_EQ(slot(1536, 1024), Bytes(1024, 'a'));
    Bytes sdr(128, 0);
    std::fill_n(sdr.begin(), 100, 'b');
    // The 100-byte file is zero-padded to its 128-byte slot.
    EXPECT_EQ(slot(2560, 128), sdr);
    EXPECT_EQ(slot(2688, 128), Bytes(128, 'c'));
    // 6000 bytes of DEFAULTOp: the slot takes its first 5760, the next slot is its own.
    EXPECT_EQ(slot(2816, 5760), Bytes(5760, 'd'));
    EXPECT_EQ(slot(8576, 2048), Bytes(2048, 'e'));
    // The slot at 0xb00 (2816) holds 5760 bytes, so the 6000-byte file is cut and logged once.
    EXPECT_TRUE(Logged("######### Over Space - address : 0xb00  - pFileName is " + (dir / "sdr_op.bin").string() +
                       " , size = 5760 , file size = 6000 \n"));
    EXPECT_EQ(Count("Over Space"), 1);
    EXPECT_EQ(slot(10624, 5760), Bytes(5760, 'f'));
    // A file that cannot be read leaves its 2048-byte slot zeroed and logs the failure.
    EXPECT_EQ(slot(16384, 2048), Bytes(2048, 0)); // missing BESTCmd
    EXPECT_TRUE(Logged("Read File fail \n"));
    // 20480 (0x5000) is where the GDP writer puts the pair-page map.
    EXPECT_EQ(image[20480], 0xEE); // no pair-page map outside GDP
}

TEST_F(ParamAreaTest, GdpAreaLogsTheMapsAndCarriesThePairPageMap) {
    Bytes image(0x3C000, 0xEE);
    Write_GDP_FW_DPD_Param(kSata, image);
    // Log rows are labelled with hex offsets: 0x340 = 832, where the remap starts, and the CH1 row
    // holds entries 8 to 15. The die-map row at index 60 holds 0x80 + 60 = 0xBC onward.
    EXPECT_TRUE(Logged("340  CH1 08,09,0a,0b,0c,0d,0e,0f \n"));
    EXPECT_TRUE(Logged("360 _die_2_cech_GDP[0060] = bc, bd, be, bf\n"));
    // Pair-page map 1: entry i = 2i.
    EXPECT_EQ(image[20480 + 2 * 5], 10);
    EXPECT_EQ(image[20480 + 2 * 127], 254);
    // An image too short for the area is left alone.
    Bytes shortImage(20000, 0xEE);
    Write_RDTBIN_FW_DPD_Param(kSata, shortImage);
    EXPECT_EQ(shortImage, Bytes(20000, 0xEE));
}

} // namespace
