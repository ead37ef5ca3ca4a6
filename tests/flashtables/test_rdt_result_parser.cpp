// RDT result pages into the inherited bad-block list: entries, loader-block protection,
// the result block, the bounds of damaged pages.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "flashtables/rdt_result_parser.h"
#include "records/ap_rdt_param.h"
#include "tableformat/result_page_layout.h"
#include "tableformat/table_pages.h"
#include "tableformat/table_test_geometry.h"
#include "zavuv/ap_instance.h"

namespace {

constexpr int kPort = 3;

class RdtResultParser : public ::testing::Test {
protected:
    void SetUp() override {
        ResetApInstances();
        AP_Instance[kPort].wLoaderBlock[0] = 2;
        AP_Instance[kPort].wLoaderBlock[1] = 3;
        AP_RDT_Param.SetRefineLDPCTh = 80;
        vi.geo = MakeTestGeometry(2, 2, 1, 4, 400); // 100 units of 4 planes per die
        vi.set.wDisableDozLog = 0x01;
    }
    void TearDown() override { ResetApInstances(); }

    static std::vector<uint8_t> BBPage(std::vector<std::pair<uint16_t, uint8_t>> entries, std::size_t size = 512,
                                       int count = -1) {
        std::vector<uint8_t> page(size, 0);
        page[0] = 'B';
        page[1] = 'B';
        StoreU16(&page[kSortBBCountOffset], static_cast<uint16_t>(count < 0 ? int(entries.size()) : count));
        for (std::size_t i = 0; i < entries.size(); ++i) {
            uint8_t* e = &page[kSortBBEntryOffset + 4 * i];
            StoreU16(e, entries[i].first);
            e[2] = entries[i].second;
            e[3] = 0x77;
        }
        return page;
    }
    static std::vector<uint8_t> EccPage(std::size_t size = 512) {
        std::vector<uint8_t> page(size, 80); // every block at the threshold: good
        std::memcpy(page.data(), "SORT_ECC", 8);
        return page;
    }

