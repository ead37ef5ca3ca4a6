// The system-firmware test steps against the simulated drive: the R/W test over a sparse
// 480 GB drive on both port kinds, its failing steps, the SMART clear/preset and the unlock.
#include "devops_fixture.h"

#include <thread>

#include "zavuv/lba_test.h"
#include "zavuv/std_cmd.h"
#include "zavuv/sysfw_steps.h"

namespace {

using devops_test::kBridge;
using devops_test::kSata;

constexpr uint64_t k480GB = 937703088; // sectors

TEST(RWTestRegions, RegionsAndStride) {
    struct Case {
        uint64_t capacityMB;
        std::vector<uint32_t> first; // leading regions
        std::size_t count;
        uint32_t last;
    };
    const Case cases[] = {
        {k480GB >> 11, {0, 28, 56}, 16, 420},            // R 447, S 28
        {1023, {}, 0, 0},                                // under 1 GiB: no region
        {1024, {0}, 1, 0},                               // one region
        {2048, {0, 1}, 2, 1},                            // stride 1 below 16 regions
        {4080ull * 1024, {0, 256, 512}, 16, 3840},       // a one-byte stride would wrap here
        {64ull * 1024 * 1024 + 5, {0, 4097}, 16, 61455}, // R past 16 bits
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.capacityMB);
        const std::vector<uint32_t> r = RWTestRegions(k.capacityMB);
        ASSERT_EQ(k.count, r.size());
        for (std::size_t i = 0; i < k.first.size(); ++i)
            EXPECT_EQ(k.first[i], r[i]);
        if (!r.empty()) {
            EXPECT_EQ(k.last, r.back());
        }
    }
    EXPECT_EQ(0x0080000000200080ull, TrimEntry(0x200080, 128));
    EXPECT_EQ(0x0001FFFFFFFFFFFFull, TrimEntry(0xFFFFFFFFFFFFFFull, 1)); // the LBA keeps 48 bits
}

class SysFwSteps : public devops_test::DevOpsTest {
protected:
    std::shared_ptr<sim::SimDrive> SysDrive(uint8_t port, uint64_t sectors) {
        sim::SimDriveConfig cfg;
        cfg.mode = sim::ControllerMode::SystemFw;
        cfg.vendorTunnelEnabled = false; // as a freshly started system firmware
        cfg.userSectors = sectors;
        return port == kSata ? AttachSata(cfg) : AttachBridge(cfg);
    }
    static int Ata(const sim::SimDrive& d, uint8_t command, uint64_t minLba = 0) {
        int n = 0;
        for (const auto& e : d.Transcript())
            if (e.hasAta && e.ataCommand == command && e.lba >= minLba)
                ++n;
        return n;
    }
    static sim::FaultRule OnLba(uint64_t lba, sim::FaultDir dir, sim::FaultAction action, int skip = 0) {
        sim::FaultRule r;
        r.match = sim::FaultMatchKind::LbaRange;
        r.lbaFirst = r.lbaLast = lba;
        r.dir = dir;
        r.action = action;
        r.skip = skip;
        return r;
    }
    uint32_t Word(std::size_t i) const {
        uint32_t v;
        std::memcpy(&v, buf.data() + 4 * i, 4);
        return v;
    }
    std::vector<uint8_t> buf = std::vector<uint8_t>(kRWTestBufferBytes, 0);
};

TEST_F(SysFwSteps, RWTestPassesOnA480GBDriveOnBothPortKinds) {
    for (uint8_t port : {kSata, kBridge}) {
        SCOPED_TRACE(port);
        gRWTestStep[port] = 0;
        auto d = SysDrive(port, k480GB);
        ASSERT_TRUE(FW_RWTest(port, buf));
        EXPECT_EQ(0, gRWTestStep[port].load());
        // 16 regions of 15 ranges, then LBA 0 and the last LBA: one DSM command per entry.
        EXPECT_EQ(16 * 15 + 2, Ata(*d, 0x06));
        // The last region and the last LBA lie past what a 28-bit command reaches.
        if (port == kSata) {
            EXPECT_GT(Ata(*d, 0x35, 1ull << 28), 0);
        }
        // Everything written was trimmed again.
        EXPECT_EQ(std::vector<uint8_t>(512, 0), d->ReadSectors(420ull * 0x200000 + 128, 1));
    }
    EXPECT_EQ(2, Count("TRIM LBA_Entry[0]=0x0080000000000080\n"));
    // The last LBA: the count less one on SATA ports, the last LBA less one behind a bridge
    // (READ CAPACITY reports the last LBA).
    EXPECT_EQ(1, Count("Trim LBA_Entry[1]=0x0001000037E436AF\n"));
    EXPECT_EQ(1, Count("Trim LBA_Entry[1]=0x0001000037E436AE\n"));
}

