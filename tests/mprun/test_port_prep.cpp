// START's preparation of a ticked drive that holds an NTFS partition, on a simulated drive
// running its system firmware: refused, left alone, its layout deleted, or its table zeroed
// through the drive and then re-read by the system.
#include "run_fixture.h"
#include "sim/sim_fixture.h"
#include "zavuv/identify_ops.h"
#include "zavuv/partition_probe.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace run_test;

class PortPrepTest : public RunTest {
protected:
    PortPrepTest() {
        std::memset(gPortDevInfo, 0, sizeof gPortDevInfo);
        fx.Install();
        drive = fx.AddSataDisk("d0", sim::SimDriveConfig{}); // system firmware, its volumes resolvable
        AP_Instance[0].path = sim::SimBus::PathOf("d0");
        AP_Instance[0].bUSBPath = 0;
        std::snprintf(gPortDevInfo[0].sDevicePath, sizeof gPortDevInfo[0].sDevicePath, "%s", "sim:d0");
        gPortDevInfo[0].nPortChipConnect = 1;
        request.deleteVolumeBeforeMP = true;
    }
    ~PortPrepTest() override { fx.Uninstall(); }
    void NtfsPartition() { ASSERT_TRUE(fx.AddPartition("d0", 1, 2048, 4096, 0x07)); }

    sim::SimFixture fx{bus};
    std::shared_ptr<sim::SimDrive> drive;
};

TEST_F(PortPrepTest, ZeroedTableIsReReadAndAFailedReReadOnlyWarns) {
    NtfsPartition();
    request.delVolumeMode = 0;
    const uint64_t before = clock.NowMs();
    PortPrep r = PreparePortOnDrive(0, request);
    EXPECT_EQ(r.systemMode, 1);
    EXPECT_TRUE(r.ntfs);
    EXPECT_TRUE(r.wiped);
    EXPECT_EQ(r.refusal, "");
    EXPECT_EQ(r.notice, "");
    EXPECT_EQ(fx.LayoutRereads("d0"), 1);
    EXPECT_GE(clock.NowMs() - before, 3000u); // the system settles on the clock
    EXPECT_EQ(VP_HasNTFSDataPartition(0), 0);

    NtfsPartition();
    fx.FailLayoutUpdate(true);
    r = PreparePortOnDrive(0, request);
    EXPECT_TRUE(r.wiped);
    EXPECT_EQ(r.refusal, "");
    EXPECT_EQ(r.notice, "Port(1): Fail to rescan the disk partition table!");
    EXPECT_EQ(fx.LayoutRereads("d0"), 1);
}

TEST_F(PortPrepTest, PartitionRulesOfTheOtherSettings) {
    struct Case {
        const char* name;
        bool deleteVolume, noCheck;
        int mode;
        bool ntfsAfter;
        const char* refusal;
    };
    const Case cases[] = {
        {"keep", false, false, 0, true, "Please remove the #1 SSD's disk partition (NTFS) before initialize the SSD."},
        {"no check", false, true, 0, true, ""},
        {"delete layout", true, false, 1, false, ""}, // the deletion re-reads the table itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NtfsPartition();
        request.deleteVolumeBeforeMP = c.deleteVolume;
        request.noCheckPartition = c.noCheck;
        request.delVolumeMode = c.mode;
        const PortPrep r = PreparePortOnDrive(0, request);
        EXPECT_EQ(r.refusal, c.refusal);
        EXPECT_FALSE(r.wiped);
        EXPECT_EQ(VP_HasNTFSDataPartition(0) != 0, c.ntfsAfter);
    }
    EXPECT_EQ(fx.LayoutRereads("d0"), 0);
}

// DelVolumeMode 1 takes the drive's mounted volumes away before it deletes the layout: the
// system refuses to clear the table of a disk whose partition is mounted. A dismount that
// fails is logged and the deletion is tried all the same; the system refuses every try, so
// the port is refused and its table stays.
TEST_F(PortPrepTest, LayoutDeletionDismountsTheDrivesVolumesFirst) {
    NtfsPartition();
    ASSERT_TRUE(fx.AddPartition("d0", 2, 8192, 4096, 0x83));
    ASSERT_TRUE(fx.Mount("d0", 1, "/media/op/D0"));
    ASSERT_TRUE(fx.Mount("d0", 2, "/media/op/D0-2"));
    request.delVolumeMode = 1;
    PortPrep r = PreparePortOnDrive(0, request);
    EXPECT_EQ(r.refusal, "");
    EXPECT_EQ(fx.DismountCount(), 2);
    EXPECT_EQ(VP_HasNTFSDataPartition(0), 0);

    NtfsPartition();
    ASSERT_TRUE(fx.Mount("d0", 1, "/media/op/D0"));
    fx.FailDismount(true);
    r = PreparePortOnDrive(0, request);
    EXPECT_EQ(r.refusal, "Port(1): the disk partition could not be removed!");
    EXPECT_EQ(fx.DismountCount(), 2);
    EXPECT_NE(VP_HasNTFSDataPartition(0), 0);
    std::vector<platform::VolumeInfo> volumes;
    ASSERT_TRUE(fx.ListVolumes("sim:d0", volumes));
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].mountPoint, "/media/op/D0");
}

