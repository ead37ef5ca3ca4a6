// The loader-block page writer against the simulated drive: where each pair's page lands
// (through the slot location helper, on a non-identity die map), which loader blocks take it,
// the read-back compare of download-only runs, and the refusals.
#include "zavuv/die_location.h"
#include "zavuv/download_fixture.h"
#include "zavuv/loader_page_writer.h"
#include "zavuv/page_ops.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using devops_test::kSata;

class PageWriterTest : public download_test::DownloadTest {
protected:
    PageWriterTest() { AttachDownloadDrive(); }
    std::vector<uint8_t> Page(uint8_t fill) {
        std::vector<uint8_t> b(PageSlotBytes() * 4, 0);
        std::fill_n(b.begin(), PageSlotBytes(), fill);
        ReplicatePage(b, PageSlotBytes(), 2);
        return b;
    }
    std::vector<uint8_t> At(uint8_t ch, uint8_t ce, uint16_t block, uint16_t page) {
        std::vector<uint8_t> out(PageSlotBytes());
        sata->ReadPage({ch, ce, block, page}, out);
        return out;
    }
};

TEST_F(PageWriterTest, EveryPairGetsThePageInBothLoaderBlocksAtTheMappedDie) {
    // Logical (0,0) and (1,1) swap their dies.
    AP_INIState.b_die_2_cech_GDP[0] = 5; // index 0 = CE 0 / channel 0 holds code of (1,1)
    AP_INIState.b_die_2_cech_GDP[5] = 0;
    AP_Instance[kSata].bLoaderBlockMap[0][0] = 0x0A; // blocks 1 and 3
    AP_Instance[kSata].bLoaderBlockMap[0][1] = 0x04; // block 2 only
    AP_INIState.bBank_Ch_Remap[1][0] = 0xFF;         // unused pair: skipped, no error
    auto page = Page(0x3C);
    ASSERT_TRUE(VP_WriteDataToLoaderBlock(kSata, 7, 1, 0, page, 32, 32));
    EXPECT_EQ(At(1, 1, 1, 7)[0], 0x3C); // logical (0,0) -> physical channel 1, CE 1
    EXPECT_EQ(At(1, 1, 3, 7)[0], 0x3C);
    EXPECT_FALSE(sata->IsPageWritten({1, 1, 0, 7}));
    EXPECT_EQ(At(0, 1, 2, 7)[0], 0x3C);   // (0,1): one block
    EXPECT_EQ(At(0, 0, 0, 7)[100], 0x3C); // (1,1) -> channel 0, CE 0, map 0x03
    EXPECT_EQ(At(0, 0, 1, 7)[100], 0x3C);
    EXPECT_FALSE(sata->IsPageWritten({1, 0, 0, 7}));
    EXPECT_EQ(AP_Instance[kSata].wLoaderBlock[0], 0);
}

TEST_F(PageWriterTest, PhysicalPageZeroCarriesTheLoaderBlockNumbers) {
    AP_Instance[kSata].bLoaderBlockMap[0][0] = 0x06;
    auto page = Page(0xAA);
    ASSERT_TRUE(VP_WriteDataToLoaderBlock(kSata, 0, 0, 0, page, 32, 32));
    const auto got = At(0, 0, 1, 0);
    EXPECT_EQ(got[64], 1);
    EXPECT_EQ(got[66], 2);
    EXPECT_EQ(got[65] | got[67], 0);
}

TEST_F(PageWriterTest, FailuresStopTheWrite) {
    auto page = Page(0x11);
    // A die with no entry in the die map is never written anywhere.
    AP_INIState.b_die_2_cech_GDP[1] = 0xFF;
    EXPECT_FALSE(VP_WriteDataToLoaderBlock(kSata, 3, 1, 0, page, 32, 32));
    EXPECT_TRUE(Logged("has no entry in the die map"));
    AP_INIState.b_die_2_cech_GDP[1] = 4;
    sata->InjectProgramFailure(1, 0, 0);
    EXPECT_FALSE(VP_WriteDataToLoaderBlock(kSata, 3, 1, 0, page, 32, 32));
    EXPECT_TRUE(Logged("VA_WritePage  Fail CH1,BK0"));
}

TEST_F(PageWriterTest, DownloadOnlyRunsReadBackAndCompare) {
    AP_INIState.enTestItemIndex[10] = 1;
    auto page = Page(0x5A);
    ASSERT_TRUE(VP_WriteDataToLoaderBlock(kSata, 4, 1, 0, page, 32, 32));
    EXPECT_TRUE(Logged("CodeCompare CH0,BK0"));
    // A page that already held data reads back other bytes: the compare fails.
    auto other = Page(0xA5);
    EXPECT_FALSE(VP_WriteDataToLoaderBlock(kSata, 4, 1, 0, other, 32, 32));
    EXPECT_TRUE(Logged("[Fail] VP WriteDataToLoaderBlock\tdwBufIndex = 0"));
    AP_INIState.enTestItemIndex[10] = 0;
    AP_INIState.En_CodeCompare = 1;
    EXPECT_FALSE(VP_WriteDataToLoaderBlock(kSata, 4, 1, 0, other, 32, 32));
    EXPECT_TRUE(Logged("[Fail] VP WriteDataToLoaderBlock   dwBufIndex = 0"));
}

} // namespace
