/*
 * Checks UpdateDrawPanelModel, which builds per-port views, text boxes, and tool-bar and yield
 * strings from port records, INI state and a PanelInputs bundle. It also writes counts and
 * statuses back into the records and the INI. Connect marks a port present with a status and
 * result, and Redraw copies the probe and summary arrays into the inputs before each call. Tests
 * redraw repeatedly on one fixture to watch those write-backs, and table tests call SetUp for each
 * row so no row inherits another's counts.
 */
#include "app/panel_model.h"
#include "zavuv/identity_marks.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

class PanelModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // SetUp is rerun inside table loops, so ini is cleared here as well as by its initializer.
        std::memset(&ini, 0, sizeof ini);
        for (auto& r : recs)
            r = PortDevInfo{};
        probes.fill(PortProbeResult{});
        summaries.fill(PortRdtSummary{});
    }
    // Both flags are set because a port whose chip flag is 0 is held back; the returned reference
    // lets callers set more fields.
    PortDevInfo& Connect(int p, int status = 0, int result = 0) {
        PortDevInfo& r = recs[static_cast<std::size_t>(p)];
        r.nPortConnect = 1;
        r.nPortChipConnect = 1;
        r.nExecuteStatus = status;
        SetPortResult(r, result);
        return r;
    }
    PanelModel Redraw(bool run = false) {
        in.runInProgress = run;
        in.probes = probes;
        in.summaries = summaries;
        return UpdateDrawPanelModel(recs, ini, in);
    }
    std::array<PortDevInfo, kPortDevInfoCount> recs{};
    std::array<PortProbeResult, kPortDevInfoCount> probes{};
    std::array<PortRdtSummary, kPortDevInfoCount> summaries{};
    AP_INIState_T ini{};
    // SetUp never resets in, so fields a test sets on it stay for the rest of that test.
    PanelInputs in;
};

