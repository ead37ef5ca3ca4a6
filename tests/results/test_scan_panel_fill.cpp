// The Sort Result panel's boxes from the ports' stored verdicts.
#include "results/scan_panel_fill.h"

#include <array>
#include <gtest/gtest.h>

namespace {

class ScanPanelTest : public ::testing::Test {
protected:
    ScanPanelTest() { ResetApInstances(); }
    ~ScanPanelTest() override { ResetApInstances(); }
    std::array<uint8_t, 128> verdicts{};
    std::array<bool, 128> connected{};
};

TEST_F(ScanPanelTest, BoxesFollowPortOrderAndTheLowFourBits) {
    const struct {
        uint8_t stored;
        const char* caption; // empty: no box
        ScanBoxColour colour;
        bool detail, saveAll;
        std::size_t memoLines;
    } cases[] = {
        {0x00, "Port:1 - Pass!", ScanBoxColour::Green, true, true, 8},
        {0x03, "Port:2-NoResult", ScanBoxColour::Silver, false, false, 0},
        {0x04, "Port:3 - Warning!", ScanBoxColour::Yellow, true, true, 8},
        {0x13, "Port:4-NoResult", ScanBoxColour::Silver, false, false, 0}, // only the low four bits count
        {0x11, "Port:5 - Fail!", ScanBoxColour::Red, true, true, 8},
        {0x02, "Port:6-ResultLess", ScanBoxColour::Red, true, false, 8},
        {0xFF, "", ScanBoxColour::Silver, false, false, 0}, // no verdict: the box stays free
        {0x05, "", ScanBoxColour::Silver, false, false, 0},
    };
    for (std::size_t p = 0; p < std::size(cases); ++p) {
        verdicts[p] = cases[p].stored;
        connected[p] = true;
    }
    verdicts[20] = 0; // not connected: no box
    const auto boxes = FillScanPanel(verdicts, connected, 128);
    std::size_t k = 0;
    for (std::size_t p = 0; p < std::size(cases); ++p) {
        if (cases[p].caption[0] == '\0')
            continue;
        ASSERT_LT(k, boxes.size());
        // Boxes are packed in port order with no gaps for skipped ports, so k advances only on
        // ports that expect a box.
        const ScanBox& b = boxes[k++];
        // The box's port field is zero-based, while its caption counts from one: index 0 is
        // captioned "Port:1".
        EXPECT_EQ(b.port, static_cast<int>(p));
        EXPECT_EQ(b.caption, cases[p].caption);
        EXPECT_EQ(b.colour, cases[p].colour) << p;
        EXPECT_EQ(b.detailEnabled, cases[p].detail) << p;
        EXPECT_EQ(b.enablesSaveAll, cases[p].saveAll) << p;
        EXPECT_EQ(b.memo.size(), cases[p].memoLines) << p;
    }
    // No boxes may appear beyond the six expected, such as one for the unconnected port 20.
    EXPECT_EQ(k, boxes.size());
}

TEST_F(ScanPanelTest, MemoLinesCarryTheSummaryWithLineFeedsOnlyAfterAFail) {
    AP_Instance_T& inst = AP_Instance[0];
    inst.dwRdtSummary[kRdtTBB] = 12;
    inst.dwRdtSummary[kRdtFBB] = 3;
    inst.dwRdtSummary[kRdtPF] = 4;
    inst.dwRdtSummary[kRdtEF] = 5;
    inst.dwRdtSummary[kRdtECC] = 6;
    inst.wRdtMaxTemp = 71;
    inst.wRdtSlcLoops = 2;
    inst.wRdtNonSlcLoops = 9;
    inst.ucRdtSlcErrBitTh = 40;
    inst.ucRdtErrBitTh = 70;
    const std::vector<std::string> pass = {
        "TBB: 12, FBB: 3",    "PF: 4", "EF: 5", "ECC: 6", "MaxTemp: 71 'C", "==SLC / N-SLC==", "Test Loop: 2 / 9",
        "ErrBit Th.: 40 / 70"};
    EXPECT_EQ(ScanMemoLines(inst, false), pass);
    const auto fail = ScanMemoLines(inst, true);
    // After a fail, each of the first seven lines ends in a line feed and the last line does not:
    // seven line feeds for eight lines.
    for (std::size_t i = 0; i < 7; ++i)
        EXPECT_EQ(fail[i], pass[i] + "\n");
    EXPECT_EQ(fail[7], pass[7]);
}

TEST_F(ScanPanelTest, SeventeenGradedPortsFillSixteenBoxes) {
    // The verdicts are left zero-initialised, so every one of these ports holds a Pass verdict.
    for (std::size_t p = 0; p < 17; ++p)
        connected[p] = true;
    const auto boxes = FillScanPanel(verdicts, connected, 128);
    ASSERT_EQ(boxes.size(), 16u);
    // Only sixteen boxes are made, and they go to the lowest ports, 0 to 15; port 16 gets no box.
    EXPECT_EQ(boxes.back().port, 15);
    EXPECT_TRUE(FillScanPanel(verdicts, connected, 0).empty()); // no ports configured
}

} // namespace
