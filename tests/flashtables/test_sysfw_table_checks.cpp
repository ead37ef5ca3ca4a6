// The firmware-side table checks on a simulated produced drive: the loader search through
// the firmware's loader map, the signature checks with their codes, the cross-check of the
// firmware's bad lists with the stored tables, and the port's own records.
#include "sysfw_drive_fixture.h"

namespace {
// Plane byte of a list entry: bits of the good planes.
constexpr uint8_t kPlane0Bad = 0x02;
constexpr uint8_t kBothBad = 0x00;
} // namespace

namespace {

class SysFwTableChecks : public SysFwDriveTest {
protected:
    void SetUp() override {
        SysFwDriveTest::SetUp();
        drive_ = Attach(kPort, "qh");
        ASSERT_EQ(1, Build({MakeBadBlockRec(ChBankByte(0, 0), kPlane0Bad, 20),
                            MakeBadBlockRec(ChBankByte(1, 1), kBothBad, 30)},
                           tables_));
        pages_ = LoaderPages(tables_);
    }
    int CheckTables() { return FW_CheckTables(kPort, buffer_); }
    int CrossCheck() {
        counts_ = {};
        return VP_CheckBadBlockTables(kPort, buffer_, counts_);
    }

    std::shared_ptr<sim::SimDrive> drive_;
    DozTableSet tables_;
    std::map<int, std::vector<uint8_t>> pages_;
    FwBadCounts counts_{};
};

TEST_F(SysFwTableChecks, QhDrivePassesBothChecksAndRunsTheCrossCheck) {
    Install(*drive_, pages_, "QH5513");
    ASSERT_EQ(1, CheckTables());
    EXPECT_EQ(0, SysFwPort(kPort).ucLdBKCHlocation);
    EXPECT_EQ(2, AP_Instance[kPort].ucLoaderBlockNum);
    EXPECT_EQ(1, CrossCheck());
    EXPECT_EQ(kCes, Commands(*drive_, 0x00)); // one bad list per bank
    EXPECT_EQ(1, Count("Check Early Table Result:1"));
    EXPECT_EQ(1, Count("Check Reserved Block Result:1"));
}

TEST_F(SysFwTableChecks, AnotherModelReadsThePagesAndSkipsTheCrossCheck) {
    Install(*drive_, pages_, "QH6000");
    ASSERT_EQ(1, CheckTables());
    // An early page that would fail the cross-check does not matter here.
    EXPECT_EQ(1, CrossCheck());
    EXPECT_EQ(0, Commands(*drive_, 0x00));
    const auto& defect = SysFwPort(kPort).pSysDefectPage;
    ASSERT_GE(defect.size(), kPageBytes * kChannels);
    EXPECT_TRUE(HasSignature(defect.data() + kPageBytes, *TableSignatureOf(kTableDefect)));
}

// A page without its signature fails the check with the page's number as the code.
TEST_F(SysFwTableChecks, CorruptedPageGivesItsCode) {
    struct Case {
        int page;
        bool remapEnable;
        int result;
        int code;
    };
    const Case cases[] = {
        {1, true, 0, 1},
        {2, true, 0, 2},
        {3, true, 0, 3},
        {4, true, 0, 4},
        {7, true, 0, 7},
        {8, true, 0, 8},
        {11, true, 0, 11},
        {12, true, 0, 12},
        {12, false, 1, 0}, // remap pages are not read with
                           // remap off
        {15, true, 1, 0},  // virtual remap pages are not checked
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.page);
        auto name = "d" + std::to_string(k.page) + (k.remapEnable ? "on" : "off");
        auto d = Attach(kPort, name);
        auto pages = pages_;
        std::fill(pages[k.page].begin(), pages[k.page].end(), uint8_t{0x5A});
        // The drive's own switch decides: the settings' switch is set back after the install.
        AP_Flash.RemapEnable = k.remapEnable ? 1 : 0;
        Install(*d, pages, "QH5513");
        AP_Flash.RemapEnable = 1 - AP_Flash.RemapEnable;
        std::fill(buffer_.begin(), buffer_.end(), uint8_t{0xEE});
        EXPECT_EQ(k.result, CheckTables());
        if (k.result == 0) {
            EXPECT_EQ(k.code, buffer_[0]);
        }
    }
}

