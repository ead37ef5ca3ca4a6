/*
 * Tests the volume layer against a simulated disk tree: listing a disk's mount points, opening and
 * dismounting volumes, clearing a disk's partition table, and refusing each of these on the host's
 * own disk. The fixture gives disk d1 two mounted partitions and adds a second drive with none.
 * Fixture switches (FailDismount, FailLayoutUpdate, SetHostDisk) drive the error paths, and
 * counted log lines check the messages. The last test swaps in the Linux sysfs volume operations
 * over a built tree and puts the fixture back afterwards.
 */
#include "test_disk_enum_fixture.h"

#include "platform/linux/sysfs_volume_ops.h"
#include "support/fake_disk_calls.h"
#include "support/sysfs_tree_builder.h"
#include "zavuv/volume.h"

#include <array>
#include <fstream>

namespace {

class VolumeTest : public DiscoveryTest {
protected:
    // d1 has partitions 1 and 3 mounted at E and G, with no partition 2. The drive "empty" has no
    // partitions.
    void SetUp() override {
        const int root = fx.AddRootHub(4);
        drive = fx.PlaceDrive(root, 1, "d1");
        fx.AddPartition("d1", 1, 2048, 4096);
        fx.AddPartition("d1", 3, 8192, 4096);
        fx.Mount("d1", 1, "/media/op/E");
        fx.Mount("d1", 3, "/media/op/G");
        fx.PlaceDrive(root, 2, "empty");
    }
    std::shared_ptr<sim::SimDrive> drive;
};

// GetDiskLetter returns the first mount point. GetDiskLetters fills them in partition order and
// stops when the array is full: with room for one, count is 1.
TEST_F(VolumeTest, LettersOfADiskInOrder) {
    std::string letter;
    EXPECT_EQ(GetDiskLetter("sim:d1", letter), 1);
    EXPECT_EQ(letter, "/media/op/E");

    std::array<std::string, 4> letters;
    int count = 0;
    EXPECT_EQ(GetDiskLetters("sim:d1", letters, &count), 1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(letters[0], "/media/op/E");
    EXPECT_EQ(letters[1], "/media/op/G");
    EXPECT_EQ(Count("######### - *diskLetter is /media/op/G"), 1);
    EXPECT_EQ(Count("######### - sdn.PartitionNumber is 0, sdn2.PartitionNumber is 3"), 1);
    EXPECT_EQ(Count("######### - DiskCount is 2"), 1);

    std::array<std::string, 1> one;
    EXPECT_EQ(GetDiskLetters("sim:d1", one, &count), 1);
    EXPECT_EQ(count, 1);
}

// A disk with no volumes, or one that does not exist, returns 0. On the empty disk the string and
// the count are left as they were.
TEST_F(VolumeTest, DiskWithoutVolumesLeavesTheCount) {
    std::string letter = "x";
    EXPECT_EQ(GetDiskLetter("sim:empty", letter), 0);
    EXPECT_EQ(letter, "x");
    std::array<std::string, 4> letters;
    int count = 9;
    EXPECT_EQ(GetDiskLetters("sim:empty", letters, &count), 0);
    EXPECT_EQ(count, 9);
    EXPECT_EQ(GetDiskLetters("sim:missing", letters, &count), 0);
}

TEST_F(VolumeTest, OpenAndDismount) {
    fx.AddNetworkVolume("/mnt/share");
    // A network volume and a path that is not mounted both give an invalid handle, and dismounting
    // an invalid handle returns 0.
    EXPECT_FALSE(OpenVolume("/mnt/share").valid);
    EXPECT_FALSE(OpenVolume("/nowhere").valid);
    EXPECT_EQ(DismountVolume(OpenVolume("/mnt/share")), 0);

    const VolumeHandle e = OpenVolume("/media/op/E");
    ASSERT_TRUE(e.valid);
    EXPECT_TRUE(e.writable);
    EXPECT_EQ(DismountVolume(e), 1);
    std::string letter;
    GetDiskLetter("sim:d1", letter);
    // Once unmounted, the partition is reported by its node name instead of a mount point.
    EXPECT_EQ(letter, "sim:d1p1"); // no longer mounted: its node

    // With dismount forced to fail, DismountVolume returns 0.
    fx.FailDismount(true);
    EXPECT_EQ(DismountVolume(OpenVolume("/media/op/G")), 0);
}

TEST_F(VolumeTest, DeleteDriveLayoutRemovesTheVolumes) {
    // A mounted volume keeps the disk in use: the system refuses, the table stays.
    EXPECT_FALSE(DeleteDriveLayout("sim:d1"));
    // Error 16 is logged while a volume is mounted. The table is cleared only after both volumes
    // are dismounted, and sector 0 is then all zero.
    EXPECT_EQ(Count("CreateFile Error: 16"), 1);
    ASSERT_EQ(DismountVolume(OpenVolume("/media/op/E")), 1);
    EXPECT_FALSE(DeleteDriveLayout("sim:d1"));
    ASSERT_EQ(DismountVolume(OpenVolume("/media/op/G")), 1);
    ASSERT_TRUE(DeleteDriveLayout("sim:d1"));
    std::array<std::string, 4> letters;
    int count = 0;
    EXPECT_EQ(GetDiskLetters("sim:d1", letters, &count), 0);
    const auto sector0 = drive->ReadSectors(0, 1);
    EXPECT_TRUE(std::all_of(sector0.begin(), sector0.end(), [](uint8_t b) { return b == 0; }));

    EXPECT_FALSE(DeleteDriveLayout("sim:missing"));
    // A missing disk logs error 2. A failed layout update logs error 16 and returns false.
    EXPECT_EQ(Count("CreateFile Error: 2"), 1);
    fx.FailLayoutUpdate(true);
    EXPECT_FALSE(DeleteDriveLayout("sim:empty"));
    EXPECT_EQ(Count("IOCTL_DISK_UPDATE_PROPERTIES Error: 16"), 1);
}

TEST_F(VolumeTest, SystemDiskIsRefused) {
    // On the host disk, its volumes are left out of the letter lookup. A handle still opens, but
    // dismount is refused even after the caller clears hostVolume, because the refusal does not
    // depend on that flag.
    fx.SetHostDisk("d1");
    std::string letter;
    EXPECT_EQ(GetDiskLetter("sim:d1", letter), 0); // its volumes are skipped
    VolumeHandle e = OpenVolume("/media/op/E");
    ASSERT_TRUE(e.valid);
    EXPECT_EQ(DismountVolume(e), 0);
    e.info.hostVolume = false; // whatever the caller says
    EXPECT_EQ(DismountVolume(e), 0);
    // Deleting the host disk's layout is refused with error 1, and DismountCount shows no dismount
    // was attempted.
    EXPECT_FALSE(DeleteDriveLayout("sim:d1"));
    EXPECT_EQ(Count("CreateFile Error: 1"), 1);
    EXPECT_EQ(fx.DismountCount(), 0);
    std::array<std::string, 4> letters;
    int count = 0;
    EXPECT_EQ(GetDiskLetters("sim:d1", letters, &count), 1); // still listed, never touched
}

// The Linux helpers on a fixture tree: the host's disk is refused through the library's
// own calls, and a stand-in data disk is cleared.
TEST_F(VolumeTest, LinuxHostDiskRefusedOnAFixtureTree) {
    testsupport::SysfsTreeBuilder t(dir / "tree");
    t.Disk("sda", 8, 0, "", "sg0", 2, "ATA", "Host", 65536);
    t.Disk("sdb", 8, 16, "", "sg1", 1, "ATA", "Data", 65536);
    // Device 8:2 is mounted at root, which marks sda as the host disk, so the path through sg0 is
    // refused.
    t.Mount("8:2", "/", "ext4", "/dev/sda2");
    std::ofstream(t.Roots().dev / "sda", std::ios::binary) << std::string(65536, 'H');
    std::ofstream(t.Roots().dev / "sdb", std::ios::binary) << std::string(65536, 'D');
    testsupport::FakeDiskCalls calls;
    platform::sysfs::SysfsVolumeOps ops(t.Roots(), calls.Calls());
    platform::SetVolumeOps(&ops);

    // The refusal comes before anything is touched: no open, no unmount, and sda's bytes stay as
    // written.
    EXPECT_FALSE(DeleteDriveLayout((t.Roots().dev / "sg0").string()));
    EXPECT_EQ(DismountVolume(OpenVolume("/")), 0);
    EXPECT_TRUE(testsupport::ReadFile(t.Roots().dev / "sda") == std::string(65536, 'H'));
    EXPECT_TRUE(calls.unmounted.empty());
    EXPECT_TRUE(calls.opened.empty());
    EXPECT_TRUE(DeleteDriveLayout((t.Roots().dev / "sg1").string()));
    const std::string data = testsupport::ReadFile(t.Roots().dev / "sdb");
    // 17408 bytes is 34 sectors at the start and 16896 is 33 sectors at the end. Everything
    // between them keeps its 'D' fill.
    EXPECT_EQ(data.find_first_not_of('\0'), 17408u);              // MBR and primary GPT cleared
    EXPECT_EQ(data.find_last_not_of('\0'), 65536u - 16896u - 1u); // backup GPT cleared
    // The fixture's volume operations are put back so later tests do not use the sysfs ones.
    platform::SetVolumeOps(&fx);
}

} // namespace
