// The copy's partition mounted on the root road: the file system it carries, read from its own
// blocks, is the type named to the kernel (which loads that type's driver), and the mount
// folder is reached without following a link. The partition is an image that the file
// system's own mkfs made in a regular file standing for the node of a USB stick in a fixture
// tree; the mount call is recorded, never made, so this runs without root or loop devices.
#include "mprun/copy_image.h"
#include "mprun/copy_image_volumes.h"
#include "platform/linux/script_runner.h"
#include "platform/linux/sysfs_volume_ops.h"
#include "support/loop_disk.h"
#include "support/sysfs_tree_builder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct MountCall {
    std::string node;
    std::string folder; // the folder the target names
    std::string type;
    unsigned long flags = 0; // the kernel's road
    std::string options;     // the road through a program of user space
};

class CopyMountTest : public ::testing::Test {
protected:
    CopyMountTest() {
        t.RootHub(1, 1, 480);
        t.UsbDevice("usb1", 1, 480);
        t.Disk("sdz", 8, 240, "1-1", "sg9", 1, "SIM", "Stick");
        calls = platform::sysfs::HostDiskCalls(); // the probe is the host's
        calls.unmount = [](const std::string&) { return EPERM; };
        calls.openExclusive = [](const fs::path&) { return -EPERM; };
        calls.rereadTable = [](int) { return EPERM; };
        calls.mount = [this](const fs::path& node, const std::string& target, const std::string& type,
                             unsigned long flags) {
            std::error_code ec;
            seen.push_back({node.filename().string(), fs::read_symlink(target, ec).string(), type, flags, ""});
            return answer;
        };
        calls.mountInUserSpace = [this](const fs::path& node, const std::string& target, const std::string& type,
                                        const std::string& options, const std::string&) {
            std::error_code ec;
            seen.push_back({node.filename().string(), fs::read_symlink(target, ec).string(), type, 0, options});
            return platform::sysfs::UserSpaceMount{userSpaceAnswer, userSpaceAnswer == 0 ? 4242 : 0, userSpaceObstacle};
        };
        fs::create_directories(dir / "station");
    }
    fs::path Node() const { return t.Roots().dev / "sdz1"; }
    // The partition, 64 MiB of zeros, then what command (given the node) makes of it; false when
    // the command is not there or fails.
    bool Format(const std::string& command) {
        { std::ofstream(Node(), std::ios::trunc); }
        fs::resize_file(Node(), 64u << 20);
        if (command.empty())
            return true;
        // The tools lie in the system's folders, which a user's PATH may not name.
        const std::string tool = command.substr(0, command.find(' '));
        std::string path;
        for (const char* dir : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"})
            if (path.empty() && ::access((dir + tool).c_str(), X_OK) == 0)
                path = dir + tool;
        if (path.empty())
            return false;
        return std::system(
                   (path + command.substr(tool.size()) + " '" + Node().string() + "' >/dev/null 2>&1").c_str()) == 0;
    }
    // The program's mount of port 1's partition at folder.
    mprun::CopyImageMount MountAt(const fs::path& folder) {
        platform::sysfs::SysfsVolumeOps ops(t.Roots(), calls);
        return mounts.Mount(ops, 0, (t.Roots().dev / "sg9").string(), folder.string());
    }
    std::string Why(const std::string& tail) const { return "its partition " + Node().string() + tail; }

    testsupport::TempDir dir;
    testsupport::SysfsTreeBuilder t{dir / "tree"};
    platform::sysfs::DiskCalls calls;
    mprun::CopyMounts mounts;
    std::vector<MountCall> seen;
    int answer = 0;                            // what the kernel answers the mount
    int userSpaceAnswer = 0;                   // what the program of user space answers
    platform::MountObstacle userSpaceObstacle; // and what it names as standing in the way
};

struct Formatted {
    const char* name;
    const char* mkfs;
    const char* kernelType;
};

void PrintTo(const Formatted& f, std::ostream* os) {
    *os << f.name;
}

class FileSystemTypeTest : public CopyMountTest, public ::testing::WithParamInterface<Formatted> {};

// FAT32, exFAT, NTFS and ext4 partitions: the kernel is asked for that type (NTFS by the name of
// its driver), once, on the folder the program made for the port.
TEST_P(FileSystemTypeTest, TheKernelIsAskedForTheFileSystemThePartitionCarries) {
    const Formatted& f = GetParam();
    if (!Format(f.mkfs))
        GTEST_SKIP() << "\"" << f.mkfs << "\" cannot make the partition here (scripts/setup installs its tools)";
    const fs::path folder = fs::canonical(dir / "station") / "mnt" / "Port_1";
    const mprun::CopyImageMount m = MountAt(folder);
    EXPECT_EQ(m.why, "");
    EXPECT_EQ(m.folder, folder.string());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].node, "sdz1");
    EXPECT_EQ(seen[0].type, f.kernelType);
    EXPECT_EQ(seen[0].folder, folder.string());
    EXPECT_EQ(seen[0].flags, static_cast<unsigned long>(MS_NOSUID | MS_NODEV));
}