// A page the drive does not give back fails the check with the page's number, as a page
// without its signature does: one page that cannot be read, every read refused from the first
// table page on, the drive gone at that read. A virtual remap page that cannot be read fails
// the cross-check.
TEST_F(SysFwTableChecks, UnreadablePageGivesItsCode) {
    struct Case {
        int page;
        sim::FaultAction action;
        bool onward;
    };
    const Case cases[] = {
        {1, sim::FaultAction::MediumError, false},  {2, sim::FaultAction::MediumError, false},
        {3, sim::FaultAction::MediumError, false},  {4, sim::FaultAction::Fail, false},
        {7, sim::FaultAction::MediumError, false},  {8, sim::FaultAction::MediumError, false},
        {11, sim::FaultAction::MediumError, false}, {12, sim::FaultAction::ControlFail, false},
        {1, sim::FaultAction::Fail, true},          {1, sim::FaultAction::Vanish, false},
    };
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "page " << k.page << ", case " << n);
        auto d = Attach(kPort, "u" + std::to_string(n++));
        Install(*d, pages_, "QH5513");
        FailReadsFrom(*d, PhysicalPage(k.page), k.action, k.onward);
        const std::string line = "FW CheckTables: page " + std::to_string(k.page) + " could not be read";
        const int before = Count(line);
        std::fill(buffer_.begin(), buffer_.end(), uint8_t{0xEE});
        EXPECT_EQ(0, CheckTables());
        EXPECT_EQ(static_cast<uint32_t>(k.page), *reinterpret_cast<const uint32_t*>(buffer_.data()));
        EXPECT_EQ(before + 1, Count(line));
    }

    auto d = Attach(kPort, "vremap");
    Install(*d, pages_, "QH6000");
    ASSERT_EQ(1, CheckTables());
    FailReadsFrom(*d, PhysicalPage(kLdrPageVirtRemap + 1), sim::FaultAction::MediumError);
    EXPECT_EQ(0, CrossCheck());
    EXPECT_EQ(1, Count("VP SysGetTable: page 16 could not be read"));
}

TEST_F(SysFwTableChecks, NoLoaderPageGives14AndNoSystemFirmwareGives13) {
    auto pages = pages_;
    pages[0][0] ^= 0xFF;
    Install(*drive_, pages, "QH5513");
    EXPECT_EQ(0, CheckTables());
    EXPECT_EQ(14u, *reinterpret_cast<const uint32_t*>(buffer_.data()));

    auto cfg = DriveConfig();
    cfg.mode = sim::ControllerMode::Gdp;
    cfg.flashFirmware = sim::ControllerMode::Gdp; // the drive never reaches its system firmware
    bus_.Attach("gdp", cfg);
    AP_Instance[kPort].path = sim::SimBus::PathOf("gdp");
    EXPECT_EQ(0, CheckTables());
    EXPECT_EQ(13u, *reinterpret_cast<const uint32_t*>(buffer_.data()));
    EXPECT_FALSE(FW_CheckMPToolIni(kPort, buffer_));
    EXPECT_EQ(13u, *reinterpret_cast<const uint32_t*>(buffer_.data()));
}

TEST_F(SysFwTableChecks, MpToolIniPageIsLogged) {
    Install(*drive_, pages_, "QH5513");
    EXPECT_TRUE(FW_CheckMPToolIni(kPort, buffer_));
    EXPECT_EQ(1, Count("00000000 - 5B,53,65,74,74,69,6E,67,5D,0D,0A,4D,50,43,68,61 \n")); // "[Setting]\r\nMPCha"
}

TEST_F(SysFwTableChecks, FirmwareBadListCountsCausesOnEveryBankFromZero) {
    // The loader page sits on bank 1; the lists of bank 0 are read all the same.
    Install(*drive_, pages_, "QH5513", 0, 1);
    drive_->SetFwBadList(0, {{20, 6, 0x1}, {30, 0x105, 0x3}}); // EF on channel 0; PF (low byte 5) on both
    drive_->SetFwBadList(1, {{30, 4, 0x8}, {31, 3, 0x4}});     // bit 3 = channel 1 of bank 1, bit 2 channel 0
    ASSERT_TRUE(Locate(kPort));
    EXPECT_EQ(1, SysFwPort(kPort).ucLdBKBKlocation);
    EXPECT_EQ(1, CrossCheck());
    EXPECT_EQ(1u, counts_.EF);
    EXPECT_EQ(2u, counts_.PF);
    EXPECT_EQ(1u, counts_.UNC);
    EXPECT_EQ(1u, counts_.ECC);
    EXPECT_EQ(1, Count("EF CNT:1\n"));
}

