// Get Loader Block and Preformat end to end on the simulated drive: a fresh drive's tables
// parse back to its bad blocks; previous tables and RDT results are inherited; every result
// code is reached by an injected fault.
#include "flashtables/bb_inheritance.h"
#include "flashtables/preformat.h"
#include "flashtables/table_parsers.h"
#include "platform/operator_message.h"
#include "preformat_fixture.h"
#include "records/run_state.h"
#include "zavuv/loader_block.h"

namespace {

using namespace preformat_test;

// The bad blocks that the early-bad pages of a table set list.
std::set<BadBlock> ParsedBadBlocks(const DozTableSet& t) {
    _VectorInfo vi;
    vi.geo = CaptureTableGeometry(AP_INIState);
    vi.set = CaptureTableSettings(AP_INIState);
    std::vector<BadBlockRec> parsed(4096, 0);
    uint16_t planes = 0;
    ParseEarlyBadTable(kSata, std::span<const uint8_t>(t.pTablePages.data(), 2 * kDozTableSlotSize), parsed, vi,
                       planes);
    std::set<BadBlock> bad;
    for (BadBlockRec r : parsed) {
        if (r == 0)
            break;
        for (int p = 0; p < 2; ++p)
            if (!((BadRecPlanes(r) >> p) & 1))
                bad.insert({BadRecChannel(r), BadRecSlot(r), BadRecUnit(r), p});
    }
    ClearVectorInfo(vi);
    return bad;
}

class PreformatRunTest : public PreformatTest {
protected:
    bool Run(uint8_t* code, bool inheritFW = false) {
        if (VP_PROC_GetLoaderBlock(kSata, buffer) != 1)
            return false;
        return VP_PROC_Preformat(kSata, list, tables, false, inheritFW, false, 0, code);
    }
};

TEST_F(PreformatRunTest, FreshDriveTablesParseBackToItsFactoryBadBlocks) {
    auto d = Drive(kSata, 40, 7);
    const auto expected = DriveBadBlocks(*d);
    ASSERT_GT(expected.size(), 5u);
    uint8_t code = 0xEE;
    ASSERT_TRUE(Run(&code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Commands(*d, 0x02), 1); // the scan
    EXPECT_EQ(Commands(*d, 0x31), 1);
    // The inherited list in controller memory was cleared (all zero).
    EXPECT_EQ(d->ReadRam(kInheritListAddress, 16384), std::vector<uint8_t>(16384, 0));
    const auto parsed = ParsedBadBlocks(tables);
    for (const auto& b : expected)
        EXPECT_TRUE(parsed.count(b)) << std::get<0>(b) << " " << std::get<1>(b) << " " << std::get<2>(b);
    // Below the per-plane top-up at the top of each die, nothing but the drive's own.
    for (const auto& b : parsed) {
        if (std::get<2>(b) < kUnits - 20) {
            EXPECT_TRUE(expected.count(b)) << std::get<0>(b) << " " << std::get<1>(b) << " " << std::get<2>(b);
        }
    }
}

} // namespace