INSTANTIATE_TEST_SUITE_P(Partitions, FileSystemTypeTest,
                         ::testing::Values(Formatted{"FAT32", "mkfs.vfat -F 32", "vfat"},
                                           Formatted{"exFAT", "mkfs.exfat", "exfat"},
                                           Formatted{"NTFS", "mkfs.ntfs -F -Q -q", "ntfs3"},
                                           Formatted{"ext4", "mkfs.ext4 -q -F", "ext4"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A partition that carries no file system, or one of another kind, is not mounted and the port's
// reason names what it carries; a type the kernel has no driver for fails with the type named.
TEST_F(CopyMountTest, APartitionTheKernelCannotMountIsRefusedNamingWhatItCarries) {
    struct Case {
        const char* mkfs;
        int kernelAnswer;
        std::string why;
        std::size_t calls;
    };
    const Case cases[] = {
        {"", 0, Why(" carries no file system"), 0},
        {"mkswap", 0, Why(" carries swap, which is no file system"), 0},
        {"mkfs.vfat -F 32", ENODEV, Why(" carries vfat, which the kernel cannot mount (No such device)"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mkfs);
        if (!Format(c.mkfs)) {
            ADD_FAILURE() << "\"" << c.mkfs << "\" cannot make the partition here (scripts/setup installs its tools)";
            continue;
        }
        seen.clear();
        answer = c.kernelAnswer;
        const mprun::CopyImageMount m = MountAt(dir / "station" / "mnt" / "Port_1");
        EXPECT_EQ(m.folder, "");
        EXPECT_EQ(m.why, c.why);
        EXPECT_EQ(seen.size(), c.calls);
    }
}

// NTFS on a kernel without its driver (the kernel answers ENODEV for ntfs3): mounted through
// ntfs-3g on the same opened folder, without set-user-id programs and device nodes; where that
// road fails too the port's reason says why: ntfs-3g missing, or its private folder.
TEST_F(CopyMountTest, NtfsWithoutTheKernelsDriverIsMountedInUserSpace) {
    if (!Format("mkfs.ntfs -F -Q -q"))
        GTEST_SKIP() << "mkfs.ntfs cannot make the partition here (scripts/setup installs ntfs-3g)";
    const fs::path folder = fs::canonical(dir / "station") / "mnt" / "Port_1";
    using Kind = platform::MountObstacle::Kind;
    const std::string mnt = folder.parent_path().string();
    struct Case {
        int kernel;
        int userSpace;
        platform::MountObstacle obstacle;
        std::string why;
        std::size_t calls;
    };
    const Case cases[] = {
        {0, 0, {}, "", 1},
        {ENODEV, 0, {}, "", 2},
        {ENODEV, EIO, {}, Why(" (ntfs) cannot be mounted (Input/output error)"), 2},
        {ENODEV,
         ENOENT,
         {Kind::NoProgram, "mount.ntfs-3g", "ntfs-3g"},
         Why(" carries ntfs and ntfs-3g is not installed (mount.ntfs-3g not found)"),
         2},
        {ENODEV,
         EROFS,
         {Kind::PrivateFolder, mnt, "ntfs-3g"},
         "the private folder of ntfs-3g cannot be made at " + mnt + " (Read-only file system)",
         2},
        {ENODEV,
         ETIMEDOUT,
         {Kind::ProgramFailed, "no mount within 20 s", "ntfs-3g"},
         Why(" (ntfs) was not mounted by ntfs-3g (no mount within 20 s)"),
         2},
        {EIO, 0, {}, Why(" (ntfs) cannot be mounted (Input/output error)"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kernel) + " " + std::to_string(c.userSpace));
        seen.clear();
        answer = c.kernel;
        userSpaceAnswer = c.userSpace;
        userSpaceObstacle = c.obstacle;
        const mprun::CopyImageMount m = MountAt(folder);
        EXPECT_EQ(m.why, c.why);
        EXPECT_EQ(m.folder, c.why.empty() ? folder.string() : "");
        ASSERT_EQ(seen.size(), c.calls);
        EXPECT_EQ(seen[0].type, "ntfs3");
        EXPECT_EQ(seen[0].flags, static_cast<unsigned long>(MS_NOSUID | MS_NODEV));
        if (c.calls == 2) {
            EXPECT_EQ(seen[1].type, "ntfs");
            EXPECT_EQ(seen[1].options, "nosuid,nodev");
            EXPECT_EQ(seen[1].folder, folder.string());
        }
    }
}

// The mount folder and every folder above it are opened without following a link before the
// next is made: a link in place of mnt/, of Port_<n> or of the program folder is refused, and
// nothing is made or mounted where it points. Folders that are missing are made.
TEST_F(CopyMountTest, TheMountFolderIsReachedWithoutFollowingALink) {
    if (!Format("mkfs.ext4 -q -F"))
        GTEST_SKIP() << "mkfs.ext4 is not installed";
    const fs::path station = fs::canonical(dir / "station");
    const fs::path elsewhere = station.parent_path() / "elsewhere";
    struct Case {
        const char* name;
        std::function<void()> plant;
        fs::path folder;
        fs::path madeThroughTheLink;
        fs::path link; // named in the port's reason
    };
    const Case cases[] = {
        {"mnt", [&] { fs::create_directory_symlink(elsewhere, station / "mnt"); }, station / "mnt" / "Port_1",
         elsewhere / "Port_1", station / "mnt"},
        {"Port_1",
         [&] {
             fs::create_directory(station / "mnt");
             fs::create_directory_symlink(elsewhere, station / "mnt" / "Port_1");
         },
         station / "mnt" / "Port_1", elsewhere / "Port_1", station / "mnt" / "Port_1"},
        {"program folder", [&] { fs::create_directory_symlink(station, elsewhere / "line"); },
         elsewhere / "line" / "mnt" / "Port_1", station / "mnt", elsewhere / "line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(station / "mnt");
        fs::remove_all(elsewhere);
        fs::create_directory(elsewhere);
        c.plant();
        seen.clear();
        const mprun::CopyImageMount m = MountAt(c.folder);
        EXPECT_EQ(m.why, c.link.string() + " is a link: the mount folder is not made through it");
        EXPECT_TRUE(seen.empty()); // nothing mounted where a link points
        EXPECT_FALSE(fs::exists(c.madeThroughTheLink));
    }

    fs::remove_all(station / "mnt");
    seen.clear();
    const mprun::CopyImageMount m = MountAt(station / "mnt" / "Port_2");
    EXPECT_EQ(m.why, "");
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(station / "mnt" / "Port_2")));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].folder, (station / "mnt" / "Port_2").string());
}

// What an earlier batch left under mnt/, on a fixture mount table: each mount there is unmounted
// by its own path, the latest first, and no other mount of its partition goes with it; one whose
// disk is gone is detached; one that stays (held busy) fails the port whose folder it is in
// (mnt/Port_<n>, or the private folder .Port_<n>-XXXXXX of its ntfs-3g), named by its path.
TEST_F(CopyMountTest, StaleMountsUnderMntAreClearedEachByItsOwnPath) {
    const fs::path mnt = fs::canonical(dir / "station") / "mnt";
    const std::string privateFolder = (mnt / ".Port_2-a1B2c3").string();
    t.Mount("8:241", "/media/op/STICK", "vfat", "/dev/sdz1"); // another's mount of port 1's partition
    t.Mount("8:241", (mnt / "Port_1").string(), "vfat", "/dev/sdz1");
    t.Mount("0:61", privateFolder, "tmpfs", "none");
    t.Mount("8:241", privateFolder + "/m", "fuseblk", "/dev/sdz1");
    t.Mount("8:99", (mnt / "Port_3").string(), "ext4", "/dev/sdq1"); // its disk is gone
    t.Mount("8:241", (mnt / "Port_4").string(), "vfat", "/dev/sdz1");
    t.Mount("8:241", (mnt / "other").string(), "vfat", "/dev/sdz1");
    t.Mount("8:241", (mnt / ".Port_5-a1B2c3").string(), "vfat", "/dev/sdz1");
    t.Mount("8:241", (mnt.parent_path() / "mntx" / "Port_6").string(), "vfat", "/dev/sdz1"); // not under mnt/
    const std::set<std::string> busy = {"Port_4", "other", ".Port_5-a1B2c3"};
    std::vector<std::pair<std::string, bool>> unmounted; // (mount point under mnt/, detached)
    calls.unmountAt = [&](const std::string& mountPoint, bool detach) {
        unmounted.emplace_back(fs::path(mountPoint).lexically_relative(mnt).string(), detach);
        if (busy.count(fs::path(mountPoint).filename().string()))
            return EBUSY;
        t.Unmount(mountPoint);
        return 0;
    };
    platform::sysfs::SysfsVolumeOps ops(t.Roots(), calls);
    const std::map<int, std::string> held = mprun::ClearStaleMounts(ops, mnt);

    const std::vector<std::pair<std::string, bool>> expected = {
        {".Port_5-a1B2c3", false},
        {"other", false},
        {"Port_4", false},
        {"Port_3", true},
        {".Port_2-a1B2c3/m", false},
        {".Port_2-a1B2c3", false},
        {"Port_1", false},
        // once more, after the programs that served the others ended
        {".Port_5-a1B2c3", false},
        {"other", false},
        {"Port_4", false}};
    EXPECT_EQ(unmounted, expected);
    const auto left = [](const fs::path& m) {
        return "the mount at " + m.string() + " left by an earlier batch cannot be unmounted (Device or resource busy)";
    };
    EXPECT_EQ(held, (std::map<int, std::string>{{3, left(mnt / "Port_4")}, {4, left(mnt / ".Port_5-a1B2c3")}}));
    std::vector<platform::VolumeInfo> volumes;
    ASSERT_TRUE(ops.ListVolumes((t.Roots().dev / "sg9").string(), volumes));
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].mountPoint, "/media/op/STICK");

    for (const auto& [path, port] : std::vector<std::pair<std::string, int>>{{"Port_1", 0},
                                                                             {"Port_128/x", 127},
                                                                             {".Port_12-Zz09aB/m", 11},
                                                                             {"Port_0", -1},
                                                                             {"Port_129", -1},
                                                                             {"Port_1x", -1},
                                                                             {"Port_", -1},
                                                                             {"other", -1},
                                                                             {"../Port_1", -1}})
        EXPECT_EQ(mprun::PortOfMountFolder(mnt, (mnt / path).lexically_normal().string()), port) << path;
}