TEST_F(SysFwTableChecks, FailedBadListReadFailsTheCrossCheck) {
    Install(*drive_, pages_, "QH5513");
    ASSERT_TRUE(Locate(kPort));
    sim::FaultRule rule;
    rule.match = sim::FaultMatchKind::VendorOpcode;
    rule.code = 0x00;
    rule.skip = 1; // the second die's list
    drive_->AddFault(rule);
    EXPECT_EQ(0, CrossCheck());
    EXPECT_EQ(1, Count("Command:2, Bad Count:0\n"));
}

// The early-sync and reserved-block checks as CheckTableFunBit selects them, on a drive whose
// early pages list nothing and whose remap pages carry no signature.
TEST_F(SysFwTableChecks, CheckTableFunBitSelectsTheChecks) {
    AP_INIState.wDisableDozLog = 0x43; // with the per-unit lines
    auto pages = pages_;
    for (int c = 0; c < kChannels; ++c) {
        std::vector<uint8_t> early(kPageBytes, 0);
        GetTableSignature(early.data(), kTableEarly);
        early[16] = 0x00;
        early[17] = 0xFE;
        pages[kLdrPageEarly + c] = early;
        pages[kLdrPageRemap + c].assign(kPageBytes, 0);
    }
    Install(*drive_, pages, "QH5513");
    ASSERT_TRUE(Locate(kPort));
    const std::pair<uint8_t, int> cases[] = {{0, 1}, {1, 0}, {2, 1}, {3, 0}};
    for (auto [bits, result] : cases) {
        SCOPED_TRACE(bits);
        AP_INIState.CheckTableFunBit = bits;
        EXPECT_EQ(result, CrossCheck());
    }
    EXPECT_EQ(2, Count("Check Early Table Result:0"));
    EXPECT_EQ(2, Count("Check Reserved Block Result:1"));
    EXPECT_GE(Count("Early Bad Not Sync!!(BU:001E)"), 1);
}

TEST_F(SysFwTableChecks, SpareOutsideTheEarlyTableFailsTheReservedBlockCheck) {
    auto pages = pages_;
    for (int c = 0; c < kChannels; ++c) {
        std::vector<uint8_t>& early = pages[kLdrPageEarly + c];
        std::fill(early.begin() + 16, early.end(), uint8_t{0});
        early[17] = 0xFE; // no unit listed
    }
    Install(*drive_, pages, "QH5513");
    ASSERT_TRUE(Locate(kPort));
    AP_INIState.CheckTableFunBit = 2;
    EXPECT_EQ(0, CrossCheck());
    EXPECT_GE(Count("is not in early tbl"), 1);
}

// Each port keeps what its own drive gave: the model text, location and pages of one drive
// never decide another port's check, and a port's previous pages are never checked again.
TEST_F(SysFwTableChecks, RecordsArePerPortAndPagesNeverOutliveTheirDrive) {
    constexpr uint8_t kOther = 5;
    auto other = Attach(kOther, "other");
    Install(*drive_, pages_, "QH5513");
    Install(*other, pages_, "QH6000", 1, 1);
    ASSERT_TRUE(Locate(kPort));
    ASSERT_TRUE(Locate(kOther));
    EXPECT_EQ(0, SysFwPort(kPort).ucLdBKCHlocation);
    EXPECT_EQ(1, SysFwPort(kOther).ucLdBKCHlocation);
    // What a drive's parameter area and info page say lands in its port's records only.
    EXPECT_EQ(PhysicalPage(7), SysFwPort(kPort).flashSet.wPageMap[7]);
    auto area = ParamArea("QH5515", 1, 1);
    area[kSysGeometryOffset + 13] = 1;  // one channel
    area[kSysGeometryOffset + 4] = 128; // pages per block
    other->WriteRam(0, area);
    ASSERT_TRUE(Locate(kOther));
    EXPECT_EQ(1, SysFwPort(kOther).flashSet.ucChannel);
    EXPECT_EQ(kChannels, SysFwPort(kPort).flashSet.ucChannel);
    EXPECT_EQ(kChannels, AP_FlashSet.ucChannel);
    EXPECT_EQ(kPages, AP_FlashSet.wPages);
    EXPECT_EQ(1, CrossCheck());
    EXPECT_EQ(kCes, Commands(*drive_, 0x00)); // still the QH5513's cross-check

    // The loader page can no longer be read: the check fails instead of using the old pages.
    sim::FaultRule rule;
    rule.match = sim::FaultMatchKind::VendorOpcode;
    rule.code = 0x04;
    drive_->AddFault(rule);
    EXPECT_EQ(0, CrossCheck());
    for (uint8_t b : SysFwPort(kPort).pSysDefectPage)
        ASSERT_EQ(0, b);
}

} // namespace

