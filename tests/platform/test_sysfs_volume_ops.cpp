#include "platform/clock.h"
#include "platform/linux/sysfs_volume_ops.h"
#include "platform/stop.h"
#include "support/fake_disk_calls.h"
#include "support/sysfs_tree_builder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

namespace {

using platform::LayoutResult;
using platform::VolumeKind;
using platform::sysfs::SysfsVolumeOps;

constexpr uint64_t kDiskBytes = 1 << 20;

std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void FillWith(const std::filesystem::path& p, char c) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << std::string(kDiskBytes, c);
}

// A fixture tree with the Linux volume backend on it; no call reaches the machine.
class VolumeTreeTest : public ::testing::Test {
protected:
    // A SATA disk sda and a USB stick sdb, two partitions each.
    void HostDiskAndStick() {
        t.RootHub(1, 2, 480);
        t.UsbDevice("usb1", 1, 480);
        t.Disk("sda", 8, 0, "", "sg0", 2, "ATA", "HostDisk", kDiskBytes);
        t.Disk("sdb", 8, 16, "1-1", "sg1", 2, "SIM", "Stick", kDiskBytes);
    }
    std::string Dev(const std::string& n) const { return (t.Roots().dev / n).string(); }
    testsupport::TempDir dir;
    testsupport::SysfsTreeBuilder t{dir.path()};
    testsupport::FakeDiskCalls calls;
    SysfsVolumeOps ops{t.Roots(), calls.Calls()};
};

class SysfsVolumeTest : public VolumeTreeTest {
protected:
    void SetUp() override {
        HostDiskAndStick();
        t.Mount("8:2", "/", "ext4", "/dev/sda2");
        t.Mount("8:17", "/media/op/STICK", "vfat", "/dev/sdb1");
        t.Mount("0:60", "/mnt/share", "cifs", "//server/share");
        FillWith(t.Roots().dev / "sda", 'H');
        FillWith(t.Roots().dev / "sdb", 'D');
    }
};

TEST_F(SysfsVolumeTest, VolumesOfADiskInPartitionOrder) {
    std::vector<platform::VolumeInfo> v;
    ASSERT_TRUE(ops.ListVolumes(Dev("sg1"), v));
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].name, "/media/op/STICK");
    EXPECT_EQ(v[0].partitionNumber, 1u);
    EXPECT_EQ(v[0].kind, VolumeKind::Removable);
    EXPECT_FALSE(v[0].hostVolume);
    EXPECT_EQ(v[1].name, Dev("sdb2")); // not mounted: its node
    EXPECT_EQ(v[1].mountPoint, "");

    ASSERT_TRUE(ops.ListVolumes(Dev("sda"), v));
    ASSERT_EQ(v.size(), 2u);
    EXPECT_TRUE(v[1].hostVolume);
    EXPECT_FALSE(ops.ListVolumes(Dev("sdb1"), v)); // a partition is no disk
}

TEST_F(SysfsVolumeTest, ResolveByMountPointOrNodeAndNetworkMounts) {
    EXPECT_EQ(ops.ResolveVolume("/media/op/STICK").node, Dev("sdb1"));
    EXPECT_EQ(ops.ResolveVolume(Dev("sdb2")).kind, VolumeKind::Removable);
    EXPECT_EQ(ops.ResolveVolume("/mnt/share").kind, VolumeKind::Remote);
    EXPECT_EQ(ops.ResolveVolume("/nowhere").kind, VolumeKind::Unknown);
}

TEST_F(SysfsVolumeTest, DeleteLayoutClearsBothEndsOfAStandInDisk) {
    int error = -1;
    ASSERT_EQ(ops.DeleteDriveLayout(Dev("sg1"), error), LayoutResult::Ok) << error;
    const std::string data = ReadAll(t.Roots().dev / "sdb");
    ASSERT_EQ(data.size(), kDiskBytes);
    const auto areas = platform::sysfs::PartitionTableAreas(kDiskBytes, 512);
    EXPECT_EQ(data.find_first_not_of('\0'), areas.headBytes);
    EXPECT_EQ(data.find_last_not_of('\0'), areas.tailOffset - 1);
}

TEST_F(SysfsVolumeTest, HostDiskIsRefusedWhateverThePath) {
    for (const std::string& path : {Dev("sda"), Dev("sg0")}) {
        int error = 0;
        EXPECT_EQ(ops.DeleteDriveLayout(path, error), LayoutResult::OpenFailed) << path;
        EXPECT_EQ(error, EPERM);
    }
    EXPECT_TRUE(ReadAll(t.Roots().dev / "sda") == std::string(kDiskBytes, 'H'));

    platform::VolumeInfo root = ops.ResolveVolume("/");
    ASSERT_TRUE(root.hostVolume);
    root.hostVolume = false; // a caller that says otherwise is refused all the same
    int error = 0;
    EXPECT_FALSE(ops.Dismount(root, error));
    EXPECT_EQ(error, EPERM);
    EXPECT_TRUE(calls.unmounted.empty());
    EXPECT_TRUE(calls.opened.empty());
}

