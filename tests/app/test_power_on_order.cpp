/*
 * Exercises the power-on order and sequence-number helpers over fixed arrays of kSeqSlotCount
 * bytes. PowerOnSeqEnter and PowerOnSeqRemove keep a packed plug-order list of zero-based ports,
 * with kPowerOnFree marking unused slots. PowerOnSeqAlign copies that list into the sequence map
 * as one-based numbers. CheckDevicePortNum builds the map from typed texts instead, and
 * AssignDevice2PortNum gives a port the lowest free slot.
 */
#include "app/power_on_order.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using Slots = std::array<uint8_t, kSeqSlotCount>;

Slots FreeOrder() {
    Slots s;
    s.fill(kPowerOnFree);
    return s;
}

TEST(PowerOnOrder, PlugFiveTwoNineThenUnplugTwoPacksAndFreesSeqThree) {
    Slots order = FreeOrder();
    Slots seq{};
    for (int port0 : {4, 1, 8})
        PowerOnSeqEnter(order, port0);
    PowerOnSeqEnter(order, 1); // already entered: no second slot
    // Ports 4, 1 and 8 become 5, 2 and 9 in plug order, and the slot after the last is zeroed.
    PowerOnSeqAlign(order, seq, true, true, false);
    EXPECT_EQ(seq[0], 5);
    EXPECT_EQ(seq[1], 2);
    EXPECT_EQ(seq[2], 9);
    EXPECT_EQ(seq[3], 0);

    // Removing port 1 shifts port 8 up and frees the last slot, so the stale 9 in seq[2] is
    // cleared.
    PowerOnSeqRemove(order, 1);
    PowerOnSeqAlign(order, seq, true, true, false);
    EXPECT_EQ(order[0], 4);
    EXPECT_EQ(order[1], 8);
    EXPECT_EQ(order[2], kPowerOnFree);
    EXPECT_EQ(seq[0], 5);
    EXPECT_EQ(seq[1], 9);
    EXPECT_EQ(seq[2], 0);
}

// Only the first case rewrites seq: ordering by port and power-on both on, with pin mapping off.
// Port 6 then becomes 7 in seq[0], and the leftover 3 in seq[5] is cleared.
TEST(PowerOnOrder, AlignLeavesSeqUnlessBothModesOnAndPinMappingOff) {
    struct Case {
        bool byPort, powerOn, pin;
        bool aligned;
    } cases[] = {
        {true, true, false, true}, {false, true, false, false}, {true, false, false, false}, {true, true, true, false}};
    for (const Case& c : cases) {
        Slots order = FreeOrder();
        PowerOnSeqEnter(order, 6);
        Slots seq{};
        seq[5] = 3;
        PowerOnSeqAlign(order, seq, c.byPort, c.powerOn, c.pin);
        EXPECT_EQ(seq[0] == 7 && seq[5] == 0, c.aligned);
    }
}

TEST(PowerOnOrder, FullListEntersNothing) {
    Slots order = FreeOrder();
    for (int p = 0; p < kSeqSlotCount; ++p)
        PowerOnSeqEnter(order, p);
    // With every slot taken, a further port is dropped instead of overwriting a slot.
    PowerOnSeqEnter(order, 40);
    EXPECT_EQ(std::count(order.begin(), order.end(), 40), 0);
    EXPECT_EQ(order[15], 15);
}

TEST(SeqNumbers, CheckDevicePortNumRefusesBadTextsAndWritesNothing) {
    // Refused texts are empty, zero, above 16, negative, trailing junk and a leading space. A
    // refusal returns 0 and leaves seq untouched, as do duplicates.
    const char* bad[] = {"", "0", "17", "-1", "3x", " 2"};
    for (const char* text : bad) {
        std::vector<SeqEntry> ports(4);
        ports[0] = {true, "1"};
        ports[2] = {true, text};
        Slots seq;
        seq.fill(9);
        EXPECT_EQ(CheckDevicePortNum(ports, true, seq), 0) << text;
        EXPECT_EQ(seq[0], 9) << text;
    }
    std::vector<SeqEntry> dup = {{true, "2"}, {false, ""}, {true, "2"}};
    Slots seq{};
    EXPECT_EQ(CheckDevicePortNum(dup, true, seq), 0);
}

TEST(SeqNumbers, CheckDevicePortNumWritesMapAndModeOffFreesSlots) {
    // A disconnected port's text is not read.
    std::vector<SeqEntry> ports = {{true, "3"}, {false, "junk"}, {true, "16"}};
    // Port i typing n sets seq[n - 1] = i + 1, and unclaimed slots are zeroed. Port 0's "3" gives
    // seq[2] = 1, and port 2's "16" gives seq[15] = 3.
    Slots seq;
    seq.fill(7);
    ASSERT_EQ(CheckDevicePortNum(ports, true, seq), 1);
    EXPECT_EQ(seq[2], 1);
    EXPECT_EQ(seq[15], 3);
    EXPECT_EQ(seq[0], 0);

    seq.fill(7);
    // With the mode off the texts are ignored, every slot is zeroed and the call still returns 1.
    ASSERT_EQ(CheckDevicePortNum(ports, false, seq), 1);
    EXPECT_EQ(std::count(seq.begin(), seq.end(), 0), kSeqSlotCount);
}

TEST(SeqNumbers, AssignDevice2PortNumKeepsTakesLowestFreeOrFailsWhenFull) {
    Slots seq{};
    seq[0] = 4;
    seq[2] = 9;
    // A port already mapped keeps its slot and is not added twice.
    EXPECT_EQ(AssignDevice2PortNum(seq, 9), 1);
    EXPECT_EQ(std::count(seq.begin(), seq.end(), 9), 1);
    // 12 takes the lowest zero slot, seq[1]. Thirteen more ports then fill every slot, and a
    // further port returns 0.
    EXPECT_EQ(AssignDevice2PortNum(seq, 12), 1);
    EXPECT_EQ(seq[1], 12);
    for (int p = 20; p < 33; ++p)
        AssignDevice2PortNum(seq, p);
    EXPECT_EQ(std::count(seq.begin(), seq.end(), 0), 0);
    EXPECT_EQ(AssignDevice2PortNum(seq, 100), 0);
}

TEST(DiskLetters, FirstFreeLetterFromGAndZWhenAllHeld) {
    std::array<char, 128> letters{};
    std::array<bool, 128> eligible{};
    letters[50] = 'G'; // a port that is gone still holds its letter
    eligible[3] = eligible[7] = true;
    // Letters start at G and skip any letter still held, even by an ineligible port, so ports 3
    // and 7 get H and I.
    AssignDiskLetters(letters, eligible);
    EXPECT_EQ(letters[3], 'H');
    EXPECT_EQ(letters[7], 'I');

    std::array<char, 128> full{};
    for (int i = 0; i < 20; ++i)
        full[static_cast<std::size_t>(60 + i)] = static_cast<char>('G' + i);
    std::array<bool, 128> one{};
    one[0] = true;
    // G through Z ('G' + 19) are all held, so the port falls back to Z.
    AssignDiskLetters(full, one);
    EXPECT_EQ(full[0], 'Z');
}

} // namespace
