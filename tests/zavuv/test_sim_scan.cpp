// The simulated diagnostic program's scan: the defect list it returns merges the host's
// inherited list with the drive's own bad blocks, one entry per block unit.
#include "loader_fixture.h"
#include "zavuv/gdp_program.h"
#include "zavuv/vendor_cmd.h"

namespace {

using namespace loader_test;

class SimScanTest : public LoaderTest {
protected:
    std::vector<uint32_t> Scan(sim::SimDrive&, const std::vector<uint32_t>& inherited) {
        std::vector<uint32_t> host(4096, 0);
        std::copy(inherited.begin(), inherited.end(), host.begin());
        EXPECT_EQ(VC_TST_WriteBuffer(kSata, 0, 0xE0000000, reinterpret_cast<uint8_t*>(host.data()), 32), 1);
        uint8_t status = 0xEE;
        EXPECT_TRUE(VA_GDP_ExecProg(kSata, 2, 0x08, &status, true, 0, 0));
        EXPECT_EQ(status, 0);
        std::vector<uint32_t> out(4096, 0xFFFFFFFF);
        EXPECT_EQ(VC_GDP_GetDefectTable(kSata, reinterpret_cast<uint8_t*>(out.data()), 32), 1);
        std::vector<uint32_t> entries;
        for (uint32_t e : out) {
            if (e == 0)
                break;
            entries.push_back(e);
        }
        return entries;
    }
};

TEST_F(SimScanTest, DefectListMergesTheInheritedListWithTheDrivesBadBlocks) {
    auto d = GdpDrive();
    d->MarkGrownBad(0, 1, 9);                    // unit 4, plane 1
    d->MarkGrownBad(1, 0, 20);                   // unit 10, plane 0
    d->MarkGrownBad(1, 0, 21);                   // unit 10, plane 1
    d->MarkGrownBad(0, 0, 31);                   // unit 15, plane 1: the host lists unit 15 already
    const uint32_t hostEntry = 0x00220000u | 15; // ch0 bank0, earlier-results mark, plane 0 bad
    const auto list = Scan(*d, {hostEntry});
    EXPECT_EQ(list, (std::vector<uint32_t>{0x00200000u | 15, 0x01010004u, 0x40000000u | 10}));

    // An all-zero inherited list adds nothing.
    const auto own = Scan(*d, {});
    EXPECT_EQ(own, (std::vector<uint32_t>{0x00010000u | 15, 0x01010004u, 0x40000000u | 10}));
}

} // namespace