TEST_F(SysfsVolumeTest, PartitionsAndUnknownPathsAreNoDisks) {
    int error = 0;
    EXPECT_EQ(ops.DeleteDriveLayout(Dev("sdb1"), error), LayoutResult::OpenFailed);
    EXPECT_EQ(ops.DeleteDriveLayout((dir.path() / "file").string(), error), LayoutResult::OpenFailed);
    EXPECT_TRUE(ReadAll(t.Roots().dev / "sdb") == std::string(kDiskBytes, 'D'));
}

TEST_F(SysfsVolumeTest, DismountUnmountsEveryMountLatestFirst) {
    t.Mount("8:17", "/mnt/again", "vfat", "/dev/sdb1");
    int error = -1;
    EXPECT_TRUE(ops.Dismount(ops.ResolveVolume("/media/op/STICK"), error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(calls.unmounted, (std::vector<std::string>{"/mnt/again", "/media/op/STICK"}));

    calls.unmounted.clear();
    EXPECT_TRUE(ops.Dismount(ops.ResolveVolume(Dev("sdb2")), error)); // not mounted: nothing to do
    EXPECT_TRUE(calls.unmounted.empty());

    calls.unmountError["/mnt/again"] = EBUSY;
    EXPECT_FALSE(ops.Dismount(ops.ResolveVolume(Dev("sdb1")), error));
    EXPECT_EQ(error, EBUSY);
}

// The kernel's exclusive open is taken before anything is written: a disk that is in use
// anywhere (a partition mounted in another namespace, a boot stick under an overlay root)
// keeps its partition table.
TEST_F(SysfsVolumeTest, DeleteLayoutWritesNothingWithoutTheExclusiveOpen) {
    calls.openError["sdb"] = EBUSY;
    int error = 0;
    EXPECT_EQ(ops.DeleteDriveLayout(Dev("sg1"), error), LayoutResult::OpenFailed);
    EXPECT_EQ(error, EBUSY);
    EXPECT_EQ(calls.opened, (std::vector<std::string>{"sdb"}));
    EXPECT_TRUE(ReadAll(t.Roots().dev / "sdb") == std::string(kDiskBytes, 'D'));
}

// The re-read after the drive overwrote its own table writes nothing, and is refused where
// the deletion is.
TEST_F(SysfsVolumeTest, RereadLayoutWritesNothingAndIsRefusedLikeTheDeletion) {
    int error = -1;
    EXPECT_EQ(ops.RereadDriveLayout(Dev("sg1"), error), LayoutResult::Ok) << error;
    EXPECT_EQ(calls.opened, (std::vector<std::string>{"sdb"}));
    EXPECT_TRUE(ReadAll(t.Roots().dev / "sdb") == std::string(kDiskBytes, 'D'));
    EXPECT_EQ(ops.RereadDriveLayout(Dev("sg0"), error), LayoutResult::OpenFailed);
    EXPECT_EQ(error, EPERM);
    EXPECT_EQ(ops.RereadDriveLayout(Dev("sdb1"), error), LayoutResult::OpenFailed);
    EXPECT_EQ(error, ENODEV);
    calls.openError["sdb"] = EBUSY;
    EXPECT_EQ(ops.RereadDriveLayout(Dev("sg1"), error), LayoutResult::OpenFailed);
    EXPECT_EQ(error, EBUSY);
    EXPECT_EQ(calls.opened.size(), 2u); // nothing opened for the host disk or a partition
}

// Root on LVM (sda2), an md array on sda1 and sdc1, /home on a loop device whose file
// lies on sdd, and a LUKS layer on the stick's second partition: stacked and virtual block
// devices are refused before any call reaches the machine.
// The kernel answers a re-read of the table busy while the system's probes (udev, the disk
// service) hold a partition open for a moment after the change: the re-read after a wipe, and
// the one after the drive overwrote its own table, are tried again for a while (200 ms apart,
// on the interruptible clock) before the step fails; any other answer is taken at once, and a
// stopped port stops waiting.
TEST_F(SysfsVolumeTest, BusyTableRereadIsTriedAgainForAWhile) {
    using Step = LayoutResult (SysfsVolumeOps::*)(const std::string&, int&);
    const std::pair<const char*, Step> steps[] = {{"the wipe", &SysfsVolumeOps::DeleteDriveLayout},
                                                  {"the re-read alone", &SysfsVolumeOps::RereadDriveLayout}};
    struct Case {
        const char* what;
        std::vector<int> answers;
        bool stopped;
        LayoutResult result;
        int error;
        int rereads;
        uint64_t waitedMs;
    };
    const std::vector<int> busy(6, EBUSY);
    const Case cases[] = {
        {"taken at once", {}, false, LayoutResult::Ok, 0, 1, 0},
        {"busy twice", {EBUSY, EBUSY}, false, LayoutResult::Ok, 0, 3, 400},
        {"busy five times", {EBUSY, EBUSY, EBUSY, EBUSY, EBUSY}, false, LayoutResult::Ok, 0, 6, 1000},
        {"busy throughout", busy, false, LayoutResult::UpdateFailed, EBUSY, 6, 1000},
        {"refused otherwise", {EINVAL}, false, LayoutResult::UpdateFailed, EINVAL, 1, 0},
        {"busy on a stopped port", {EBUSY}, true, LayoutResult::UpdateFailed, EBUSY, 1, 0},
    };
    platform::VirtualClock clock;
    platform::ScopedClock scoped(clock);
    constexpr int kPort = 5;
    platform::PortThreadScope portThread(kPort);
    for (const auto& [stepName, step] : steps)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(stepName) + ": " + c.what);
            calls.rereadErrors = c.answers;
            calls.rereads = 0;
            if (c.stopped)
                platform::RequestPortStop(kPort);
            const uint64_t before = clock.NowMs();
            int error = -1;
            EXPECT_EQ((ops.*step)(Dev("sg1"), error), c.result);
            if (c.result != LayoutResult::Ok) {
                EXPECT_EQ(error, c.error);
            }
            EXPECT_EQ(calls.rereads, c.rereads);
            EXPECT_EQ(clock.NowMs() - before, c.waitedMs);
            platform::ClearPortStop(kPort);
        }
}