// Past 32 bits a bridge-path port reads and writes with READ/WRITE(16).
TEST_F(SysFwSteps, LbasPast32BitsGoAs16ByteCommandsOnBridgePorts) {
    auto d = SysDrive(kBridge, 5860533168ull); // 3 TB
    const uint64_t lba = (1ull << 32) + 5;
    ASSERT_TRUE(VA_W_R_Compare(kBridge, buf, 2, lba));
    int read16 = 0, write16 = 0;
    for (const auto& e : d->Transcript()) {
        read16 += e.cdb[0] == 0x88 && e.lba == lba;
        write16 += e.cdb[0] == 0x8A && e.lba == lba;
    }
    EXPECT_EQ(1, read16);
    EXPECT_EQ(1, write16);
    EXPECT_EQ(2, VC_STD_ReadDMA(kBridge, buf.data(), 1, 5860533168ull)); // past the end
}

TEST_F(SysFwSteps, RWTestFailsAtTheRightStep) {
    using sim::FaultAction;
    using sim::FaultDir;
    struct Case {
        const char* what;
        uint64_t sectors;
        std::function<void(sim::SimDrive&)> inject;
        uint8_t step;
    };
    const Case cases[] = {
        {"miscompare in the first range", k480GB,
         [](sim::SimDrive& d) { d.AddFault(OnLba(128, FaultDir::Read, FaultAction::Garbage)); }, 1},
        {"miscompare at B+180,000 of a later region", k480GB,
         [](sim::SimDrive& d) { d.AddFault(OnLba(28ull * 0x200000 + 180000, FaultDir::Read, FaultAction::Garbage)); },
         10},
        {"write of B+5,000 fails", k480GB,
         [](sim::SimDrive& d) { d.AddFault(OnLba(5000, FaultDir::Write, FaultAction::Fail)); }, 16},
        {"write-zero of B+80,058 fails", k480GB,
         [](sim::SimDrive& d) { d.AddFault(OnLba(80058, FaultDir::Write, FaultAction::Fail, 1)); }, 15},
        {"fake firmware", k480GB, [](sim::SimDrive& d) { d.SetSystemFwReal(false); }, 34},
        {"LBA 0", 0x100000, [](sim::SimDrive& d) { d.AddFault(OnLba(0, FaultDir::Write, FaultAction::Fail)); }, 35},
        {"last LBA miscompare", 0x100000,
         [](sim::SimDrive& d) { d.AddFault(OnLba(0xFFFFF, FaultDir::Read, FaultAction::Garbage)); }, 36},
        {"flush", 0x100000,
         [](sim::SimDrive& d) {
             sim::FaultRule r;
             r.match = sim::FaultMatchKind::AtaCommand;
             r.code = 0xE7;
             r.skip = 1; // the flush of the last LBA's compare passes
             d.AddFault(r);
         },
         38},
        {"link error", k480GB, [](sim::SimDrive& d) { d.SetLinkErrors(1); }, 39},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        gRWTestStep[kSata] = 0;
        auto d = SysDrive(kSata, k.sectors);
        k.inject(*d);
        EXPECT_FALSE(FW_RWTest(kSata, buf));
        EXPECT_EQ(k.step, gRWTestStep[kSata].load());
    }
    // The miscompare leaves its record: kind 3 at the range's LBA.
    gRWTestStep[kSata] = 0;
    auto d = SysDrive(kSata, k480GB);
    d->AddFault(OnLba(180000, FaultDir::Read, FaultAction::Garbage));
    EXPECT_FALSE(FW_RWTest(kSata, buf));
    EXPECT_EQ(10, gRWTestStep[kSata].load());
    EXPECT_EQ(3u, Word(0));
    EXPECT_EQ(180000u, Word(1));
    EXPECT_EQ(1, Count("0xF0200044 = 1\n"));
    EXPECT_EQ(0, gRWTestStep[kBridge].load()); // another port's step is its own
}