namespace {

// A drive with extended blocks whose single-plane bad units are repaired through the
// virtual remap table with extended donors, and whose remap pages list extended spares.
class SysFwVirtualRemap : public SysFwDriveTest {
protected:
    void SetUp() override {
        SysFwDriveTest::SetUp();
        ApplyGeometry({kChannels, kCes, 1, kPlanes, kUnits, 16});
        AP_INIState.RmpFilter = 3;
        AP_INIState.RmpTHR = 40;
        AP_INIState.VRmpTHR = 2;
        AP_INIState.wPerPlaneBad = 0; // no top-up: the spares reach into the extended units
        std::vector<uint8_t> buf(kTableBufSize, 0);
        for (int u = 10; u < 20; ++u) {
            const BadBlockRec r = MakeBadBlockRec(ChBankByte(u % 2, (u / 2) % 2), kPlane0Bad, static_cast<uint16_t>(u));
            std::memcpy(buf.data() + 4 * (u - 10), &r, 4);
        }
        AP_Instance[kPort].wLoaderBlock[0] = 0;
        AP_Instance[kPort].wLoaderBlock[1] = 1;
        ASSERT_EQ(1, RemapProcess(kPort, buf, tables_, &work_));
    }
    std::span<const uint8_t> Page(int kind, int c) { return tables_.Slot(static_cast<std::size_t>(kind + c)); }

    DozTableSet tables_;
    _VectorInfo work_;
};

TEST_F(SysFwVirtualRemap, CorrectTablesPassTheCrossCheckEndToEnd) {
    std::size_t virtualRemaps = 0;
    for (auto& row : work_.VRmpVec)
        for (auto& v : row)
            virtualRemaps += v.size();
    ASSERT_GT(virtualRemaps, 0u);
    auto drive = Attach(kPort, "vremap");
    Install(*drive, LoaderPages(tables_), "QH5515");
    ASSERT_TRUE(Locate(kPort));
    FwBadCounts counts{};
    EXPECT_EQ(1, VP_CheckBadBlockTables(kPort, buffer_, counts));
    EXPECT_EQ(1, Count("Check Early Table Result:1"));
    EXPECT_EQ(1, Count("Check Reserved Block Result:1"));
}

// Each of the two additions is what lets these tables pass: without the virtual remap page
// the repaired units are out of sync with the early table, and the extended spares are not
// in the early table either.
TEST_F(SysFwVirtualRemap, BothAdditionsAreNeeded) {
    _UtilityVectorInfo u;
    u.geo = {kChannels, kCes, kPlanes, static_cast<uint16_t>(kUnits * kPlanes)};
    for (int c = 0; c < kChannels; ++c)
        WalkUtilDefectPage(u, c, Page(kTableDefect, c));
    BuildSbuFromDefect(u);
    SortSbuByUnit(u);
    for (int c = 0; c < kChannels; ++c) {
        WalkUtilRemapPage(u, c, Page(kTableRemap, c));
        WalkUtilEarlyPage(u, Page(kTableEarly, c));
    }
    RecountSbuBad(u);
    EXPECT_FALSE(CheckUtilEarlySync(u, 0, true));
    for (int c = 0; c < kChannels; ++c)
        WalkUtilVirtRemapPage(u, c, Page(kTableVirtRemap, c));
    RecountSbuBad(u);
    EXPECT_TRUE(CheckUtilEarlySync(u, 0, true));

    // The reserved-block check with the extended units counted as normal ones.
    _UtilityVectorInfo wide = u;
    wide.geo.wBlocks = 0xFFFF;
    bool widePass = true, pass = true;
    for (int c = 0; c < kChannels; ++c) {
        widePass = CheckUtilReservedBlocks(wide, c, Page(kTableRemap, c)) && widePass;
        pass = CheckUtilReservedBlocks(u, c, Page(kTableRemap, c)) && pass;
    }
    EXPECT_FALSE(widePass);
    EXPECT_TRUE(pass);
}

} // namespace
