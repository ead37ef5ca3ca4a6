// The code-part plan of a chosen SYS image and its chunked writes.
#include "mprun/firmware_load_actions.h"
#include "mprun/sys_image_head.h"
#include "records/records.h"

#include <gtest/gtest.h>

#include <cstring>

namespace mprun {
namespace {

// The header is built as the record and copied out as raw bytes. Each part is an address then a
// length. The count is set apart from the list, so a count larger than the list given can be
// tested.
std::vector<uint8_t> Head(uint8_t count, const std::vector<std::pair<uint32_t, uint32_t>>& parts) {
    SysBinHeaderParam h{};
    std::memcpy(h.abMark, kSysBinTag, sizeof h.abMark);
    h.bCodeCount = count;
    for (std::size_t i = 0; i < parts.size(); ++i)
        h.SysBinCodeMap[i] = {parts[i].first, parts[i].second};
    std::vector<uint8_t> out(sizeof h);
    std::memcpy(out.data(), &h, sizeof h);
    return out;
}

// Parts are laid end to end after the 4096-byte header: 4096, then 4096 + 1000, then 4096 + 1000 +
// 0x3C000. The file size ends exactly at the last part.
TEST(CodeImagePlan, PartsFollowOneAnotherFromTheCodeStart) {
    const CodeImagePlan plan =
        PlanCodeImage(Head(3, {{0x100, 1000}, {0x8000, 0x3C000}, {0, 24}}), 4096 + 1000 + 0x3C000 + 24);
    ASSERT_TRUE(plan.refusal.empty()) << plan.refusal;
    EXPECT_EQ(plan.mark, "DVA77_FWTAG_V01");
    ASSERT_EQ(plan.parts.size(), 3u);
    EXPECT_EQ(plan.parts[0].fileOffset, 4096u);
    EXPECT_EQ(plan.parts[1].fileOffset, 4096u + 1000);
    EXPECT_EQ(plan.parts[2].fileOffset, 4096u + 1000 + 0x3C000);
    EXPECT_EQ(plan.parts[1].address, 0x8000u);
    StoreCodeMap(plan);
    EXPECT_EQ(AP_FwSet.bCodeCount, 3);
    EXPECT_EQ(AP_FwSet.dwCodeFileOffset[2], 4096u + 1000 + 0x3C000);
    EXPECT_EQ(AP_FwSet.dwLenth[0], 1000u);
}

// A zero-part header fits in 144 bytes but not in 100. At most 16 parts and at most 0x3C000 bytes
// per part are accepted. With parts of 512 and 513, part 1 ends at 4096 + 1025, one byte past the
// 5120-byte file. A refused plan carries no parts.
TEST(CodeImagePlan, RefusesWhatTheBuffersCannotHold) {
    struct Case {
        std::vector<uint8_t> head;
        uint64_t size;
        const char* refusal; // nullptr: accepted
    };
    const Case cases[] = {
        {Head(0, {}), 144, nullptr},
        {Head(16, std::vector<std::pair<uint32_t, uint32_t>>(16, {0, 512})), 4096 + 16 * 512, nullptr},
        {Head(17, {}), 1 << 20, "17 code parts"},
        {Head(1, {{0, 0x3C001}}), 1 << 20, "part 0 is longer"},
        {Head(2, {{0, 512}, {0, 513}}), 4096 + 1024, "part 1 ends past the end"},
        {std::vector<uint8_t>(100, 0), 100, "shorter than its header"},
    };
    for (const Case& c : cases) {
        const CodeImagePlan plan = PlanCodeImage(c.head, c.size);
        if (c.refusal == nullptr) {
            EXPECT_TRUE(plan.refusal.empty()) << plan.refusal;
        } else {
            EXPECT_NE(plan.refusal.find(c.refusal), std::string::npos) << plan.refusal;
            EXPECT_TRUE(plan.parts.empty());
        }
    }
}

// Each chunk covers at most chunk bytes, counted in whole 512-byte sectors. 1000 bytes rounds up
// to 2 sectors, and 0x18000 with a 0x10000 chunk gives 128 and then 64 sectors. A length of 0
// gives no chunks.
TEST(CodeImagePlan, ChunksAreWholeSectorsOfTheBusModeSize) {
    struct Case {
        uint32_t length, chunk;
        std::vector<std::pair<uint32_t, uint32_t>> writes; // pos, sectors
    };
    const Case cases[] = {
        {1000, 0x8000, {{0, 2}}},
        {0x18000, 0x10000, {{0, 128}, {0x10000, 64}}},
        {0x18000, 0x8000, {{0, 64}, {0x8000, 64}, {0x10000, 64}}},
        {0x10000, 0x10000, {{0, 128}}},
        {0, 0x8000, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<uint32_t, uint32_t>> got;
        for (const CodeChunk& k : CodeChunks(c.length, c.chunk))
            got.emplace_back(k.pos, k.sectors);
        EXPECT_EQ(got, c.writes) << c.length << "/" << c.chunk;
    }
}

} // namespace
} // namespace mprun
