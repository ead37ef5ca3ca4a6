/*
 * These tests read a 512-byte flash module reply into a FlashModuleRecord, refusing out-of-range
 * fields without writing any. They then match its dies against a flash list, which fills the
 * global tbl_ candidate tables and a FlashMatch. ApplyFlashModuleSettings turns the record and
 * match into channel, bank, LUN, CE and die tables in an AP_INIState_T. ResetFlashDetection clears
 * the global tables before each fixture test. Separate tests check the summary text and the part
 * number read from an ONFI or JESD parameter page.
 */
#include "mprun/flash_auto_detect.h"
#include "mprun/flash_module_record.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint8_t kId[6] = {0x98, 0x3C, 0x99, 0xB3, 0x7A, 0xF2};

// A reply with C channels and B banks, channel list 0.., bank list 0.., and the given dies.
std::array<uint8_t, 512> Reply(uint8_t c, uint8_t b, std::vector<std::pair<uint8_t, uint8_t>> dies = {}) {
    // Reply layout: bytes 0-5 hold the ID, 7 the channel count C, 8 the bank count B, 9 their
    // product, 10-17 the bank list and 18-21 the channel list. Bytes 64-127 hold (bank, channel)
    // die pairs, with 0xFF for unused. From 128 come 7-byte ID slots indexed channel * 8 + bank,
    // so the die at bank 1, channel 0 gets its ID at 135.
    std::array<uint8_t, 512> r{};
    std::memcpy(r.data(), kId, 6);
    r[7] = c;
    r[8] = b;
    r[9] = static_cast<uint8_t>(c * b);
    for (int i = 0; i < 8; ++i)
        r[10 + static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
    for (int i = 0; i < 4; ++i)
        r[18 + static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
    std::memset(r.data() + 64, 0xFF, 64);
    for (std::size_t d = 0; d < dies.size(); ++d) {
        r[64 + 2 * d] = dies[d].first;      // bank
        r[64 + 2 * d + 1] = dies[d].second; // channel
        const std::size_t slot = dies[d].second * 8u + dies[d].first;
        std::memcpy(r.data() + 128 + 7 * slot, kId, 6);
    }
    return r;
}

// The full name is used as the uni name too, and ucDiePerCE holds the LUN count.
FlashRecord Entry(const char* full, uint8_t luns, const uint8_t* id = kId) {
    FlashRecord f{};
    std::strncpy(f.FlashFullName, full, sizeof f.FlashFullName);
    std::strncpy(f.FlashUniName, full, sizeof f.FlashUniName);
    f.ucDiePerCE = luns;
    std::memcpy(f.FlashID, id, 6);
    return f;
}

// A refused reply fails the calling test, but the record is still returned.
FlashModuleRecord Parse(const std::array<uint8_t, 512>& reply) {
    FlashModuleRecord rec;
    std::string error;
    EXPECT_TRUE(ParseFlashModuleRecord(reply, rec, error)) << error;
    return rec;
}

// Refusals expected: a channel count outside 1-4, a bank count outside 1-8, an in-use list entry
// out of range, or a die entry past bank 7 or channel 3. Offset 19 is channel list entry 1 and
// offset 11 is bank list entry 1, both in use with C = 2 and B = 4.
TEST(FlashModuleRecord, RefusesFieldsOutOfRange) {
    struct Case {
        const char* what;
        std::size_t offset;
        uint8_t value;
        const char* field;
    } cases[] = {
        {"C 0", 7, 0, "channel count"},     {"C 5", 7, 5, "channel count"},         {"B 0", 8, 0, "bank count"},
        {"B 9", 8, 9, "bank count"},        {"channel 4", 19, 4, "channel number"}, {"bank 8", 11, 8, "bank number"},
        {"die bank 8", 64, 8, "die entry"}, {"die channel 4", 65, 4, "die entry"},
    };
    for (const Case& c : cases) {
        auto reply = Reply(2, 4, {{0, 0}});
        reply[c.offset] = c.value;
        FlashModuleRecord rec;
        // The value 77 shows that a refused parse writes nothing into the record.
        rec.channels = 77;
        std::string error;
        EXPECT_FALSE(ParseFlashModuleRecord(reply, rec, error)) << c.what;
        EXPECT_NE(error.find(c.field), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(rec.channels, 77) << "nothing written: " << c.what;
    }
    // A channel number past C and a bank number past B are not in use: no refusal.
    auto reply = Reply(1, 1);
    reply[19] = 9;
    reply[11] = 9;
    FlashModuleRecord rec;
    std::string error;
    EXPECT_TRUE(ParseFlashModuleRecord(reply, rec, error));
    // The reply must be the full 512 bytes; 511 bytes is refused.
    EXPECT_FALSE(ParseFlashModuleRecord(std::span<const uint8_t>(reply.data(), 511), rec, error));
}

class FlashDetectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetFlashDetection();
        std::memset(&ini, 0, sizeof ini);
    }
    FlashMatch Match(const FlashModuleRecord& rec) {
        // starts gives the list index where each vendor's entries begin; the vendor test uses {0,
        // 1}.
        return MatchFlashModule(rec, list, static_cast<int>(list.size()), starts, static_cast<int>(starts.size()));
    }
    std::vector<FlashRecord> list;
    std::vector<int> starts{0};
    AP_INIState_T ini{};
};

TEST_F(FlashDetectTest, TwoChannelsFourBanks) {
    // OTHER has a different ID, so only PARTA, at index 1, can match.
    list = {Entry("OTHER", 1, reinterpret_cast<const uint8_t*>("ZZZZZZ")), Entry("PARTA", 2)};
    const FlashModuleRecord rec = Parse(Reply(2, 4, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}}));
    const FlashMatch m = Match(rec);
    ASSERT_TRUE(m.found);
    EXPECT_EQ(tbl_FlashSelectedNum, 1);
    EXPECT_EQ(tbl_FlashCodeIndex[0], 1);
    ApplyFlashModuleSettings(rec, m, ini);
    EXPECT_EQ(ini.Channel, 2);
    EXPECT_EQ(ini.Bank, 4);
    EXPECT_EQ(ini.MPChannel, 2);
    EXPECT_EQ(ini.MPBank, 4);
    const uint8_t banks[8] = {0, 1, 2, 3, 0xFF, 0xFF, 0xFF, 0xFF};
    const uint8_t channels[4] = {0, 1, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(ini.FwBankSet, banks, 8), 0);
    EXPECT_EQ(std::memcmp(ini.FwChannelSet, channels, 4), 0);
    EXPECT_EQ(ini.bMaxChNum, 2);
    EXPECT_EQ(ini.bMaxCENum, 4);
    // Two LUNs per CE on banks 0-3 of both channels.
    EXPECT_EQ(uint32_t{ini.LunMapSet[0]}, 0x3333u);
    EXPECT_EQ(uint32_t{ini.LunMapSet[1]}, 0x3333u);
    EXPECT_EQ(ini.bLunNumCount, 16);
    EXPECT_EQ(ini.bLunMap[0], 2);
    // Index 16 is the first entry of channel 2, which this two-channel drive does not have.
    EXPECT_EQ(ini.bLunMap[2 * 8], 0xFF);
    const uint8_t ce[8] = {1, 1, 1, 1, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(ini.bCEMP_CB, ce, 8), 0);
    EXPECT_EQ(ini.bCHMP_CB[1], 1);
    EXPECT_EQ(ini.bCHMP_CB[2], 0);
    EXPECT_EQ(ini.bDieNumCount, 8);
}

