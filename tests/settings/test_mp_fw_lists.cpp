// The firmware's CE and channel lists rebuilt from the map boxes before a save.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "records/records.h"
#include "settings/mp_fw_lists.h"

using settings::RebuildMPFwLists;

namespace {

// Widens bytes to ints, so a failing comparison prints numbers rather than characters.
std::vector<int> Bytes(const uint8_t* p, int n) {
    return std::vector<int>(p, p + n);
}

} // namespace

TEST(RebuildMPFwLists, TickedEntriesThenUnusedFromTheCount) {
    AP_INIState_T s{};
    std::memset(s.MPFwBankSet, 9, sizeof s.MPFwBankSet);
    std::memset(s.MPFwChannelSet, 9, sizeof s.MPFwChannelSet);
    s.bCEMP_CB[1] = s.bCEMP_CB[2] = s.bCEMP_CB[5] = 1;
    s.bCHMP_CB[0] = s.bCHMP_CB[3] = 1;
    // Three CEs and two channels are ticked, as many as the counts: the ticked indexes come first
    // in ascending order, and every slot after them becomes 255.
    RebuildMPFwLists(s, 3, 2);
    EXPECT_EQ(Bytes(s.MPFwBankSet, 8), (std::vector<int>{1, 2, 5, 255, 255, 255, 255, 255}));
    EXPECT_EQ(Bytes(s.MPFwChannelSet, 4), (std::vector<int>{0, 3, 255, 255}));
}

TEST(RebuildMPFwLists, FullCountKeepsEntriesAfterTheTickedOnes) {
    AP_INIState_T s{};
    std::memset(s.MPFwBankSet, 7, sizeof s.MPFwBankSet);
    s.bCEMP_CB[4] = 1;
    s.bCHMP_CB[1] = 1;
    s.MPFwChannelSet[1] = 3;
    // With counts 8 and 4, the slots after the ticked entries keep their earlier bytes: banks stay
    // 7, and channels keep 3, 0, 0.
    RebuildMPFwLists(s, 8, 4);
    EXPECT_EQ(Bytes(s.MPFwBankSet, 8), (std::vector<int>{4, 7, 7, 7, 7, 7, 7, 7}));
    EXPECT_EQ(Bytes(s.MPFwChannelSet, 4), (std::vector<int>{1, 3, 0, 0}));
}