    _VectorInfo vi;
    std::vector<BadBlockRec> list = std::vector<BadBlockRec>(64, 0);
};

TEST_F(RdtResultParser, BadBlockPageEntriesLoaderPlanesAndResultBlock) {
    // Unit 0 with only the loader planes (2, 3) bad is dropped; unit 0 with plane 0 bad too
    // keeps plane 0 only. The result block 0x0123 x 4 + 1 is in a listed unit: only its
    // plane bit is cleared and the count stays.
    const auto page = BBPage({{0x0123, 0x05}, {0x0000, 0x0C}, {0x0000, 0x0D}, {0x0050, 0x00}});
    list[0] = 0x11111111; // the caller's earlier entries stay
    uint16_t count = 0xEEEE;
    ASSERT_TRUE(ParseRDTBadBlockPage(kPort, 1, 1, 0x0123 * 4 + 1, page, list, 1, count, vi));
    EXPECT_EQ(2, count);
    EXPECT_EQ(0x11111111u, list[0]);
    EXPECT_EQ(0x41280123u, list[1]); // planes 0, 1, 2 bad, flag 0x20
    EXPECT_EQ(0x412E0000u, list[2]); // plane 0 bad; loader planes kept good
    EXPECT_EQ(0u, list[3]);
}

TEST_F(RdtResultParser, ResultBlockOfUnlistedUnitAddsAnEntryAndTheMarkedBlockFollows) {
    // Channel 0, bank 0 of an inheriting port also lists the block the RDT mark reader noted.
    AP_Instance[kPort].bInheritRslt = 1;
    AP_Instance[kPort].wRDTRsltBlock = 0x0203; // unit 0x80, plane 3
    const auto page = BBPage({{0x0010, 0x02}});
    uint16_t count = 0;
    ASSERT_TRUE(ParseRDTBadBlockPage(kPort, 0, 0, 0x0100, page, list, 0, count, vi));
    EXPECT_EQ(3, count);
    EXPECT_EQ(0x002D0010u, list[0]);
    EXPECT_EQ(0x002E0040u, list[1]); // the result block: unit 0x40, plane 0
    EXPECT_EQ(0x00270080u, list[2]); // the marked block, appended by the list operation
    EXPECT_EQ(0u, list[3]);

    // The same port on another die, or while the worker checks the sort result: no mark.
    std::vector<BadBlockRec> other(8, 0);
    ASSERT_TRUE(ParseRDTBadBlockPage(kPort, 1, 0, 0x0100, page, other, 0, count, vi));
    EXPECT_EQ(2, count);
    AP_Instance[kPort].bSortRsltChecked = 1;
    std::fill(other.begin(), other.end(), 0);
    ASSERT_TRUE(ParseRDTBadBlockPage(kPort, 0, 0, 0x0100, page, other, 0, count, vi));
    EXPECT_EQ(2, count);
}

TEST_F(RdtResultParser, TwoPlaneLoaderBlocksProtectTheirOwnUnit) {
    // Loader blocks 2 and 3 on 2 planes are unit 1, planes 0 and 1: a unit-1 entry of those
    // planes is dropped, a unit-0 entry is kept.
    vi.geo = MakeTestGeometry(1, 1, 1, 2, 200);
    const auto page = BBPage({{0x0001, 0x03}, {0x0000, 0x01}});
    uint16_t count = 0;
    ASSERT_TRUE(ParseRDTBadBlockPage(kPort, 0, 1, 0x0020, page, list, 0, count, vi));
    EXPECT_EQ(2, count);
    EXPECT_EQ(0x01220000u, list[0]);
    EXPECT_EQ(0x01220010u, list[1]);
}

TEST_F(RdtResultParser, PagesWithoutTheirTextAreNotParsed) {
    uint16_t count = 7;
    auto page = BBPage({{0x10, 1}});
    page[1] = 'b';
    EXPECT_FALSE(ParseRDTBadBlockPage(kPort, 0, 1, 0x0100, page, list, 0, count, vi));
    auto ecc = EccPage();
    ecc[7] = 'X';
    EXPECT_FALSE(ParseRDTEccInfoPage(kPort, 0, 1, 0x0100, ecc, list, 0, count, vi));
    EXPECT_FALSE(
        ParseRDTBadBlockPage(kPort, 0, 1, 0x0100, std::span<const uint8_t>(page.data(), 1), list, 0, count, vi));
    EXPECT_EQ(7, count);
    EXPECT_EQ(0u, list[0]);
}

TEST_F(RdtResultParser, CountsPastThePageAreCutAndTheListKeepsItsZero) {
    // n = 0xFFFF on a 16-byte page: three entries fit. The list has room for two entries.
    const auto page = BBPage({{0x10, 1}, {0x11, 1}, {0x12, 1}}, 16, 0xFFFF);
    std::vector<BadBlockRec> small(3, 0);
    uint16_t count = 0;
    ASSERT_TRUE(ParseRDTBadBlockPage(kPort, 0, 1, 0x0100, page, small, 0, count, vi));
    EXPECT_EQ(2, count);
    EXPECT_EQ(0x012E0011u, small[1]);
    EXPECT_EQ(0u, small[2]);
    // A position at the end of the list writes nothing.
    ASSERT_TRUE(ParseRDTBadBlockPage(kPort, 0, 1, 0x0100, page, small, 2, count, vi));
    EXPECT_EQ(0, count);
    EXPECT_EQ(0u, small[2]);
}

TEST_F(RdtResultParser, EccPageBlocksAboveTheThreshold) {
    auto page = EccPage(16 + 400);
    page[16 + 0x30 * 4 + 1] = 81; // unit 0x30, plane 1
    page[16 + 0x30 * 4 + 3] = 255;
    page[16 + 2] = 90; // unit 0, plane 2: a loader plane, dropped
    uint16_t count = 0;
    ASSERT_TRUE(ParseRDTEccInfoPage(kPort, 1, 0, 0x0101, page, list, 0, count, vi));
    EXPECT_EQ(2, count);
    EXPECT_EQ(0x40250030u, list[0]);
    EXPECT_EQ(0x402D0040u, list[1]); // the result block 0x101: unit 0x40, plane 1

    // All at or below the threshold: the result block alone. A page shorter than the die's
    // blocks is read to its end only.
    std::fill(list.begin(), list.end(), 0);
    ASSERT_TRUE(ParseRDTEccInfoPage(kPort, 1, 0, 0x0101, EccPage(20), list, 0, count, vi));
    EXPECT_EQ(1, count);
    EXPECT_EQ(0x402D0040u, list[0]);
}

} // namespace
