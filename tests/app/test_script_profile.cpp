/*
 * Tests the script profile path from raw message to settings. A message is a 4-byte little-endian
 * dwData, the raw ScriptProfile bytes and a comma-separated DieMap text ending in NUL.
 * ParseScriptProfile validates it into a request. ApplyScriptProfile then checks the gate, writes
 * AP_INIState_T fields and drives the channel and CE boxes through a ScriptProfileTarget. Every
 * refusal must leave the settings byte-identical and touch no box, while a success ends in one
 * Rebuild.
 */
#include "app/script_profile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Stands in for the four channel (CHMAP) and eight CE check boxes. clicks records the last
// SetChecked before each ChmapClick, so a test can see which state the handler ran on.
struct FakeBoxes : ScriptProfileTarget {
    bool ch[4] = {};
    bool ce[8] = {};
    std::vector<std::string> clicks; // box set just before each click
    std::string last;
    int rebuilds = 0;
    bool& At(Box b, int i) { return b == Box::CHMAP ? ch[i] : ce[i]; }
    bool Checked(Box b, int i) override { return At(b, i); }
    void SetChecked(Box b, int i, bool c) override {
        At(b, i) = c;
        last = (b == Box::CHMAP ? "CH" : "CE") + std::to_string(i) + (c ? "+" : "-");
    }
    void ChmapClick() override { clicks.push_back(last); }
    void Rebuild() override { ++rebuilds; }
};

ScriptProfile Keep() {
    ScriptProfile p;
    // Bytes of 0xFF mean keep for each field; the two ratio fields take -1 as their keep value.
    std::memset(&p, 255, sizeof p);
    p.ReservedRatio = -1;
    p.DefectRatio = -1;
    return p;
}

std::vector<uint8_t> Message(const ScriptProfile& p, const std::string& dieMap, uint32_t dwData = 0x729,
                             bool nul = true) {
    // dwData is written low byte first. The parser accepts 0x729 and refuses 0x728, as the refusal
    // cases show.
    std::vector<uint8_t> m = {static_cast<uint8_t>(dwData), static_cast<uint8_t>(dwData >> 8),
                              static_cast<uint8_t>(dwData >> 16), static_cast<uint8_t>(dwData >> 24)};
    const auto* b = reinterpret_cast<const uint8_t*>(&p);
    m.insert(m.end(), b, b + sizeof p);
    m.insert(m.end(), dieMap.begin(), dieMap.end());
    if (nul)
        m.push_back(0);
    return m;
}

class ScriptProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Filling every byte with 0x5A makes any field the apply step leaves alone show up
        // unchanged. FwBankSet[i] = i ties bank slot i to CE box i.
        std::memset(&ini, 0x5A, sizeof ini);
        for (int i = 0; i < 8; ++i)
            ini.FwBankSet[i] = static_cast<uint8_t>(i);
    }
    // A parse refusal returns before ApplyScriptProfile, so only a parsed request ever touches the
    // records or boxes.
    ScriptProfileStatus Send(const std::vector<uint8_t>& msg, ScriptProfileGate gate = {true}) {
        ScriptProfileRequest r;
        const ScriptProfileStatus s = ParseScriptProfile(msg, r);
        if (s != ScriptProfileStatus::Applied)
            return s;
        return ApplyScriptProfile(r, gate, ini, boxes);
    }
    AP_INIState_T ini{};
    FakeBoxes boxes;
};

TEST_F(ScriptProfileTest, AllKeepChangesNothingButStillRebuilds) {
    const AP_INIState_T before = ini;
    // Even a profile that changes nothing rebuilds once, without a click.
    EXPECT_EQ(Send(Message(Keep(), "N/A")), ScriptProfileStatus::Applied);
    EXPECT_EQ(std::memcmp(&before, &ini, sizeof ini), 0);
    EXPECT_TRUE(boxes.clicks.empty());
    EXPECT_EQ(boxes.rebuilds, 1);
}

