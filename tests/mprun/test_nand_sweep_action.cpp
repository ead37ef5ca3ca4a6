// The NAND sweep's reply record, its checks against the settings, the summary text, the
// timing words and the TMC.ini save.
#include "mprun/nand_sweep_action.h"
#include "records/records.h"
#include "settings/tmc_dram.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace mprun {
namespace {

// The helper gives all four lanes, in both directions, the same best step and the same safe window
// from `low` to `high`.
NandSweepResultRecord Record(uint8_t interface, uint8_t best, uint8_t low, uint8_t high) {
    NandSweepResultRecord r{};
    r.bInterface = interface;
    for (int i = 0; i < 4; ++i) {
        r.bBestDQSI[i] = r.bBestDQSO[i] = best;
        r.bSafeDQSI[i][0] = r.bSafeDQSO[i][0] = low;
        r.bSafeDQSI[i][1] = r.bSafeDQSO[i][1] = high;
    }
    return r;
}

// The record is 1 interface byte, two 4-byte best arrays and two 4×2 safe arrays, which makes 25
// bytes. Each reply byte equals its index, so a field reads back its own offset. For example,
// `bSafeDQSO[3][0]` is at 17 + 3·2 = 23.
TEST(NandSweepRecord, LayoutOfTheReply) {
    EXPECT_EQ(sizeof(NandSweepResultRecord), 25u);
    EXPECT_EQ(offsetof(NandSweepResultRecord, bBestDQSI), 1u);
    EXPECT_EQ(offsetof(NandSweepResultRecord, bBestDQSO), 5u);
    EXPECT_EQ(offsetof(NandSweepResultRecord, bSafeDQSI), 9u);
    EXPECT_EQ(offsetof(NandSweepResultRecord, bSafeDQSO), 17u);
    std::vector<uint8_t> reply(512);
    for (std::size_t i = 0; i < reply.size(); ++i)
        reply[i] = static_cast<uint8_t>(i);
    NandSweepResultRecord r{};
    ASSERT_TRUE(ReadNandSweepRecord(reply, r));
    EXPECT_EQ(r.bSafeDQSI[1][1], 12); // lane i's high edge at 10 + 2i
    EXPECT_EQ(r.bSafeDQSO[3][0], 23);
    // The word packs lane 0's best step into the low byte, so bytes 1..4 give 0x04030201.
    EXPECT_EQ(SweepDqsiWord(r), 0x04030201u);
    EXPECT_EQ(SweepDqsoWord(r), 0x08070605u);
    // A reply one byte shorter than the record is refused.
    EXPECT_FALSE(ReadNandSweepRecord(std::span<const uint8_t>(reply).first(24), r));
}

// Codes from 18 upward, and unlisted ones, fall back to "Unknown (n)" with the code in decimal.
TEST(NandSweepRecord, InterfaceNamesEndAtSeventeen) {
    const std::pair<int, const char*> cases[] = {
        {0, "Legacy"},      {2, "ONFI 2.X"},      {9, "Legacy to Toggle 2.0"}, {13, "Legacy to Toggle 1.0"},
        {17, "Toggle 1.0"}, {18, "Unknown (18)"}, {255, "Unknown (255)"},
    };
    for (const auto& [code, name] : cases)
        EXPECT_EQ(SweepInterfaceName(code), name) << code;
}

// A lane is out of range when its best step lies outside expected ± tolerance. The expected step
// is that lane's byte of the default word. Flags 0–3 are the DQSI lanes and flags 4–7 the DQSO
// lanes, so DQSI lane 2 is flag 2 and DQSO lane 1 is flag 5.
TEST(NandSweepGrade, BestStepsAgainstTheExpectedWindow) {
    struct Case {
        uint8_t expected, tolerance, best;
        bool out;
    };
    const Case cases[] = {
        {8, 0, 8, false},
        {8, 0, 9, true},
        {8, 0, 7, true},
        // Expected 2 and tolerance 5: the window reaches below zero, 0..7 are in.
        {2, 5, 0, false},
        {2, 5, 7, false},
        {2, 5, 8, true},
        {250, 10, 255, false}, // no 8-bit wrap of e + t
    };
    for (const Case& c : cases) {
        NandSweepResultRecord r = Record(1, 8, 2, 14);
        r.bBestDQSI[2] = c.best;
        r.bBestDQSO[1] = c.best;
        SweepExpectation e;
        // The other lanes expect their best step 8.
        e.dwDefaultDQSI = (0x08080808u & ~0xFF0000u) | static_cast<uint32_t>(c.expected) << 16; // lane 2
        e.dwDefaultDQSO = (0x08080808u & ~0xFF00u) | static_cast<uint32_t>(c.expected) << 8;    // lane 1
        e.bDQSIORange = c.tolerance;
        e.flashInterface = 1;
        NandSweepResult res;
        GradeNandSweep(r, e, res);
        const std::string label =
            std::to_string(c.expected) + "/" + std::to_string(c.tolerance) + "/" + std::to_string(c.best);
        EXPECT_EQ(res.m_bOutOfRange[2], c.out ? 1 : 0) << label;
        EXPECT_EQ(res.m_bOutOfRange[5], c.out ? 1 : 0) << label;
        const int others = res.m_bOutOfRange[0] + res.m_bOutOfRange[1] + res.m_bOutOfRange[3] + res.m_bOutOfRange[4] +
                           res.m_bOutOfRange[6] + res.m_bOutOfRange[7];
        EXPECT_EQ(others, 0) << label;
        EXPECT_FALSE(res.m_bInterfaceMismatch);
    }
}

// Interface 8 reads as "ONFI 3.0". A safe width is high − low + 1. For example, 14 − 2 + 1 = 13,
// 0..15 gives 16, and DQSO lane 0's window from 9 to 3 gives −5 (flag 4) without being flagged.
TEST(NandSweepGrade, FullWindowIsFlaggedOnlyWhenTheInterfaceDiffers) {
    NandSweepResultRecord r = Record(8, 8, 2, 14);
    r.bSafeDQSI[1][0] = 0;
    r.bSafeDQSI[1][1] = 15;
    r.bSafeDQSO[3][0] = 0;
    r.bSafeDQSO[3][1] = 15;
    r.bSafeDQSO[0][0] = 9; // high below low
    r.bSafeDQSO[0][1] = 3;
    SweepExpectation e{0x08080808u, 0x08080808u, 0, 8};
    NandSweepResult same;
    GradeNandSweep(r, e, same);
    EXPECT_FALSE(same.m_bInterfaceMismatch);
    EXPECT_EQ(same.m_bOutOfRange, (std::array<uint8_t, 8>{}));
    EXPECT_EQ(same.m_nSafeWidth, (std::array<int32_t, 8>{13, 16, 13, 13, -5, 13, 13, 16}));
    EXPECT_EQ(same.m_InterfaceText, "ONFI 3.0");

    e.flashInterface = 1;
    NandSweepResult other;
    GradeNandSweep(r, e, other);
    EXPECT_TRUE(other.m_bInterfaceMismatch);
    // With a different interface, only the lanes whose window spans the full 0..15 are flagged:
    // DQSI lane 1 as flag 1 and DQSO lane 3 as flag 7.
    EXPECT_EQ(other.m_bOutOfRange, (std::array<uint8_t, 8>{0, 1, 0, 0, 0, 0, 0, 1}));
    // Clearing resets the flags and the mismatch.
    other.ClearResult();
    EXPECT_FALSE(other.m_bInterfaceMismatch);
    EXPECT_EQ(other.m_bOutOfRange, (std::array<uint8_t, 8>{}));
    EXPECT_EQ(other.m_nSafeWidth[1], 16); // widths and texts stay
    EXPECT_EQ(other.m_InterfaceText, "ONFI 3.0");
}

// With expected 8 and tolerance 3, the window is 5..11. DQSI lane 0's 0x0A = 10 is in, and DQSO
// lane 3's 0x1F = 31 is out, which raises flag 7. DQSI lane 0's full 0..15 window is not flagged
// because the interfaces match.
TEST(NandSweepGrade, SummaryText) {
    NandSweepResultRecord r = Record(18, 8, 2, 14);
    r.bBestDQSI[0] = 0x0A;
    r.bBestDQSO[3] = 0x1F;
    r.bSafeDQSI[0][0] = 0;
    r.bSafeDQSI[0][1] = 15;
    NandSweepResult res;
    GradeNandSweep(r, {0x08080808u, 0x08080808u, 3, 18}, res);
    EXPECT_EQ(res.m_InterfaceText, "Unknown (18)");
    // The DQSI word shows lane 0 in its low byte and the DQSO word shows lane 3 in its high byte.
    // Each safe range lists low ~ high and then the width in decimal.
    EXPECT_EQ(res.m_DQSText, "DQSI is 0x0808080A\r\nDQSO is 0x1F080808\r\n \r\nSafe DQSI range:\r\n"
                             "CH 0 is 0x00 ~ 0x0F,16\r\nCH 1 is 0x02 ~ 0x0E,13\r\nCH 2 is 0x02 ~ 0x0E,13\r\n"
                             "CH 3 is 0x02 ~ 0x0E,13\r\n \r\nSafe DQSO range:\r\nCH 0 is 0x02 ~ 0x0E,13\r\n"
                             "CH 1 is 0x02 ~ 0x0E,13\r\nCH 2 is 0x02 ~ 0x0E,13\r\nCH 3 is 0x02 ~ 0x0E,13\r\n");
    EXPECT_EQ(res.m_bOutOfRange, (std::array<uint8_t, 8>{0, 0, 0, 0, 0, 0, 0, 1}));
}

// For word i, the low byte becomes best DQSI lane i and the high byte becomes best DQSO lane i.
// The middle bytes stay, so 0x12345678 with 0x13 and 0xA3 gives 0xA3345613.
TEST(NandSweepTiming, BestStepsReplaceTheLowAndHighBytesOnly) {
    NandSweepResultRecord r = Record(1, 0, 2, 14);
    for (int i = 0; i < 4; ++i) {
        r.bBestDQSI[i] = static_cast<uint8_t>(0x10 + i);
        r.bBestDQSO[i] = static_cast<uint8_t>(0xA0 + i);
    }
    EXPECT_EQ(SweptIoDelays({0x08080008u, 0xFFFFFFFFu, 0, 0x12345678u}, r),
              (std::array<uint32_t, 4>{0xA0080010u, 0xA1FFFF11u, 0xA2000012u, 0xA3345613u}));
}

TEST(NandSweepTiming, SaveWritesTheFourKeysOfTheSectionInForceAndKeepsTheRest) {
    const testsupport::TempDir dir;
    const std::filesystem::path tmc = dir.path() / "TMC.ini";
    const std::string before = "; timing sets\r\n[TIMING_SETTING_AFTER_SETFEATURE_0000]\r\nnpu=0x22\r\n"
                               "dnphy_io_delay[0]=0x08080008\r\n\r\n[TIMING_SETTING_AFTER_SETFEATURE_0302]\r\n"
                               "NPU=333\r\nDNPHY_IO_DELAY[1]=0x1\r\nOther=keep me\r\n";
    testsupport::WriteFile(tmc, before);
    const NandSweepResultRecord r = Record(1, 0x0B, 2, 14);
    const auto saved = AP_FwSet;
    AP_FwSet.Set_Timingmode = 3;
    AP_FwSet.ucInterfaceMode = 2;
    const uint32_t words[4] = {0x08080008u, 0x00ABCD00u, 0xFFFFFFFFu, 0};
    std::memcpy(AP_FwSet.timing_setting_after_setfeature[0].dnphy_io_delay, words, sizeof words);
    // The best step 0x0B goes into the low and high bytes of timing set 0's words, so 0x00ABCD00
    // becomes 0x0BABCD0B. Set 1 is left as it was.
    ApplySweepToTimingSet(r);
    EXPECT_EQ(AP_FwSet.timing_setting_after_setfeature[0].dnphy_io_delay[1], 0x0BABCD0Bu);
    EXPECT_EQ(AP_FwSet.timing_setting_after_setfeature[1].dnphy_io_delay[1],
              saved.timing_setting_after_setfeature[1].dnphy_io_delay[1]);
    // Only section _0302 changes. The existing `DNPHY_IO_DELAY[1]` key is matched regardless of
    // case and rewritten in place under its own spelling. The missing keys [0], [2] and [3] are
    // appended at the end of the section as eight-digit uppercase hex. Other keys and the _0000
    // section stay unchanged.
    ASSERT_TRUE(SaveSweepToTmc(tmc));
    EXPECT_EQ(testsupport::ReadFile(tmc),
              "; timing sets\r\n[TIMING_SETTING_AFTER_SETFEATURE_0000]\r\nnpu=0x22\r\n"
              "dnphy_io_delay[0]=0x08080008\r\n\r\n[TIMING_SETTING_AFTER_SETFEATURE_0302]\r\n"
              "NPU=333\r\nDNPHY_IO_DELAY[1]=0x0BABCD0B\r\nOther=keep me\r\ndnphy_io_delay[0]=0x0B08000B\r\n"
              "dnphy_io_delay[2]=0x0BFFFF0B\r\ndnphy_io_delay[3]=0x0B00000B\r\n");
    // A file that cannot be written is reported and left alone.
    std::filesystem::create_directory(dir.path() / "ro");
    // The target's parent directory does not exist, so the save reports failure.
    EXPECT_FALSE(SaveSweepToTmc(dir.path() / "ro" / "missing" / "TMC.ini"));
    // `AP_FwSet` is a global, so it is restored for later tests.
    AP_FwSet = saved;
}

} // namespace
} // namespace mprun