// The whole START: a ticked drive whose mounted NTFS partition cannot be taken away stops
// START with the refusal before any worker runs; the window is restored and the drive keeps
// its table and its file system.
TEST_F(PortPrepTest, StartStopsAtADrivePartitionThatCannotBeRemoved) {
    NtfsPartition();
    ASSERT_TRUE(fx.Mount("d0", 1, "/media/op/D0"));
    fx.FailDismount(true);
    request.delVolumeMode = 1;
    request.selection.connected[0] = true;
    request.selection.ticked[0] = true;
    request.plan.connectedCount = 1;
    Tick({3});
    ASSERT_TRUE(Start());
    EXPECT_EQ(window.shown, (std::vector<std::string>{"Port(1): the disk partition could not be removed!"}));
    EXPECT_EQ(window.locks, 1);
    EXPECT_EQ(window.restores, 1);
    EXPECT_FALSE(controller.LastCompleted());
    EXPECT_EQ(gPortDevInfo[0].nExecuteStatus, 0); // prepared, never run
    EXPECT_NE(VP_HasNTFSDataPartition(0), 0);
    EXPECT_EQ(fx.ResolveVolume("/media/op/D0").node, "sim:d0p1");
}

// Both modes tell a wipe whose layout step the system did not finish: the table is gone from
// the drive, but the system could not re-read it (a partition held open, the disk service
// refusing after its wait). Through the whole START: the notice is shown, the run goes on.
TEST_F(PortPrepTest, StartTellsAFailedReReadInEitherMode) {
    request.selection.connected[0] = true;
    request.selection.ticked[0] = true;
    request.plan.connectedCount = 1;
    Tick({3});
    fx.FailLayoutUpdate(true);
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        drive->SetMode(sim::ControllerMode::SystemFw); // as the drive came back for the next run
        NtfsPartition();
        window.shown.clear();
        request.delVolumeMode = mode;
        ASSERT_TRUE(Start());
        EXPECT_EQ(window.shown, (std::vector<std::string>{"Port(1): Fail to rescan the disk partition table!"}));
        EXPECT_EQ(VP_HasNTFSDataPartition(0), 0);
        EXPECT_TRUE(controller.LastCompleted());
    }
}

// A serial or WWN a run sent to a drive on the port goes again only to a drive that reports it
// in IDENTIFY: the drive here booted a download's image carrying SCAN1 and the nine-digit WWN
// 123456789. A drive that does not report the value is refused, with why for the port's owed
// label; on a bridge path IDENTIFY does not answer, so a sent value is always refused there.
TEST_F(PortPrepTest, ASentValueGoesOnlyToADriveThatReportsIt) {
    AP_INIState.enWWN = 1;
    settings::StoreText(AP_INIState.OUI, "00ABCD");
    std::vector<uint8_t> head(16384, 0);
    VA_WriteIdentifyData(0, head, true, "SCAN1", "123456789");
    drive->SetFirmwareIdentify(std::vector<uint8_t>(head.begin() + 96, head.begin() + 96 + 512));
    const struct {
        const char* name;
        const char* serial;
        bool own;
        const char* wwn;
        bool bridgePath;
        const char* refusal;
        const char* why;
    } cases[] = {
        {"reports both", "SCAN1", false, "123456789", false, "", ""},
        {"another serial", "SCAN9", false, "123456789", false, "Load SN is empty,Port(1)",
         "The drive on Port(1) does not report SCAN9, which was sent to it: scan its label again"},
        {"not its own serial", "SCAN9", true, "", false, "Load SN is empty,Port(1)",
         "The drive on Port(1) does not report SCAN9, the serial it reported before: scan its label again"},
        {"another WWN", "SCAN1", false, "123456780", false, "Load WWN is empty,Port(1)",
         "The drive on Port(1) does not report WWN 123456780, which was sent to it: scan its label again"},
        {"bridge path", "SCAN1", false, "", true, "Load SN is empty,Port(1)",
         "The drive on Port(1) does not report SCAN1, which was sent to it: scan its label again"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AP_Instance[0].bUSBPath = c.bridgePath ? 1 : 0;
        IdentityToConfirm& confirm = request.confirm[0];
        confirm = {c.serial, c.own, c.wwn, *c.wwn != '\0' ? ImageWwnText(c.wwn, AP_INIState) : ""};
        const PortPrep r = PreparePortOnDrive(0, request);
        EXPECT_EQ(r.portRefusal, c.refusal);
        EXPECT_EQ(r.owedText, c.why);
    }
}

} // namespace
