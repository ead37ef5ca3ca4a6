#include "platform/linux/sysfs_tree.h"
#include "support/sysfs_tree_builder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

using platform::sysfs::HostDisks;
using testsupport::SysfsTreeBuilder;

TEST(SysfsTree, NaturalOrderOfDeviceNames) {
    struct Case {
        const char* a;
        const char* b;
        bool less;
    } cases[] = {
        {"usb2", "usb10", true},   {"usb10", "usb2", false}, {"sda2", "sda10", true}, {"1-2", "1-10", true},
        {"1-2.3", "1-2.10", true}, {"sda", "sdb", true},     {"usb1", "usb1", false}, {"usb01", "usb2", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::sysfs::NaturalLess(c.a, c.b), c.less) << c.a << " < " << c.b;
}

TEST(SysfsTree, DeviceNamesFromOutsideAreChecked) {
    EXPECT_TRUE(platform::sysfs::IsDeviceName("2-1.3"));
    EXPECT_TRUE(platform::sysfs::IsDeviceName("dm-0"));
    EXPECT_FALSE(platform::sysfs::IsDeviceName(".."));
    EXPECT_FALSE(platform::sysfs::IsDeviceName("sda/../../etc"));
    EXPECT_FALSE(platform::sysfs::IsDeviceName(""));
}

// The host's own disks: root, swap, stacked volumes, file systems without a real device
// number, and the program folder.
TEST(SysfsTree, HostDisksAreThoseHoldingTheSystem) {
    testsupport::TempDir dir;
    SysfsTreeBuilder t(dir.path());
    t.RootHub(1, 4, 480);
    t.UsbDevice("usb1", 1, 480);
    t.Disk("sda", 8, 0, "", "sg0", 3);     // / on sda2, swap on sda3
    t.Disk("sdb", 8, 16, "1-1", "sg1", 1); // operator's stick, mounted under /home
    t.Disk("sdc", 8, 32, "", "sg2", 1);    // LVM under /home
    t.Disk("sdd", 8, 48, "", "sg3", 1);    // program folder
    t.Disk("sde", 8, 64, "", "sg4", 2);    // btrfs /var, anonymous device number
    t.Disk("sdf", 8, 80, "", "sg5", 1);    // data disk, nothing of the system
    t.DeviceMapper(0, "vg-home", {"sdc1"});
    t.Mount("8:2", "/", "ext4", "/dev/sda2");
    t.Mount("8:17", "/home/op/stick", "vfat", "/dev/sdb1");
    t.Mount("253:0", "/home", "ext4", "/dev/mapper/vg-home");
    t.Mount("8:49", t.Roots().programDir.parent_path().string(), "ext4", "/dev/sdd1");
    t.Mount("0:45", "/var", "btrfs", "/dev/sde2");
    t.Mount("0:50", "/mnt/share", "nfs4", "server:/export");
    t.Swap("/dev/sda3", "partition");

    EXPECT_EQ(HostDisks(t.Roots()), (std::set<std::string>{"sda", "sdc", "sdd", "sde"}));
}

TEST(SysfsTree, SwapPartitionAloneMakesAHostDisk) {
    testsupport::TempDir dir;
    SysfsTreeBuilder t(dir.path());
    t.Disk("sdg", 8, 96, "", "", 2);
    t.Swap("/dev/sdg2", "partition");
    EXPECT_EQ(HostDisks(t.Roots()), (std::set<std::string>{"sdg"}));
}

TEST(SysfsTree, BlockNameOfPathFollowsSgNodesAndRefusesStrangers) {
    testsupport::TempDir dir;
    SysfsTreeBuilder t(dir.path());
    t.RootHub(1, 2, 480);
    t.UsbDevice("usb1", 2, 480);
    t.Disk("sdb", 8, 16, "1-2", "sg2", 1);
    const auto roots = t.Roots();
    EXPECT_EQ(platform::sysfs::BlockNameOfPath(roots, (roots.dev / "sg2").string()), "sdb");
    EXPECT_EQ(platform::sysfs::BlockNameOfPath(roots, (roots.dev / "sdb").string()), "sdb");
    EXPECT_EQ(platform::sysfs::BlockNameOfPath(roots, (roots.dev / "sdb1").string()), "sdb1");
    EXPECT_EQ(platform::sysfs::DiskOfBlock(roots, "sdb1"), "sdb");
    EXPECT_EQ(platform::sysfs::BlockNameOfPath(roots, (dir.path() / "elsewhere").string()), "");
    EXPECT_EQ(platform::sysfs::BlockNameOfPath(roots, ""), "");
}

} // namespace