TEST_F(FlashDetectTest, DieTable) {
    list = {Entry("PARTA", 1)};
    const FlashModuleRecord rec = Parse(Reply(2, 2, {{0, 0}, {0, 1}, {1, 0}}));
    ApplyFlashModuleSettings(rec, Match(rec), ini);
    // Three dies are set; in the 4 x 8 table each die reads 1 and every other cell reads 0xFF.
    EXPECT_EQ(ini.bDieNumCount, 3);
    for (int c = 0; c < 4; ++c)
        for (int b = 0; b < 8; ++b) {
            const bool die = (c == 0 && b == 0) || (c == 1 && b == 0) || (c == 0 && b == 1);
            EXPECT_EQ(ini.bBank_Ch_Ph[c][b], die ? 1 : 0xFF) << c << "," << b;
            EXPECT_EQ(ini.bBank_Ch_UI[c][b], ini.bBank_Ch_Ph[c][b]);
        }
}

// Eight dies with one ID and two list entries with that ID: both candidates come from the
// first die; its LUN map holds the second entry's count, the others the first's.
TEST_F(FlashDetectTest, OneIdOverEightDies) {
    list = {Entry("PARTA-1", 1), Entry("PARTB-2", 2)};
    starts = {0};
    const FlashModuleRecord rec = Parse(Reply(1, 8, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}}));
    const FlashMatch m = Match(rec);
    EXPECT_EQ(tbl_FlashSelectedNum, 2);
    EXPECT_EQ(tbl_FlashCodeIndex[0], 0);
    EXPECT_EQ(tbl_FlashCodeIndex[1], 1);
    EXPECT_EQ(m.lunMap[0][0], 2);
    for (int b = 1; b < 8; ++b)
        EXPECT_EQ(m.lunMap[0][b], 1) << b;
    EXPECT_EQ(m.lastCode, 1);
}