// Two ports at once: each failed port shows its own step.
TEST_F(SysFwSteps, ConcurrentPortsKeepTheirOwnStep) {
    gRWTestStep[kSata] = 0;
    gRWTestStep[kBridge] = 0;
    SysDrive(kSata, 0x100000)->SetLinkErrors(2);
    SysDrive(kBridge, 0x100000)->AddFault(OnLba(0, sim::FaultDir::Write, sim::FaultAction::Fail));
    std::vector<uint8_t> other(kRWTestBufferBytes, 0);
    bool sataOk = true, bridgeOk = true;
    std::thread a([&] { sataOk = FW_RWTest(kSata, buf); });
    std::thread b([&] { bridgeOk = FW_RWTest(kBridge, other); });
    a.join();
    b.join();
    EXPECT_FALSE(sataOk);
    EXPECT_FALSE(bridgeOk);
    EXPECT_EQ(39, gRWTestStep[kSata].load());
    EXPECT_EQ(35, gRWTestStep[kBridge].load());
}

TEST_F(SysFwSteps, RWTestSendsUnlockPldAndEraseHeaderWhenAsked) {
    auto d = SysDrive(kSata, 0x100000);
    AP_INIState.bEnUnLockFW = 1;
    AP_INIState.bEnPLD = 1;
    AP_INIState.EraseHeader = 1;
    ASSERT_TRUE(FW_RWTest(kSata, buf));
    EXPECT_TRUE(d->SysUnlocked());
    EXPECT_EQ(1, Commands(*d, 0x39));
    EXPECT_EQ(1, d->EraseHeaderCount());

    sim::FaultRule r;
    r.match = sim::FaultMatchKind::VendorOpcode;
    r.code = 0x42;
    d->AddFault(r);
    EXPECT_FALSE(FW_RWTest(kSata, buf));
    EXPECT_EQ(1, Count("Unlock SYSFW Fail \n"));
}

TEST_F(SysFwSteps, JumpFailureLeaves4InTheBuffer) {
    sim::SimDriveConfig cfg;
    cfg.mode = sim::ControllerMode::Gdp;
    cfg.flashFirmware = sim::ControllerMode::Gdp;
    cfg.vendorTunnelEnabled = true;
    AttachSata(cfg);
    EXPECT_FALSE(FW_RWTest(kSata, buf));
    EXPECT_EQ(kSysJumpFailed, Word(0));
    std::fill(buf.begin(), buf.end(), uint8_t{0});
    EXPECT_FALSE(FW_ClearSetSmart(kSata, buf));
    EXPECT_EQ(kSysJumpFailed, Word(0));
}

TEST_F(SysFwSteps, SmartClearAndPresetReachTheDrive) {
    auto d = SysDrive(kSata, 0x100000);
    AP_INIState.EnResetSmart = 1;
    ASSERT_TRUE(FW_ClearSetSmart(kSata, buf));
    EXPECT_EQ(1, d->SmartClearCount());
    EXPECT_TRUE(d->SmartPreset().empty());

    AP_INIState.EnSetSmart = 1;
    ASSERT_TRUE(FW_ClearSetSmart(kSata, buf));
    EXPECT_EQ(2, d->SmartClearCount());
    // The data sector the preset command built from the settings is what the drive received.
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 512), d->SmartPreset());

    sim::FaultRule r;
    r.match = sim::FaultMatchKind::VendorOpcode;
    r.code = 0x40;
    d->AddFault(r);
    EXPECT_FALSE(FW_ClearSetSmart(kSata, buf));
}

} // namespace