// On the running kernel: a copy that the drive did not take (its writes fail: here the disk's
// backing store is full) fails its port when the partition is written back before the unmount,
// though the unmount itself goes through and the page cache had taken every byte.
TEST(CopyMountOnAFileBackedDisk, ACopyTheDriveDidNotTakeFailsItsPort) {
    testsupport::LoopDisk disk;
    if (const std::string why = disk.Make("mkfs.ext4 -q -F", 24u << 20); !why.empty())
        GTEST_SKIP() << why;
    platform::sysfs::SysfsVolumeOps& ops = *disk.ops;
    mprun::CopyMounts mounts;
    ASSERT_EQ(mounts.Mount(ops, 0, disk.Sg(), disk.folder.string()).why, "");
    {
        std::ofstream image(disk.folder / "image.bin", std::ios::binary);
        const std::string block(1 << 20, 'i');
        for (int mb = 0; mb < 40; ++mb)
            image << block;
        ASSERT_TRUE(image.good());
    }
    const std::string why = mounts.Unmount(ops, 0, disk.folder.string());
    EXPECT_EQ(why.rfind("its partition " + disk.partition.node + " did not take the copy: ", 0), 0u) << why;
    EXPECT_EQ(testsupport::MountedType(disk.folder), "");
}

// Through ntfs-3g (a kernel without ntfs3), a copy counts once ntfs-3g has ended well after the
// unmount: one that ended before it fails the port, though the partition is unmounted.
TEST(CopyMountOnAFileBackedDisk, AnNtfs3gGoneBeforeTheUnmountFailsItsPort) {
    testsupport::LoopDisk disk;
    pid_t served = 0;
    disk.calls.mountInUserSpace = [&served](const fs::path& node, const std::string& target, const std::string& type,
                                            const std::string& options, const std::string& folder) {
        const platform::sysfs::UserSpaceMount m =
            platform::sysfs::MountInUserSpace(node, target, type, options, folder);
        served = m.pid;
        return m;
    };
    if (const std::string why = disk.Make("mkfs.ntfs -F -Q -q"); !why.empty())
        GTEST_SKIP() << why;
    mprun::CopyMounts mounts;
    const std::string why = mounts.Mount(*disk.ops, 0, disk.Sg(), disk.folder.string()).why;
    if (served <= 0)
        GTEST_SKIP() << "NTFS is not mounted through ntfs-3g here: " << (why.empty() ? "the kernel has ntfs3" : why);
    testsupport::WriteFile(disk.folder / "image.txt", "image");
    ::kill(served, SIGKILL);
    for (int i = 0; i < 15000 &&
                    testsupport::ReadFile("/proc/" + std::to_string(served) + "/stat").find(") Z") == std::string::npos;
         ++i)
        ::usleep(2000);
    EXPECT_EQ(mounts.Unmount(*disk.ops, 0, disk.folder.string()),
              "its partition " + disk.partition.node +
                  " did not take the copy: the process serving its mount ended before the unmount");
    EXPECT_EQ(testsupport::MountedType(disk.folder), "");
}

} // namespace