TEST_F(ScriptProfileTest, FieldsGoToTheirSettings) {
    ScriptProfile p = Keep();
    p.FlashModule = 1;
    p.Preformat = 0;
    p.CheckTables = 1;
    p.ReservedRatio = 0x12345;
    p.DefectRatio = 7;
    p.Enassign_CB = 1;
    p.PreformatType = 3;
    // FlashModule, Preformat and CheckTables land in enTestItemIndex 1, 9 and 13. Only the low 16
    // bits of 0x12345 reach ResRatio. PreformatType 3 leaves only enInheritRDT set. The DieMap
    // pieces are hex bytes filled into bDieMapLocation from index 0.
    ASSERT_EQ(Send(Message(p, "0,1,2,3")), ScriptProfileStatus::Applied);
    EXPECT_EQ(ini.enTestItemIndex[1], 1);
    EXPECT_EQ(ini.enTestItemIndex[9], 0);
    EXPECT_EQ(ini.enTestItemIndex[13], 1);
    EXPECT_EQ(ini.enTestItemIndex[3], 0x5A);
    EXPECT_EQ(ini.ResRatio, 0x2345);
    EXPECT_EQ(ini.DefRatio, 7);
    EXPECT_EQ(ini.Enassign_CB, 1);
    EXPECT_EQ(ini.enInheritRDT, 1);
    EXPECT_EQ(ini.enEarlyBad + ini.enEraseReBuildBad + ini.enInheritSORTING, 0);
    EXPECT_EQ(ini.bDieMapLocation[0], 0);
    EXPECT_EQ(ini.bDieMapLocation[3], 3);
    EXPECT_EQ(ini.bDieMapLocation[4], 0x5A); // past the last piece: kept
}

TEST_F(ScriptProfileTest, PreformatTypeOneAndSevenClearAllSources) {
    for (uint8_t type : {1, 7}) {
        ScriptProfile p = Keep();
        p.PreformatType = type;
        ASSERT_EQ(Send(Message(p, "N/A")), ScriptProfileStatus::Applied);
        // Both types leave every bad-block source flag clear.
        EXPECT_EQ(ini.enEarlyBad + ini.enEraseReBuildBad + ini.enInheritRDT + ini.enInheritSORTING, 0);
    }
}

// The boxes take their end state without their handler; the handler then runs once, on a
// state with a channel and a CE ticked.
TEST_F(ScriptProfileTest, ChannelAndBankBoxesTakeTheirEndStateThenClickOnce) {
    boxes.ch[3] = true;
    boxes.ce[0] = true;
    boxes.ce[5] = true;
    ini.FwBankSet[0] = 0;
    ini.FwBankSet[1] = 2;
    ini.FwBankSet[2] = 9; // no such box: skipped
    ScriptProfile p = Keep();
    p.Channel = 2;
    p.Bank = 3;
    // Channel 2 ticks the first two channel boxes and unticks the rest. Bank 3 ticks the CE boxes
    // named by FwBankSet[0..2], that is 0 and 2, skips the boxless 9 and unticks CE 5, all before
    // the one click.
    ASSERT_EQ(Send(Message(p, "N/A")), ScriptProfileStatus::Applied);
    EXPECT_EQ(boxes.clicks.size(), 1u);
    EXPECT_EQ(std::vector<bool>(std::begin(boxes.ch), std::end(boxes.ch)),
              (std::vector<bool>{true, true, false, false}));
    EXPECT_EQ(std::vector<bool>(std::begin(boxes.ce), std::end(boxes.ce)),
              (std::vector<bool>{true, false, true, false, false, false, false, false}));
    EXPECT_EQ(boxes.rebuilds, 1);

    // Bank 0 keeps CEMAP0 when it is ticked.
    p = Keep();
    p.Bank = 0;
    boxes.clicks.clear();
    // Bank 0 keeps CE box 0 ticked and clears CE 2, which the previous send ticked.
    ASSERT_EQ(Send(Message(p, "N/A")), ScriptProfileStatus::Applied);
    EXPECT_EQ(std::vector<bool>(std::begin(boxes.ce), std::end(boxes.ce)),
              (std::vector<bool>{true, false, false, false, false, false, false, false}));
    EXPECT_EQ(boxes.clicks.size(), 1u);
}

