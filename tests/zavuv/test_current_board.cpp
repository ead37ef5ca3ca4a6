/*
 * Tests the current-measurement board. CurrentBoardValue turns a 64-byte reply block into a value
 * only when its four signature bytes match. FindCurrentBoard picks the last board whose vendor
 * matches, regardless of case. CurrentBoardStart and CurrentBoardRead send the board's start and
 * read commands, and they tell an unreachable board apart from one that answers without a usable
 * block.
 */
#include "test_disk_enum_fixture.h"

#include "zavuv/current_board.h"

#include <array>

namespace {

// Lays out a reply block: the signature in bytes 0-3, and A, B and C as little-endian 16-bit words
// at 4, 8 and 12. The gaps at 6 and 10 get 0xFFFF to show they are ignored.
std::array<uint8_t, 64> Block(uint16_t a, uint16_t b, uint16_t c,
                              std::array<uint8_t, 4> sig = {0xFF, 0x56, 0x34, 0x12}) {
    std::array<uint8_t, 64> block{};
    std::memcpy(block.data(), sig.data(), 4);
    auto put = [&](size_t at, uint16_t v) {
        block[at] = static_cast<uint8_t>(v);
        block[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    put(4, a);
    put(8, b);
    put(12, c);
    put(6, 0xFFFF); // unused bytes carry nothing
    put(10, 0xFFFF);
    return block;
}

// mV(x) = x * 3300 >> 12; mV(A) >= 500: (mV(A) - mV(C)) * 12 / 10, else
// 727 - mV(C) * 12 / 10 - mV(B) * 85 / 1000; never below 0.
TEST(CurrentBoardValue, FormulaSignatureAndClamp) {
    struct Case {
        uint16_t a, b, c;
        uint32_t value;
    } cases[] = {
        {4095, 0, 0, 3958},                          // mV(A) = 3299
        {0, 0, 0, 727},        {2048, 0, 1024, 990}, // 1650 and 825
        {621, 0, 0, 600},                            // mV(A) = 500: first branch
        {620, 0, 0, 727},                            // mV(A) = 499: second branch
        {100, 1000, 100, 563},                       // 727 - 96 - 68
        {1000, 0, 2000, 0},                          // C above A: clamped, not wrapped
        {0, 4095, 4095, 0},                          // 727 - 3958 - 280: clamped
        {0, 4095, 0, 447},                           // 727 - 280
        {65535, 0, 0, 63358},                        // readings beyond 12 bits cannot overflow
    };
    // Worked case 2048, 0, 1024: mV(A) = 2048 * 3300 >> 12 = 1650 and mV(C) = 825, so (1650 - 825)
    // * 12 / 10 = 990.
    for (const Case& c : cases)
        EXPECT_EQ(CurrentBoardValue(Block(c.a, c.b, c.c)), c.value) << c.a << " " << c.b << " " << c.c;
    // A signature that differs in one byte, or is in reverse order, yields 0 whatever the
    // readings.
    EXPECT_EQ(CurrentBoardValue(Block(4095, 0, 0, {0xFF, 0x56, 0x34, 0x13})), 0u);
    EXPECT_EQ(CurrentBoardValue(Block(4095, 0, 0, {0x12, 0x34, 0x56, 0xFF})), 0u);
}

class CurrentBoardTest : public DiscoveryTest {};

TEST_F(CurrentBoardTest, FindsTheLastBoardByVendorIgnoringCase) {
    const int root = fx.AddRootHub(4);
    // With no board present, the call returns 0 and leaves the path untouched.
    std::string path = "unchanged";
    EXPECT_EQ(FindCurrentBoard(path), 0);
    EXPECT_EQ(path, "unchanged");
    fx.PlaceDrive(root, 1, "drive");
    fx.PlaceCurrentBoard(root, 2, "board1", "ALIENTEK");
    fx.PlaceCurrentBoard(root, 3, "board2", "alientek");
    fx.PlaceCurrentBoard(root, 4, "other", "OTHERCO");
    EXPECT_EQ(FindCurrentBoard(path), 1);
    EXPECT_EQ(path, "sim:board2");
}

TEST_F(CurrentBoardTest, StartAndReadTalkToTheBoard) {
    const int root = fx.AddRootHub(1);
    auto board = fx.PlaceCurrentBoard(root, 1, "board");
    board->SetReadings(4095, 0, 0);
    EXPECT_EQ(CurrentBoardStart("sim:board"), 1);
    EXPECT_EQ(board->StartCount(), 1);
    EXPECT_EQ(CurrentBoardRead("sim:board"), 3958u);

    const auto cmds = board->Commands();
    ASSERT_EQ(cmds.size(), 3u);
    // Start is one command without data. A read sends its command once without data and again to
    // take the 64-byte block, each with a 10-second timeout.
    const std::array<uint8_t, 16> start{0xC0, 0xCC, 0xCC}, read{0xC1, 0xA5, 0xB6};
    EXPECT_EQ(cmds[0].cdb, start);
    EXPECT_EQ(cmds[0].dir, platform::XferDir::None);
    EXPECT_EQ(cmds[1].cdb, read);
    EXPECT_EQ(cmds[1].dir, platform::XferDir::None); // first without data
    EXPECT_EQ(cmds[2].cdb, read);
    EXPECT_EQ(cmds[2].dir, platform::XferDir::In); // then reading the block
    EXPECT_EQ(cmds[2].length, 64u);
    for (const auto& c : cmds)
        EXPECT_EQ(c.timeoutSec, 10u);
}

TEST_F(CurrentBoardTest, BadSignatureUnreachableBoardAndRefusedCommand) {
    const int root = fx.AddRootHub(1);
    auto board = fx.PlaceCurrentBoard(root, 1, "board");
    board->SetReadings(4095, 0, 0);
    board->SetSignature({0xFF, 0x56, 0x34, 0x13});
    EXPECT_EQ(CurrentBoardRead("sim:board"), 0u);

    board->SetNoAnswer(true);
    // A board that does not answer, or a path that names nothing, reads as kCurrentBoardOpenFailed
    // and fails to start. A bad signature, by contrast, reads as 0.
    EXPECT_EQ(CurrentBoardRead("sim:board"), kCurrentBoardOpenFailed);
    EXPECT_EQ(CurrentBoardStart("sim:board"), 0);
    EXPECT_EQ(CurrentBoardRead("sim:nothing"), kCurrentBoardOpenFailed);

    // A drive that refuses the board's commands: no block, so no value.
    fx.AddSataDisk("drive");
    EXPECT_EQ(CurrentBoardStart("sim:drive"), 0);
    EXPECT_EQ(CurrentBoardRead("sim:drive"), 0u);
}

} // namespace