// For example, status 4 with RDT result 8 gives Lime ' (RDT-Done-Pass)', result 7 gives Red, and
// result 3 gives Yellow with the caption left alone.
TEST_F(PanelModelTest, StateTable) {
    struct Case {
        int status;
        int rdtResult;
        bool run;
        PanelColour colour;
        const char* caption; // nullptr: caption left as it was
        int counted;
    } cases[] = {
        {-1, 0, false, PanelColour::Red, " (T00) ", 2},
        {5, 0, false, PanelColour::Red, " GPIO Fail!", 2},
        {6, 0, false, PanelColour::Red, " SATA Command TO Fail!", 2},
        {7, 0, false, PanelColour::Red, " SN Fail!", 2},
        {0, 0, true, PanelColour::Yellow, " Init Value", 0},
        {3, 0, false, PanelColour::Yellow, " RDT-Running...", 0},
        {4, 8, false, PanelColour::Lime, " (RDT-Done-Pass)", 0},
        {4, 7, false, PanelColour::Red, " (RDT-Done-Fail)", 0},
        {4, 3, false, PanelColour::Yellow, nullptr, 0},
        {2, 0, false, PanelColour::Yellow, nullptr, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        PortDevInfo& r = Connect(1, c.status);
        r.nRDTResult = c.rdtResult;
        SetPortFailItem(r, kWatchdogErrorRow);
        const PanelModel m = Redraw(c.run);
        const PortView& v = m.ports[1];
        EXPECT_TRUE(v.shown);
        EXPECT_EQ(v.colour, c.colour) << c.status;
        EXPECT_EQ(v.captionSet, c.caption != nullptr) << c.status;
        if (c.caption != nullptr) {
            // rfind at position 0 matches only at the start, so the caption need only begin with
            // the expected text.
            EXPECT_EQ(v.caption.rfind(c.caption, 0), 0u) << v.caption;
        }
        EXPECT_EQ(v.counted, c.counted) << c.status;
    }
}

// Port 5's fail is held while its chip flag is 0. A second redraw must not count port 0 again, and
// the held fail counts once the flag returns, giving 1 pass of 2.
TEST_F(PanelModelTest, FinishedRunCountedOnceAndPendingWhileDisconnected) {
    Connect(0, 1, 1);
    PortDevInfo& away = Connect(5, -1, -1);
    away.nPortChipConnect = 0; // present but its controller did not answer
    PanelModel m = Redraw();
    EXPECT_EQ(ini.totalCount, 1u);
    EXPECT_EQ(ini.passCount, 1u);
    EXPECT_EQ(m.ports[5].caption, "Not QH");
    EXPECT_FALSE(m.ports[5].shown);
    Redraw();
    EXPECT_EQ(ini.totalCount, 1u); // counted once
    away.nPortChipConnect = 1;
    m = Redraw();
    EXPECT_EQ(ini.totalCount, 2u); // the pending result counts when the port is back
    EXPECT_EQ(ini.passCount, 1u);
    EXPECT_EQ(m.yield, "1 / 2");
    EXPECT_EQ(m.toolBar, "MP  Pass(1/2),Fail(1/2) ");
}

// The caption ' Pass(-10)' is criteria 20 minus this port's DefectBBCount 30, and the probe's 512
// MB is also written into the record.
TEST_F(PanelModelTest, PassedPortShowsCapacityAndFreeBlocks) {
    std::strcpy(Connect(2, 1).sSerialNumber, "SN123");
    probes[2].capacityMB = 512;
    ini.bShowFreeBlkInfo = 1;
    ini.DefectBBCount[2] = 30;
    in.u16Criteria = 20;
    ini.enWWN = 1;
    // Six bytes are copied with no terminator: the WWN text is a 5, then these six characters,
    // then sWWN.
    std::memcpy(ini.OUI, "ABCDEF", 6);
    std::strcpy(recs[2].sWWN, "123456789");
    SetPortIdentityMarks(recs[2], kMarkSerial | kMarkWwn); // the run sent both to the drive
    PanelModel m = Redraw();
    EXPECT_EQ(m.ports[2].caption, " Pass(-10) (512 MB)");
    EXPECT_EQ(m.ports[2].colour, PanelColour::Lime);
    EXPECT_EQ(recs[2].dwCapacityMB, 512u);
    EXPECT_EQ(m.ports[2].snText, "SN123");
    EXPECT_EQ(m.ports[2].wwnText, "5ABCDEF123456789");

    // A run that sent neither: the panel names the drive's own serial and no WWN, never the
    // numbers only planned for the port.
    SetPortIdentityMarks(recs[2], 0);
    std::array<std::string, kPortDevInfoCount> driveSerials{};
    driveSerials[2] = "DRV-OWN";
    in.driveSerials = driveSerials;
    m = Redraw();
    EXPECT_EQ(m.ports[2].snText, "DRV-OWN");
    EXPECT_EQ(m.ports[2].wwnText, "");
}

TEST_F(PanelModelTest, IdleModeSuffixesAndPartitionPredicates) {
    struct Case {
        PortProbeResult probe;
        const char* caption;
        PanelColour colour;
    } cases[] = {
        {{0, 2, 0, 0, 0, 0}, " 64 MB(Loader)", PanelColour::Yellow}, // IDENTIFY failed counts as loader
        {{0, 0, 1, 1, 0, 0}, " (GDP)", PanelColour::Yellow},
        {{0, 0, 0, 1, 0, 0}, " (SORT)", PanelColour::Yellow},
        {{0, 0, 0, 0, 1, 1}, " Find NTFS partition!", PanelColour::Silver},
        {{0, 0, 0, 0, 0, 1}, " Disk Initialized!", PanelColour::Silver},
    };
    for (const Case& c : cases) {
        SetUp();
        Connect(0).dwCapacityMB = 64;
        probes[0] = c.probe;
        const PanelModel m = Redraw();
        EXPECT_EQ(m.ports[0].caption, c.caption);
        EXPECT_EQ(m.ports[0].colour, c.colour);
    }
}

// Row 21 yields a temperature, and row 43 yields a partition type and count taken from each port's
// partition byte; port 3's row 5000 must still give a caption.
TEST_F(PanelModelTest, FailedPortTemperatureAndPartitionTexts) {
    PortDevInfo& t = Connect(0, -1);
    SetPortFailItem(t, 21);
    t.nItemStatus[21] = -1;
    // The value is stored as byte 251 but shown as -5, so the field is read as signed.
    t.bFurtherRunField[0] = static_cast<uint8_t>(-5);
    PortDevInfo& g = Connect(1, -1);
    SetPortFailItem(g, 43);
    g.nItemStatus[43] = -1;
    SetPortPartitionByte(g, 0x23);
    PortDevInfo& u = Connect(2, -1);
    SetPortFailItem(u, 43);
    u.nItemStatus[43] = -1;
    SetPortPartitionByte(u, 0x71);
    PortDevInfo& bad = Connect(3, -1);
    SetPortFailItem(bad, 5000); // a row outside the table: no read past it
    const PanelModel m = Redraw();
    EXPECT_NE(m.ports[0].caption.find("), Temperature:-5"), std::string::npos) << m.ports[0].caption;
    EXPECT_EQ(m.ports[1].caption, " Fail (GPT), partition count:3");
    EXPECT_EQ(m.ports[2].caption, " Fail (Unknow), partition count:1");
    EXPECT_TRUE(m.ports[3].captionSet);
}

// All thresholds are 0, so port 0's large values star nothing, while port 1's LBB alone turns it
// Red. Port 2 has tag 20, which no box matches, so box 2 keeps its placeholder.
TEST_F(PanelModelTest, SummaryThresholdsAndTagsPastSixteen) {
    ini.bUIKestri = 1;
    ini.enTestItemIndex[9] = 1;
    Connect(0, 1);
    summaries[0] = {10, 2, 999, 999, 999, 0, 40, 1};
    Connect(1, 1);
    summaries[1] = {10, 2, 3, 0, 0, 1, 40, 0}; // LBB 1 marks red with no threshold
    Connect(2, 1);
    std::vector<int> tags(kPortDevInfoCount);
    for (int p = 0; p < kPortDevInfoCount; ++p)
        tags[static_cast<std::size_t>(p)] = p;
    tags[2] = 20;
    in.tags = tags;
    PanelModel m = Redraw();
    EXPECT_EQ(m.ports[0].colour, PanelColour::Lime); // every threshold 0: never starred
    EXPECT_FALSE(m.boxes[0].fontRed);
    EXPECT_EQ(m.boxes[0].lines[3], "ECC:999");
    EXPECT_EQ(m.ports[1].colour, PanelColour::Red);
    EXPECT_TRUE(m.boxes[1].fontRed);
    EXPECT_EQ(m.boxes[1].lines[0], "*** [[FW]LBB:1]");
    EXPECT_EQ(m.boxes[0].button, "Device1,Port1");
    EXPECT_EQ(m.boxes[2].button, "Device3,Port#"); // the Tag-20 panel has no box

    // An ECC threshold of 999 equals port 0's ECC, which is enough to star it.
    ini.KT_ECCTh = 999;
    Connect(0, 1);
    recs[1].nExecuteStatus = 0;
    m = Redraw();
    EXPECT_EQ(m.ports[0].colour, PanelColour::Red);
    EXPECT_EQ(m.boxes[0].lines[3], "*** [ECC:999]");
    EXPECT_FALSE(m.boxes[1].fontRed); // port 1 now idle: the font colour was reset
}

// With sorting running, passed ports take their nRDTState as their execute status; state 4 brings
// the link-mode caption.
TEST_F(PanelModelTest, SortPassedPortMovesToRdtStates) {
    ini.bToolMode = 1;
    in.RunSortingMode = 1;
    in.RDTStop = 0;
    Connect(0, 1).nRDTState = 3;
    Connect(1, 1).nRDTState = 4;
    PanelModel m = Redraw();
    EXPECT_EQ(recs[0].nExecuteStatus, 3);
    EXPECT_EQ(recs[1].nExecuteStatus, 4);
    EXPECT_EQ(m.ports[1].caption, " RDT Link Mode Fail! Not Running ! ");
    EXPECT_FALSE(m.toolBarSet); // SORT with a link mode keeps the line
    in.RunSortingMode = 0;
    m = Redraw();
    EXPECT_EQ(m.toolBar, "SORT  Pass(0/2),Fail(0/2) ");
}

} // namespace