TEST_F(ScriptProfileTest, RefusalsLeaveTheRecordsByteIdentical) {
    ScriptProfile p = Keep();
    p.FlashModule = 1;
    p.Channel = 4;
    std::string pieces33;
    for (int i = 0; i < 33; ++i)
        pieces33 += (i ? "," : "") + std::string("1");
    ScriptProfile noChannel = p;
    noChannel.Channel = 0;
    ScriptProfile noBank = p;
    noBank.Bank = 0;
    ScriptProfile boxlessBanks = p;
    boxlessBanks.Bank = 2;
    // Both bank slots name a box that does not exist, so Bank 2 reaches no box and is refused.
    ini.FwBankSet[0] = ini.FwBankSet[1] = 9;
    std::vector<uint8_t> shortMsg = Message(p, "N/A");
    // The message keeps only dwData and the 24 fixed bytes, with no DieMap or NUL.
    shortMsg.resize(4 + 24);
    struct Case {
        const char* name;
        std::vector<uint8_t> msg;
        ScriptProfileGate gate;
        ScriptProfileStatus expect;
    } cases[] = {
        {"bad piece", Message(p, "0,g"), {true}, ScriptProfileStatus::Malformed},
        {"0x100", Message(p, "1,100"), {true}, ScriptProfileStatus::Malformed},
        {"empty piece", Message(p, "1,,2"), {true}, ScriptProfileStatus::Malformed},
        {"33 pieces", Message(p, pieces33), {true}, ScriptProfileStatus::Malformed},
        {"no NUL", Message(p, "1,2", 0x729, false), {true}, ScriptProfileStatus::Malformed},
        {"short", shortMsg, {true}, ScriptProfileStatus::Malformed},
        {"dwData", Message(p, "N/A", 0x728), {true}, ScriptProfileStatus::Malformed},
        {"too long", Message(p, std::string(130, '1')), {true}, ScriptProfileStatus::Malformed},
        {"locked", Message(p, "N/A"), {false}, ScriptProfileStatus::Locked},
        {"applying", Message(p, "N/A"), {true, true}, ScriptProfileStatus::Busy},
        {"channel 0", Message(noChannel, "N/A"), {true}, ScriptProfileStatus::Malformed},
        {"bank 0, CEMAP0 unticked", Message(noBank, "N/A"), {true}, ScriptProfileStatus::Malformed},
        {"banks without a box", Message(boxlessBanks, "N/A"), {true}, ScriptProfileStatus::Malformed},
    };
    // Every refusal leaves ini, clicks and rebuilds as they were: a Malformed message, a closed
    // gate (Locked), or a gate already applying (Busy).
    for (const Case& c : cases) {
        const AP_INIState_T before = ini;
        EXPECT_EQ(Send(c.msg, c.gate), c.expect) << c.name;
        EXPECT_EQ(std::memcmp(&before, &ini, sizeof ini), 0) << c.name;
        EXPECT_TRUE(boxes.clicks.empty()) << c.name;
        EXPECT_EQ(boxes.rebuilds, 0) << c.name;
    }
}

TEST_F(ScriptProfileTest, RecordSizeBounds) {
    // 24 fixed bytes and a lone NUL is the smallest record; 32 pieces of "FF" fit in 152.
    std::string pieces32;
    for (int i = 0; i < 32; ++i)
        pieces32 += (i ? "," : "") + std::string("FF");
    // 32 pieces of "FF" take 32 * 2 + 31 commas = 95 characters, so the record is 24 + 95 + 1 =
    // 120 bytes.
    ASSERT_LE(24 + pieces32.size() + 1, kScriptProfileMaxSize);
    ScriptProfileRequest r;
    EXPECT_EQ(ParseScriptProfile(Message(Keep(), pieces32), r), ScriptProfileStatus::Applied);
    // dieCount reports how many DieMap pieces were parsed.
    EXPECT_EQ(r.dieCount, 32);
    EXPECT_EQ(ParseScriptProfile(Message(Keep(), ""), r), ScriptProfileStatus::Malformed); // empty DieMap
}

} // namespace
