/*
 * Tests the flash-geometry helpers, which read and write the global records AP_INIState,
 * AP_FlashSet, AP_Flash and AP_FwSet. SetUp and TearDown value-initialise these records, so no
 * test sees another's settings. Debug output goes to a sink that appends each line to logs, and
 * Logged searches those lines for the refusal messages. The cases cover the geometry record,
 * Log2Exact, the block-shift code, blocks per plane unit, the eight-letter code name built from
 * the records, and the pair-page maps.
 */
#include "platform/debug_output.h"
#include "records/records.h"
#include "zavuv/flash_helpers.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

class FlashHelpersTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetDebuggerSink([this](std::string_view s) { logs.emplace_back(s); });
        Reset();
    }
    // Clears the sink after the reset because the sink's lambda captures this fixture; output
    // after the fixture is destroyed must not reach its logs vector.
    void TearDown() override {
        Reset();
        platform::SetDebuggerSink({});
    }
    static void Reset() {
        AP_INIState = AP_INIState_T{};
        AP_FlashSet = AP_FlashSet_T{};
        AP_Flash = AP_Flash_T{};
        AP_FwSet = AP_FwSet_T{};
    }
    bool Logged(const std::string& text) const {
        for (const auto& l : logs) {
            if (l.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    // A 16 KB-page TLC part of 3916 blocks per CE, one die per CE.
    static void TypicalPart() {
        AP_FlashSet.ucFlashMaker = 2;
        AP_FlashSet.ucCellType = 2;
        AP_FlashSet.wBlocks = 3916;
        AP_FlashSet.wPages = 2304;
        AP_FlashSet.wPageSize = 16;
        AP_FlashSet.ucDiePerCE = 1;
        AP_FlashSet.ucPlanes = 2;
        AP_Flash.wICBlock = 3916;
        AP_Flash.ucDieNum = 1;
        AP_Flash.ucInterface = 0;
    }
    // Copies 8 characters of start into a zeroed 9-byte array and passes only the first 8 to the
    // builder. Checking buf[8] afterward shows the builder writes nothing past its span. Letters
    // the builder cannot match keep their starting character, '.' by default.
    static std::string Name(const char* start = "........") {
        std::array<char, 9> buf{};
        std::memcpy(buf.data(), start, 8);
        EXPECT_TRUE(BuildFlashCodeName(std::span<char>(buf.data(), 8)));
        EXPECT_EQ(buf[8], '\0');
        return std::string(buf.data(), 8);
    }
    std::vector<std::string> logs;
};

TEST_F(FlashHelpersTest, FillFlashGeometryCompactRecord) {
    const std::uint8_t banks[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    std::memcpy(AP_INIState.FwBankSet, banks, 8);
    AP_FlashSet.wBlocks = 1478;
    AP_FlashSet.wPages = 256;
    AP_FlashSet.wPageSize = 16;
    AP_FlashSet.ucDiePerCE = 2;
    AP_FlashSet.ucPlanes = 2;
    AP_Flash_T g{};
    ASSERT_TRUE(FillFlashGeometry(AP_FlashSet, g));
    // 1478 blocks over 2 dies and 2 planes give 1478 / 2 / 2 = 369 in integer division. A page
    // size of 16 KB gives 16 × 1024 / 512 = 32 sectors per page. The bank set is copied from
    // AP_INIState.
    EXPECT_EQ(g.wICBlock, 1478);
    EXPECT_EQ(g.wBlockPerDiePlane, 369);
    EXPECT_EQ(g.wPagesNum, 256);
    EXPECT_EQ(g.ucDieNum, 2);
    EXPECT_EQ(g.ucSectorPerPage, 32);
    EXPECT_EQ(std::memcmp(g.FwBankSet, banks, 8), 0);

    AP_FlashSet.ucPlanes = 3; // only 2 and 4 divide
    ASSERT_TRUE(FillFlashGeometry(AP_FlashSet, g));
    // With 3 planes only the dies divide: 1478 / 2 = 739.
    EXPECT_EQ(g.wBlockPerDiePlane, 739);

    AP_FlashSet.ucDiePerCE = 0;
    // Zero dies are refused with a log line. wBlockPerDiePlane is zeroed while wICBlock keeps the
    // value from the previous call.
    EXPECT_FALSE(FillFlashGeometry(AP_FlashSet, g));
    EXPECT_EQ(g.wBlockPerDiePlane, 0);
    EXPECT_EQ(g.wICBlock, 1478);
    EXPECT_TRUE(Logged("refused"));
}

TEST_F(FlashHelpersTest, Log2ExactAndItsRefusalOfZero) {
    const struct {
        std::uint32_t value;
        int log2;
        bool exact;
    } cases[] = {{1, 0, true},     {2, 1, true},      {3, 1, false},
                 {1024, 10, true}, {1478, 10, false}, {0x80000000u, 31, true}};
    for (const auto& c : cases) {
        int log2 = -1;
        bool exact = false;
        // The log is the floor of log2, and exact tells whether the value is a power of two: 1024
        // ≤ 1478 < 2048 gives 10 and false.
        ASSERT_TRUE(Log2Exact(c.value, log2, exact)) << c.value;
        EXPECT_EQ(log2, c.log2) << c.value;
        EXPECT_EQ(exact, c.exact) << c.value;
    }
    int log2 = 0;
    bool exact = false;
    // Zero has no logarithm, so the call returns false and logs the refusal.
    EXPECT_FALSE(Log2Exact(0, log2, exact));
    EXPECT_TRUE(Logged("Log2Exact: 0 has no logarithm, refused"));
}

TEST_F(FlashHelpersTest, CalcBlockShiftCases) {
    const struct {
        std::uint16_t icBlock;
        std::uint8_t dies;
        std::uint16_t dieOffset;
        std::uint8_t planes;
        std::uint16_t pages;
        std::uint8_t maker;
        std::uint8_t toolMode;
        std::uint8_t code;
    } cases[] = {
        {4096, 1, 0, 2, 256, 0, 0, 0x32},   // 2^12 blocks, 2^8 pages
        {2048, 2, 12, 2, 2304, 0, 0, 0x26}, // 1024 + 12 * 2 blocks: +1; 2304 pages, maker 0: +1
        {2048, 2, 12, 2, 2304, 2, 0, 0x25}, // maker 2: no page round-up
        {2048, 2, 12, 2, 2304, 2, 1, 0x35}, // SORT mode with two dies per CE: block shift + 1
        {2048, 1, 12, 2, 256, 0, 0, 0x22},  // the die offset only counts with two dies
        {256, 1, 0, 1, 64, 0, 0, 0x70},     // block shift -1 kept to 3 bits
    };
    // Each row changes one input from the row above, so a changed nibble points to the rule that
    // row's comment names. For example, bToolMode 1 raises the high nibble from 2 to 3. The die
    // count goes into both g.ucDieNum and set.ucDiePerCE.
    for (const auto& c : cases) {
        AP_Flash_T g{};
        g.wICBlock = c.icBlock;
        g.ucDieNum = c.dies;
        g.wDieOffset = c.dieOffset;
        g.wPagesNum = c.pages;
        AP_FlashSet_T set{};
        set.ucPlanes = c.planes;
        set.ucFlashMaker = c.maker;
        set.ucDiePerCE = c.dies;
        AP_INIState.bToolMode = c.toolMode;
        const auto code = CalcBlockShift(set, g);
        ASSERT_TRUE(code.has_value()) << c.icBlock;
        EXPECT_EQ(*code, c.code) << c.icBlock << " " << int(c.maker);
    }
}

TEST_F(FlashHelpersTest, CalcBlockShiftRefusesNoDiesNoBlocksNoPages) {
    AP_FlashSet_T set{};
    AP_Flash_T g{};
    g.wICBlock = 2048;
    g.wPagesNum = 256;
    g.ucDieNum = 0;
    // Zero dies, zero pages and zero blocks each give no value; only the die refusal message is
    // checked.
    EXPECT_FALSE(CalcBlockShift(set, g).has_value());
    EXPECT_TRUE(Logged("CalcBlockShift: die count is 0, refused"));
    g.ucDieNum = 1;
    g.wPagesNum = 0;
    EXPECT_FALSE(CalcBlockShift(set, g).has_value());
    g.wPagesNum = 256;
    g.wICBlock = 0;
    EXPECT_FALSE(CalcBlockShift(set, g).has_value());
}

TEST_F(FlashHelpersTest, BlockToBlockUnitByPlanes) {
    AP_FlashSet_T set{};
    const std::pair<std::uint8_t, std::uint32_t> cases[] = {{2, 50}, {4, 25}, {1, 100}, {3, 100}, {0, 100}};
    // Two planes give 100 / 2 = 50 and four give 25. One, three and zero planes leave 100 as it
    // is, so zero planes never divides.
    for (const auto& [planes, unit] : cases) {
        set.ucPlanes = planes;
        EXPECT_EQ(BlockToBlockUnit(100, set), unit) << int(planes);
    }
}

TEST_F(FlashHelpersTest, CodeNameOfWholeParts) {
    TypicalPart();
    AP_Flash.ucInterface = 10;
    AP_FwSet.timing_setting_after_setfeature[0].NPU = 333;
    AP_INIState.bLunNumCount = 2;
    AP_INIState.bIseTLC = 1;
    AP_INIState.enSupport2T = 1;
    // Interface 10 with NPU 333 in timing set 0 gives 'I' first.
    EXPECT_EQ(Name(), "IETHC#1I");
    // The builder writes enSupport2T as well as the name: 1 is cleared to 0 here, and in the
    // second part it is set to 1.
    EXPECT_EQ(AP_INIState.enSupport2T, 0);

    Reset();
    AP_Flash.ucInterface = 1;
    AP_FwSet.timing_setting_after_setfeature[0].NPU = 266;
    AP_FwSet.timing_setting_after_setfeature[1].NPU = 333; // set 1's NPU is not used
    AP_FlashSet.ucFlashMaker = 3;
    AP_FlashSet.ucPlanes = 4;
    AP_FlashSet.wBlocks = 5912;
    AP_Flash.ucDieNum = 2; // 2956 blocks per die
    AP_FlashSet.wPages = 576;
    AP_FlashSet.wPageSize = 8;
    AP_FlashSet.ucDiePerCE = 2;
    AP_Flash.wICBlock = 5912;
    AP_FlashSet.ucCellType = 3;
    AP_INIState.bEnVirtualDieRaid = 1;
    AP_INIState.bEnSuperDie = 1;
    // 5912 blocks over 2 dies give the per-die count for the third letter. Super-die mode adds the
    // log line checked below.
    EXPECT_EQ(Name(), "RIIIBV1D");
    EXPECT_EQ(AP_INIState.enSupport2T, 1);
    EXPECT_TRUE(Logged("=====bEnSuperDie = 1\n"));
}

TEST_F(FlashHelpersTest, CodeNameKeepsCharactersThatMatchNothing) {
    AP_Flash.ucInterface = 11;
    AP_FlashSet.ucFlashMaker = 7;
    AP_FlashSet.ucPlanes = 2;
    AP_FlashSet.wBlocks = 1234;
    AP_FlashSet.wPages = 100;
    AP_FlashSet.wPageSize = 5;
    AP_FlashSet.ucCellType = 4;
    AP_INIState.bLunNumCount = 70;
    // No dies anywhere: the blocks-per-die and capacity letters are skipped, not divided by 0.
    EXPECT_EQ(Name("abcdefgh"), "abcde#gh");
    EXPECT_TRUE(Logged("die count is 0"));
    char tooShort[7] = {};
    // The array converts to a 7-character span, one short of the 8 the builder needs, so it is
    // refused.
    EXPECT_FALSE(BuildFlashCodeName(tooShort));
}

TEST_F(FlashHelpersTest, CodeNameInterfaceLetters) {
    TypicalPart();
    const struct {
        std::uint8_t iface;
        std::uint16_t npu;
        char letter;
    } cases[] = {{0, 0, 'A'},   {4, 0, 'A'},   {2, 0, 'C'}, {8, 0, 'D'},    {3, 0, 'N'},    {5, 0, 'N'},   {7, 0, 'O'},
                 {1, 266, 'R'}, {6, 200, 'P'}, {9, 0, 'Q'}, {10, 266, 'H'}, {10, 333, 'I'}, {10, 200, 'E'}};
    // Interface 10 depends on NPU of timing set 0: 266 gives 'H', 333 gives 'I' and 200 gives 'E'.
    // Interfaces 0 and 4 share 'A', and 3 and 5 share 'N'.
    for (const auto& c : cases) {
        AP_Flash.ucInterface = c.iface;
        AP_FwSet.timing_setting_after_setfeature[0].NPU = c.npu;
        EXPECT_EQ(Name()[0], c.letter) << int(c.iface) << " " << c.npu;
    }
}

TEST_F(FlashHelpersTest, CodeNameMakerPlanesAndTableLetters) {
    TypicalPart();
    const struct {
        std::uint8_t maker, planes;
        char letter;
    } makers[] = {{0, 2, 'B'}, {6, 4, 'C'}, {2, 4, 'F'}, {3, 1, 'G'}, {1, 2, 'O'}, {5, 4, '3'}, {4, 1, '.'}};
    // Index 1 depends on maker and plane count together. Maker 4 with one plane matches nothing
    // and keeps '.'.
    for (const auto& c : makers) {
        AP_FlashSet.ucFlashMaker = c.maker;
        AP_FlashSet.ucPlanes = c.planes;
        EXPECT_EQ(Name()[1], c.letter) << int(c.maker) << "/" << int(c.planes);
    }
    const std::pair<std::uint16_t, char> blocks[] = {{1024, 'A'}, {2132, 'Q'}, {4252, 'R'}, {5752, '3'}, {1000, '.'}};
    for (const auto& [b, letter] : blocks) {
        // Index 2 uses blocks per die, so wBlocks is set to twice the tested count with two dies.
        // 2 × 2132 / 2 = 2132 gives 'Q'. The loops do not restore fields, so later loops run with
        // the last values of earlier ones.
        AP_FlashSet.wBlocks = static_cast<std::uint16_t>(b * 2);
        AP_Flash.ucDieNum = 2;
        EXPECT_EQ(Name()[2], letter) << b;
    }
    const std::pair<std::uint16_t, char> pages[] = {{64, 'A'}, {576, 'I'}, {4608, 'P'}, {300, '.'}};
    for (const auto& [p, letter] : pages) {
        AP_FlashSet.wPages = p;
        EXPECT_EQ(Name()[3], letter) << p;
    }
    // Index 4 comes from the page size: 4 gives 'A', 32 gives 'D', and 64 matches nothing.
    const std::pair<std::uint16_t, char> sizes[] = {{4, 'A'}, {32, 'D'}, {64, '.'}};
    for (const auto& [s, letter] : sizes) {
        AP_FlashSet.wPageSize = s;
        EXPECT_EQ(Name()[4], letter) << s;
    }
}

TEST_F(FlashHelpersTest, CodeNameCapacityAndLunLetter) {
    TypicalPart();
    const struct {
        std::uint16_t icBlock;
        std::uint16_t pages;
        std::uint16_t pageSize;
        std::uint8_t lun;
        char letter;
    } cases[] = {
        {1024, 3072, 16, 0, '#'},                            // capacity 48
        {1024, 3072, 16, 9, '4'},                            // the LUN rule overrides
        {4096, 1024, 32, 0, '1'},                            // capacity 128, LUN count <= 2
        {4096, 1024, 32, 70, '2'},                           // LUN count above 64 keeps the capacity letter
        {2048, 256, 16, 5, '3'},   {2048, 256, 16, 65, '2'}, // capacity 0 (integer arithmetic), LUN count > 4
        {37888, 1024, 8, 0, '#'},                            // capacity 296 kept to 8 bits: 40
        {2048, 256, 16, 1, '0'},   {2048, 256, 16, 3, '2'},  {2048, 256, 16, 17, '5'}, {2048, 256, 16, 64, '6'},
    };
    // Index 6 comes from the capacity unless the LUN count selects its own letter. Rows repeat the
    // same geometry with different counts so each LUN range is seen on its own.
    for (const auto& c : cases) {
        AP_Flash.wICBlock = c.icBlock;
        AP_FlashSet.wPages = c.pages;
        AP_FlashSet.wPageSize = c.pageSize;
        AP_INIState.bLunNumCount = c.lun;
        EXPECT_EQ(Name()[6], c.letter) << c.icBlock << " " << c.pages << " " << int(c.lun);
    }
}

TEST_F(FlashHelpersTest, CodeNameCellLetterOverrides) {
    TypicalPart();
    struct Case {
        std::uint8_t maker, cell, superDie, pureSlc, noOp, iseTlc, isiTlc, pureMlc;
        char letter;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0, 0, 0, 'A'}, {0, 1, 0, 0, 0, 0, 0, 0, 'B'}, {0, 3, 0, 0, 0, 0, 0, 0, 'H'},
        {0, 2, 1, 1, 1, 0, 0, 0, 'F'}, {0, 2, 0, 1, 1, 0, 0, 0, 'E'}, {0, 2, 0, 0, 1, 0, 0, 0, 'G'},
        {0, 2, 2, 0, 0, 0, 0, 0, 'C'}, // EnSuperDie must be exactly 1
        {0, 2, 0, 0, 0, 1, 1, 0, 'C'}, // eTLC/iTLC only for maker 2
        {2, 2, 0, 0, 0, 1, 0, 0, 'I'}, {2, 2, 0, 0, 0, 1, 1, 0, 'K'}, {2, 2, 1, 0, 0, 1, 1, 1, 'J'},
    };
    // Index 7 starts from ucCellType and the INIState flags then override it. Each row sets every
    // flag, so no value leaks from the row before.
    for (const Case& c : cases) {
        AP_FlashSet.ucFlashMaker = c.maker;
        AP_FlashSet.ucCellType = c.cell;
        AP_INIState.bEnSuperDie = c.superDie;
        AP_INIState.bEnPureSLC = c.pureSlc;
        AP_INIState.bNoOpCode = c.noOp;
        AP_INIState.bIseTLC = c.iseTlc;
        AP_INIState.bIsiTLC = c.isiTlc;
        AP_INIState.bEnPureMLC = c.pureMlc;
        EXPECT_EQ(Name()[7], c.letter) << int(c.maker) << int(c.cell);
    }
    // Clears the flags left by the last row, so only the N28 settings below apply.
    AP_INIState = AP_INIState_T{};
    std::strcpy(AP_INIState.FlashUniName, "N28AB16");
    AP_FlashSet.ucFlashMaker = 4;
    AP_INIState.bIntelN28Type = 1;
    AP_INIState.bEnPureMLC = 1;
    EXPECT_EQ(Name()[7], 'P');
    AP_INIState.bIntelN28Type = 0;
    // With bIntelN28Type cleared the same settings give 'J' instead of 'P'.
    EXPECT_EQ(Name()[7], 'J');
}

TEST_F(FlashHelpersTest, PairPageMapsAndTheirCopy) {
    std::vector<std::uint8_t> dest(300, 0xEE);
    // Writes 128 little-endian 16-bit entries, exactly 256 bytes. Id 3 is the identity map 0..127
    // and logs its id.
    ASSERT_TRUE(UpdatePairPageGDP(dest, 3));
    for (int i = 0; i < 128; ++i) {
        ASSERT_EQ(dest[2 * i] | dest[2 * i + 1] << 8, i);
    }
    EXPECT_EQ(dest[256], 0xEE); // exactly 256 bytes
    EXPECT_TRUE(Logged("=============================================UpdatePairPageGDP PairPageId = 3 \n"));

    logs.clear();
    // Id 0 writes its map without logging.
    ASSERT_TRUE(UpdatePairPageGDP(dest, 0));
    EXPECT_TRUE(logs.empty());
    ASSERT_TRUE(UpdatePairPageGDP(dest, 2));
    EXPECT_EQ(dest[0] | dest[1] << 8, 0);
    EXPECT_EQ(dest[2] | dest[3] << 8, 1);
    // Id 2's map runs 0, 1, … with its last entry 253; id 1's last entry is 254 with a zero high
    // byte.
    EXPECT_EQ(dest[254] | dest[255] << 8, 253);
    ASSERT_TRUE(UpdatePairPageGDP(dest, 1));
    EXPECT_EQ(dest[254] | dest[255] << 8, 254);
    EXPECT_EQ(dest[255], 0);
    // An id of 7 gives the same map as id 0.
    EXPECT_EQ(PairPageMap(7), PairPageMap(0));

    std::vector<std::uint8_t> small(255, 0x11);
    // A destination under 256 bytes is refused and left unchanged.
    EXPECT_FALSE(UpdatePairPageGDP(small, 1));
    EXPECT_EQ(small[0], 0x11);
}

} // namespace