class StackedVolumeTest : public VolumeTreeTest {
protected:
    void SetUp() override {
        HostDiskAndStick();
        t.Disk("sdc", 8, 32, "", "sg2", 1, "ATA", "Mirror", kDiskBytes);
        t.Disk("sdd", 8, 48, "", "sg3", 1, "ATA", "Images", kDiskBytes);
        t.DeviceMapper(0, "vg-root", {"sda2"});
        t.Md(127, {"sda1", "sdc1"});
        t.Loop(0, "/data/home.img");
        t.DeviceMapper(1, "stick-crypt", {"sdb2"});
        t.Mount("253:0", "/", "ext4", "/dev/mapper/vg-root");
        t.Mount("9:127", "/srv", "ext4", "/dev/md127");
        t.Mount("8:49", "/data", "ext4", "/dev/sdd1");
        t.Mount("7:0", "/home", "ext4", "/dev/loop0");
        t.Mount("253:1", "/media/op/SECRET", "ext4", "/dev/mapper/stick-crypt");
        FillWith(t.Roots().dev / "sda", 'H');
    }
};

TEST_F(StackedVolumeTest, DeleteLayoutRefusesStackedAndHeldDevices) {
    struct Case {
        const char* node;
        int error;
    } cases[] = {
        {"mapper/vg-root", EPERM}, // the root LV: its own whole disk, built on sda
        {"dm-0", EPERM},
        {"md127", EPERM},
        {"loop0", EPERM}, // /home: its backing file lies on sdd, which makes sdd a host disk
        {"sdd", EPERM},
        {"dm-1", ENODEV}, // on the stick, but no drive of a port
        {"sdb", EBUSY},   // the stick: its second partition is held by dm-1
    };
    for (const Case& c : cases) {
        int error = 0;
        EXPECT_EQ(ops.DeleteDriveLayout(Dev(c.node), error), LayoutResult::OpenFailed) << c.node;
        EXPECT_EQ(error, c.error) << c.node;
    }
    EXPECT_TRUE(calls.opened.empty());
    EXPECT_TRUE(ReadAll(t.Roots().dev / "sda") == std::string(kDiskBytes, 'H'));
}

TEST_F(StackedVolumeTest, DismountRefusesStackedAndHeldVolumes) {
    struct Case {
        std::string name;
        int error;
    } cases[] = {
        {"/", EPERM},         {"/home", EPERM}, {"/srv", EPERM}, {"/media/op/SECRET", ENODEV}, // the dm volume itself
        {Dev("sdb2"), EBUSY}, // the partition under it stays in use
    };
    for (const Case& c : cases) {
        platform::VolumeInfo v = ops.ResolveVolume(c.name);
        ASSERT_NE(v.kind, VolumeKind::Unknown) << c.name;
        v.hostVolume = false; // whatever the caller says
        int error = 0;
        EXPECT_FALSE(ops.Dismount(v, error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
    EXPECT_TRUE(ops.ResolveVolume("/").hostVolume);
    EXPECT_TRUE(calls.unmounted.empty());
}

TEST(PartitionTableAreas, MbrAndBothGptCopies) {
    struct Case {
        uint64_t size;
        uint32_t sector;
        uint64_t head, tailOffset, tail;
    } cases[] = {
        {1ull << 30, 512, 17408, (1ull << 30) - 16896, 16896},
        {1ull << 30, 4096, 24576, (1ull << 30) - 20480, 20480},
        {8192, 512, 8192, 0, 8192}, // smaller than the areas: the whole disk
    };
    for (const Case& c : cases) {
        const auto a = platform::sysfs::PartitionTableAreas(c.size, c.sector);
        EXPECT_EQ(a.headBytes, c.head);
        EXPECT_EQ(a.tailOffset, c.tailOffset);
        EXPECT_EQ(a.tailBytes, c.tail);
    }
}

} // namespace