TEST_F(FlashDetectTest, VendorOfEachCandidateAndNameStemRepeat) {
    // Two vendors; "PARTA1e"/"PARTA1i" differ only in the last letter: the second is a repeat
    // and ends the walk for this die.
    list = {Entry("X", 1, reinterpret_cast<const uint8_t*>("QQQQQQ")), Entry("PARTA1e", 1), Entry("PARTC", 1),
            Entry("PARTA1i", 1), Entry("PARTD", 1)};
    starts = {0, 1};
    const FlashModuleRecord rec = Parse(Reply(1, 1, {{0, 0}}));
    const FlashMatch m = Match(rec);
    EXPECT_EQ(tbl_FlashSelectedNum, 2);
    EXPECT_EQ(tbl_FlashVendorIndex[0], 1);
    EXPECT_EQ(tbl_FlashCodeIndex[0], 0);
    EXPECT_EQ(tbl_FlashCodeIndex[1], 1);
    EXPECT_EQ(m.lastVendor, 1);
    EXPECT_EQ(m.lastCode, 1);
}

// The names differ before their last letter, so none counts as a repeat. The 12 matches are capped
// at kFlashCandidateLimit, with one log line about the cap.
TEST_F(FlashDetectTest, TwelveSameIdEntriesGiveTen) {
    for (int i = 0; i < 12; ++i)
        list.push_back(Entry(("PART" + std::to_string(i) + "x").c_str(), 1));
    const FlashModuleRecord rec = Parse(Reply(1, 2, {{0, 0}, {1, 0}}));
    const FlashMatch m = Match(rec);
    EXPECT_EQ(tbl_FlashSelectedNum, kFlashCandidateLimit);
    EXPECT_TRUE(m.candidatesCapped);
    int capLines = 0;
    for (const std::string& l : m.log)
        capLines += l.find("flash candidates") != std::string::npos;
    EXPECT_EQ(capLines, 1);
}

TEST_F(FlashDetectTest, NoIdSlotNoMatch) {
    list = {Entry("PARTA", 1)};
    auto reply = Reply(1, 1, {{0, 0}});
    reply[128] = 0; // the slot's first byte 0: no ID read
    const FlashMatch m = Match(Parse(reply));
    EXPECT_FALSE(m.found);
    EXPECT_EQ(tbl_FlashSelectedNum, 0);
}

TEST(FlashDetect, SummaryMarksDies) {
    FlashModuleRecord rec;
    std::string error;
    ASSERT_TRUE(ParseFlashModuleRecord(Reply(1, 2, {{1, 0}}), rec, error));
    const std::string s = FlashDetectSummary("MT29F", rec);
    // rfind at position 0 checks that the summary starts with these header lines.
    EXPECT_EQ(s.rfind("Flash's Part Number: MT29F\nFlash's CE: 2\nFlash's ID: 0x98 0x3C 0x99 0xB3 0x7A 0xF2\n"
                      "SSD's Total Channel: 1\nSSD's Total Bank: 2\n",
                      0),
              0u);
    EXPECT_NE(s.find("\nCH[0] |  (0)O  (1)X  (2)O "), std::string::npos);
}

} // namespace

namespace {

TEST(FlashDetect, PartNumberFromParamPage) {
    std::array<uint8_t, 512> page{};
    // The part number is read from byte 44 and kept to 20 characters.
    std::memcpy(page.data() + 44, "MT29F1T08EMCBBJ4-37:B", 21); // 21 characters: one too many
    char part[21];
    // The x fill shows that the call writes its own terminator.
    std::memset(part, 'x', sizeof part);
    for (const char* sig : {"ONFI", "JESD"}) {
        std::memcpy(page.data(), sig, 4);
        EXPECT_NE(PartNumberFromParamPage(page, part), ParamPageKind::None);
        EXPECT_STREQ(part, "MT29F1T08EMCBBJ4-37:");
    }
    // An unknown signature gives None and also clears the part number.
    std::memcpy(page.data(), "ABCD", 4);
    EXPECT_EQ(PartNumberFromParamPage(page, part), ParamPageKind::None);
    EXPECT_STREQ(part, "");
    std::memcpy(page.data(), "ONFI", 4);
    // A page of 63 bytes is refused, even with a known signature.
    EXPECT_EQ(PartNumberFromParamPage(std::span<const uint8_t>(page.data(), 63), part), ParamPageKind::None);
}

} // namespace
