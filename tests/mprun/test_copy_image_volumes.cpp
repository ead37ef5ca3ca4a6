// The copy's partition mounted on the root road: the file system it carries, read from its own
// blocks, is the type named to the kernel (which loads that type's driver), and the mount
// folder is reached without following a link. The partition is an image that the file
// system's own mkfs made in a regular file standing for the node of a USB stick in a fixture
// tree; the mount call is recorded, never made, so this runs without root or loop devices.
#include "mprun/copy_image.h"
#include "mprun/copy_image_volumes.h"
#include "platform/linux/script_runner.h"
#include "platform/linux/sysfs_volume_ops.h"
#include "support/copy_image_examples.h"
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
                                        const std::string& options) {
            std::error_code ec;
            seen.push_back({node.filename().string(), fs::read_symlink(target, ec).string(), type, 0, options});
            return platform::sysfs::UserSpaceMount{userSpaceAnswer, userSpaceAnswer == 0 ? 4242 : 0};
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
    int answer = 0;          // what the kernel answers the mount
    int userSpaceAnswer = 0; // what the program of user space answers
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
// road fails too the port's reason says why, and with no program for it, names the type.
TEST_F(CopyMountTest, NtfsWithoutTheKernelsDriverIsMountedInUserSpace) {
    if (!Format("mkfs.ntfs -F -Q -q"))
        GTEST_SKIP() << "mkfs.ntfs cannot make the partition here (scripts/setup installs ntfs-3g)";
    const fs::path folder = fs::canonical(dir / "station") / "mnt" / "Port_1";
    struct Case {
        int kernel;
        int userSpace;
        std::string why;
        std::size_t calls;
    };
    const Case cases[] = {
        {0, 0, "", 1},
        {ENODEV, 0, "", 2},
        {ENODEV, EIO, Why(" (ntfs) cannot be mounted (Input/output error)"), 2},
        {ENODEV, ENODEV, Why(" carries ntfs, which the kernel cannot mount (No such device)"), 2},
        {EIO, 0, Why(" (ntfs) cannot be mounted (Input/output error)"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kernel) + " " + std::to_string(c.userSpace));
        seen.clear();
        answer = c.kernel;
        userSpaceAnswer = c.userSpace;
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
    };
    const Case cases[] = {
        {"mnt", [&] { fs::create_directory_symlink(elsewhere, station / "mnt"); }, station / "mnt" / "Port_1",
         elsewhere / "Port_1"},
        {"Port_1",
         [&] {
             fs::create_directory(station / "mnt");
             fs::create_directory_symlink(elsewhere, station / "mnt" / "Port_1");
         },
         station / "mnt" / "Port_1", elsewhere / "Port_1"},
        {"program folder", [&] { fs::create_directory_symlink(station, elsewhere / "line"); },
         elsewhere / "line" / "mnt" / "Port_1", station / "mnt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(station / "mnt");
        fs::remove_all(elsewhere);
        fs::create_directory(elsewhere);
        c.plant();
        seen.clear();
        const mprun::CopyImageMount m = MountAt(c.folder);
        EXPECT_EQ(m.why, Why(" (ext4) cannot be mounted (Too many levels of symbolic links)"));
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
                                            const std::string& options) {
        const platform::sysfs::UserSpaceMount m = platform::sysfs::MountInUserSpace(node, target, type, options);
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

// Mounts in the way of a copy-image batch, on the running kernel: a partition a killed program
// left mounted under its mnt/, and a port's partition mounted elsewhere (a disk service's, an
// automounter's), are unmounted before the scripts run and the ports are copied; one held busy
// fails its own port, named, and the other port is copied. Two file-backed disks stand for the
// ports' drives; the batch runs the real scripts through the script runner.
using testsupport::LoopDisk;
using testsupport::MountedType;

class StaleMountsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (LoopDisk& d : disks)
            if (const std::string why = d.Make("mkfs.ext4 -q -F"); !why.empty())
                GTEST_SKIP() << why;
        // The program folder: the first disk's folder, with its scripts and copy/.
        home = fs::canonical(disks[0].dir.path());
        testsupport::WriteFile(home / "diskpart.sh", "#!/bin/sh\nexit 0\n");
        // A copy that leaves nothing running (what a script leaves fails its port).
        testsupport::WriteFile(home / "xcopy.sh",
                               "#!/bin/sh\nset -e\n[ $# -eq 2 ] && [ -d \"$2\" ]\ncp -R \"$1\"/. \"$2\"/\n");
        for (const char* s : {"diskpart.sh", "xcopy.sh"})
            fs::permissions(home / s, fs::perms::owner_all);
    }
    void TearDown() override {
        if (holder > 0) {
            ::kill(holder, SIGKILL);
            ::waitpid(holder, nullptr, 0);
        }
        for (int port = 0; port < 2; ++port)
            ::umount2(mprun::CopyMountFolder(home, port).c_str(), MNT_DETACH | UMOUNT_NOFOLLOW);
    }
    // Port n's partition mounted at folder, as something other than this batch left it.
    void Leave(int port, const fs::path& folder) {
        std::string mountPoint;
        std::string fsType;
        int error = 0;
        ASSERT_TRUE(disks[port].ops->Mount(disks[port].partition, folder.string(), mountPoint, fsType, error))
            << std::strerror(error);
        testsupport::WriteFile(folder / "old.txt", "old");
    }
    // A process from outside working in folder.
    void Hold(const fs::path& folder) {
        holder = ::fork();
        if (holder == 0) {
            if (::chdir(folder.c_str()) == 0)
                ::execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        std::error_code ec;
        for (int i = 0; i < 15000 && fs::read_symlink("/proc/" + std::to_string(holder) + "/cwd", ec) != folder; ++i)
            ::usleep(2000);
    }
    // The batch on both ports, wired as the program wires it, each port to its own disk.
    mprun::CopyImageOutcome Batch(int secondPortStatus = 1) {
        auto mounts = std::make_shared<mprun::CopyMounts>();
        mprun::CopyImageCalls calls;
        calls.run = [](const std::string& program, const std::vector<std::string>& args,
                       const mprun::CopyImageControl&) {
            const platform::ScriptRun run = platform::RunScript(program, args, fs::path(program).parent_path(), {});
            return mprun::CopyImageRunEnd{run.exitCode, run.leftOver, run.leftRunning};
        };
        calls.diskOf = [this](int port) -> std::optional<mprun::CopyImageDisk> {
            return mprun::CopyImageDisk{disks[port].Sg(), disks[port].loop};
        };
        calls.mount = [this, mounts](int port, const mprun::CopyImageDisk& disk) {
            // The station's devices manager gives the new partition its node.
            if (const std::string why = disks[port].Repartitioned(); !why.empty())
                return mprun::CopyImageMount{"", why};
            return mounts->Mount(*disks[port].ops, port, disk.devicePath, mprun::CopyMountFolder(home, port).string());
        };
        calls.onPortDisk = [this](int port, const std::string& folder) {
            return mprun::CopyFolderOnDisk(*disks[port].ops, disks[port].Sg(), folder);
        };
        calls.unmount = [this, mounts](int port, const std::string& folder) {
            return mounts->Unmount(*disks[port].ops, port, folder);
        };
        calls.clearStaleMounts = [this] {
            for (LoopDisk& d : disks)
                mprun::ClearStaleMounts(*d.ops, home / "mnt");
        };
        calls.clearPortMounts = [this](int port, const mprun::CopyImageDisk& disk) {
            return mprun::ClearPortMounts(*disks[port].ops, port, disk.devicePath);
        };
        const mprun::CopyImageControl control(~0ull);
        return mprun::RunCopyImageBatch(home, {{0, 1}, {1, secondPortStatus}}, calls, control);
    }
    // What port n's partition holds: its copied file, and the file an earlier mount left.
    std::pair<std::string, bool> Holds(int port) {
        LoopDisk& d = disks[port];
        std::string fsType;
        int error = 0;
        EXPECT_TRUE(d.Mount(fsType, error)) << std::strerror(error);
        std::pair<std::string, bool> out{testsupport::ReadFile(d.folder / "image.txt"),
                                         fs::exists(d.folder / "old.txt")};
        EXPECT_TRUE(d.Unmount(error)) << std::strerror(error);
        return out;
    }

    std::array<LoopDisk, 2> disks;
    fs::path home;
    pid_t holder = 0;
};

TEST_F(StaleMountsTest, MountsLeftUnderMntAndElsewhereAreUnmountedAndThePortsCopied) {
    Leave(0, mprun::CopyMountFolder(home, 0)); // a killed program's
    Leave(1, disks[1].elsewhere);              // another's
    const mprun::CopyImageOutcome out = Batch();
    EXPECT_EQ(out.copied, (std::vector<int>{0, 1})) << (out.why.empty() ? "" : out.why.begin()->second);
    EXPECT_EQ(MountedType(disks[1].elsewhere), "");
    EXPECT_EQ(MountedType(mprun::CopyMountFolder(home, 0)), "");
    for (int port = 0; port < 2; ++port)
        EXPECT_EQ(Holds(port), std::make_pair(std::string("image"), false)) << port;
}

TEST_F(StaleMountsTest, AMountHeldBusyFailsItsOwnPortOnly) {
    const fs::path left = mprun::CopyMountFolder(home, 0);
    Leave(0, left);
    Leave(1, disks[1].elsewhere);
    Hold(left);
    const mprun::CopyImageOutcome out = Batch();
    EXPECT_EQ(out.copied, (std::vector<int>{1}));
    EXPECT_EQ(out.failed, (std::vector<int>{0}));
    EXPECT_EQ(out.why.at(0), "its partition " + disks[0].partition.node + " is mounted at " + left.string() +
                                 " and cannot be unmounted (Device or resource busy)");
    EXPECT_EQ(MountedType(left), "ext4");
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    holder = 0;
    int error = 0;
    ASSERT_TRUE(disks[0].ops->Dismount(disks[0].ops->ResolveVolume(left.string()), error)) << std::strerror(error);
    EXPECT_EQ(Holds(0), std::make_pair(std::string(), true)); // its old file system, untouched
    EXPECT_EQ(Holds(1), std::make_pair(std::string("image"), false));
}

// What a killed program left mounted under its mnt/ is unmounted at the next batch's start, also
// where that drive takes no part in the batch (its port failed in the run).
TEST_F(StaleMountsTest, AMountUnderMntOfADriveOutsideTheBatchIsUnmountedAtItsStart) {
    const fs::path left = mprun::CopyMountFolder(home, 1);
    Leave(1, left);
    const mprun::CopyImageOutcome out = Batch(2);
    EXPECT_EQ(out.copied, (std::vector<int>{0}));
    EXPECT_EQ(MountedType(left), "");
    EXPECT_EQ(Holds(1), std::make_pair(std::string(), true)); // unmounted, its file system untouched
}

// The example scripts a station starts from, on the root road: both drives partitioned (GPT or
// MBR) and formatted NTFS (through ntfs-3g where the kernel has no ntfs3) or FAT32 by them,
// copied onto, unmounted, and the copy read back. Disks of any size: test_copy_image_examples.
TEST_F(StaleMountsTest, TheExampleScriptsMakeAPartitionThatIsCopiedOnto) {
    for (const auto& [fileSystem, table] : {std::pair{"ntfs", "gpt"}, std::pair{"fat32", "mbr"}}) {
        SCOPED_TRACE(std::string(fileSystem) + " " + table);
        testsupport::InstallCopyImageExamples(home, fileSystem, table);
        // No device manager here: the examples make the new partitions' nodes themselves.
        for (LoopDisk& d : disks)
            fs::remove(d.loop + "p1");
        const mprun::CopyImageOutcome out = Batch();
        const std::string why = out.why.empty() ? "" : out.why.begin()->second;
        // FAT32 needs the kernel's vfat; NTFS the kernel's ntfs3 or ntfs-3g with /dev/fuse.
        const bool ntfsRoad = !platform::sysfs::UserSpaceMountProgram("ntfs").empty() && fs::exists("/dev/fuse");
        if (why.find("which the kernel cannot mount") != std::string::npos &&
            (std::string(fileSystem) == "fat32" || !ntfsRoad)) {
            std::cout << "not tried here: " << why << "\n";
            continue;
        }
        EXPECT_EQ(out.copied, (std::vector<int>{0, 1})) << why;
        for (int port = 0; port < 2; ++port)
            EXPECT_EQ(Holds(port).first, "image") << port;
        EXPECT_FALSE(fs::exists(home / "cre.txt"));
        EXPECT_FALSE(fs::exists(home / "set.txt"));
    }
}

} // namespace
