// A partition that a station's scripts really made, mounted by the Linux backend on the running
// kernel: a file-backed disk (a loop device) is partitioned by a sample diskf.sh and formatted
// FAT32, exFAT or ext4 by a sample diskset.sh, the backend mounts its partition at the folder it
// is told, naming the type the partition carries, the copy script copies onto it, and the files
// are on the partition after the unmount. What the copy script left working in the folder ends
// with it, so the unmount goes through; a process from outside keeps the partition busy. The
// disk's place in the tree is a USB stick of a fixture tree whose partition node is the loop
// device's own; the mount table is the kernel's. Needs root, loop devices, partx and the file
// system's mkfs, and a kernel that has (or loads) the file system's driver; elsewhere the case
// is skipped and says why.
#include "platform/linux/script_runner.h"
#include "platform/linux/user_space_mount.h"
#include "support/loop_disk.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::LoopDisk;
using testsupport::MountedType;
using testsupport::MountOptions;

bool KernelLists(const std::string& type) {
    std::ifstream in("/proc/filesystems");
    for (std::string line; std::getline(in, line);)
        if (line.size() > type.size() && line.compare(line.size() - type.size(), type.size(), type) == 0 &&
            (line[line.size() - type.size() - 1] == '\t'))
            return true;
    return false;
}

struct FileSystem {
    const char* name;
    const char* mkfs;
    const char* type;                    // as the probe names it, and the kernel
    const char* kernelType = nullptr;    // the kernel's name of it where another
    const char* userSpaceType = nullptr; // the mount table's type of its mount through a program
};

// Where the kernel has no driver for the type and a program of user space mounts it, the type
// the mount table shows; else the kernel's own type. Empty, with why, when neither road is here.
std::string ExpectedMountType(const FileSystem& f, std::string& why) {
    const std::string kernelType = f.kernelType != nullptr ? f.kernelType : f.type;
    if (f.userSpaceType == nullptr || KernelLists(kernelType))
        return kernelType;
    if (platform::sysfs::UserSpaceMountProgram(f.type).empty())
        why = std::string("the kernel here has no ") + kernelType + " and no program mounts " + f.type;
    else if (!fs::exists("/dev/fuse"))
        why = std::string("the kernel here has no ") + kernelType + ", and no /dev/fuse for its program";
    return why.empty() ? f.userSpaceType : "";
}

void PrintTo(const FileSystem& f, std::ostream* os) {
    *os << f.name;
}

class SysfsMountOnAFileBackedDisk : public ::testing::TestWithParam<FileSystem> {};

TEST_P(SysfsMountOnAFileBackedDisk, MountedByItsTypeCopiedOntoUnmountedAndReadBack) {
    const FileSystem& f = GetParam();
    std::string cannot;
    const std::string mountedType = ExpectedMountType(f, cannot);
    if (!cannot.empty())
        GTEST_SKIP() << cannot;
    LoopDisk disk;
    if (const std::string why = disk.Make(f.mkfs); !why.empty())
        GTEST_SKIP() << why;
    std::string fsType;
    int error = 0;
    if (!disk.Mount(fsType, error) && error == ENODEV && fsType == f.type && !KernelLists(mountedType))
        GTEST_SKIP() << "the kernel here cannot mount " << f.type << ": it has no driver for it and loads none ("
                     << std::strerror(error) << ")";
    ASSERT_EQ(error, 0) << std::strerror(error);
    EXPECT_EQ(fsType, f.type);
    EXPECT_EQ(MountedType(disk.folder), mountedType);
    // No set-user-id program and no device node of the partition counts, on either road.
    const std::string options = MountOptions(disk.folder);
    EXPECT_NE(options.find("nosuid"), std::string::npos) << options;
    EXPECT_NE(options.find("nodev"), std::string::npos) << options;

    // The copy script's processes in the folder end with it: the unmount goes through.
    const platform::ScriptRun copy = platform::RunScript(
        (disk.dir / "xcopy.sh").string(), {(disk.dir / "copy").string(), disk.folder.string()}, disk.dir.path(), {});
    EXPECT_EQ(copy.exitCode, 0);
    EXPECT_TRUE(copy.leftOver);
    ASSERT_TRUE(disk.Unmount(error)) << std::strerror(error);
    EXPECT_EQ(MountedType(disk.folder), "");
    EXPECT_FALSE(fs::exists(disk.folder / "image.txt"));

    // Mounted again, the partition holds the copy.
    ASSERT_TRUE(disk.Mount(fsType, error)) << std::strerror(error);
    EXPECT_EQ(testsupport::ReadFile(disk.folder / "image.txt"), "image");
    EXPECT_EQ(testsupport::ReadFile(disk.folder / "sub" / "part.bin"), "part");

    // A process from outside working in the folder keeps the partition mounted until it ends.
    const pid_t holder = ::fork();
    if (holder == 0) {
        if (::chdir(disk.folder.c_str()) == 0)
            ::execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(holder, 0);
    std::error_code ec;
    for (int i = 0; i < 15000 && fs::read_symlink("/proc/" + std::to_string(holder) + "/cwd", ec) != disk.folder; ++i)
        ::usleep(2000);
    EXPECT_FALSE(disk.Unmount(error));
    EXPECT_EQ(error, EBUSY);
    EXPECT_EQ(MountedType(disk.folder), mountedType);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ASSERT_TRUE(disk.Unmount(error)) << std::strerror(error);
    EXPECT_EQ(MountedType(disk.folder), "");
}

INSTANTIATE_TEST_SUITE_P(FileSystems, SysfsMountOnAFileBackedDisk,
                         ::testing::Values(FileSystem{"ext4", "mkfs.ext4 -q -F", "ext4"},
                                           FileSystem{"FAT32", "mkfs.vfat -F 32", "vfat"},
                                           FileSystem{"exFAT", "mkfs.exfat", "exfat"},
                                           FileSystem{"NTFS", "mkfs.ntfs -F -Q -q", "ntfs", "ntfs3", "fuseblk"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A link in place of the mount folder is refused, nothing is mounted where it points; a
// partition without a file system is not mounted.
TEST(SysfsMountRefusals, ALinkInPlaceOfTheFolderAndAPartitionWithoutAFileSystem) {
    LoopDisk disk;
    if (const std::string why = disk.Make("mkfs.ext4 -q -F"); !why.empty())
        GTEST_SKIP() << why;
    fs::create_directories(disk.folder.parent_path());
    fs::create_directory(disk.elsewhere);
    fs::create_directory_symlink(disk.elsewhere, disk.folder);
    std::string fsType;
    int error = 0;
    EXPECT_FALSE(disk.Mount(fsType, error));
    EXPECT_EQ(error, ELOOP);
    EXPECT_EQ(MountedType(disk.elsewhere), "");
    fs::remove(disk.folder);

    ASSERT_EQ(testsupport::Shell("dd if=/dev/zero of=" + disk.loop + "p1 bs=1M count=2 conv=fsync").first, 0);
    EXPECT_FALSE(disk.Mount(fsType, error));
    EXPECT_EQ(error, EMEDIUMTYPE);
    EXPECT_EQ(fsType, "");
    EXPECT_EQ(MountedType(disk.folder), "");
}

class SysfsMountRoads : public ::testing::TestWithParam<FileSystem> {};

// A link put in place of the mount folder after the backend opened it (between its open and its
// mount) takes nothing: the mount lands on the folder opened, nothing is mounted where the link
// points. On the kernel's road and through a program of user space.
TEST_P(SysfsMountRoads, ALinkPlantedAfterTheOpenTakesNothing) {
    const FileSystem& f = GetParam();
    std::string cannot;
    const std::string mountedType = ExpectedMountType(f, cannot);
    if (!cannot.empty())
        GTEST_SKIP() << cannot;
    if (f.userSpaceType != nullptr && mountedType != f.userSpaceType)
        GTEST_SKIP() << "the kernel here mounts " << f.type << " itself";
    LoopDisk disk;
    const fs::path opened = disk.folder.parent_path() / "opened";
    const auto plant = [&] {
        fs::rename(disk.folder, opened);
        fs::create_directory(disk.elsewhere);
        fs::create_directory_symlink(disk.elsewhere, disk.folder);
    };
    if (f.userSpaceType != nullptr) {
        disk.calls.mountInUserSpace = [plant](const fs::path& node, const std::string& target, const std::string& type,
                                              const std::string& options, const std::string& folder) {
            plant();
            return platform::sysfs::MountInUserSpace(node, target, type, options, folder);
        };
    } else {
        const auto mount = disk.calls.mount;
        disk.calls.mount = [plant, mount](const fs::path& node, const std::string& target, const std::string& type,
                                          unsigned long flags) {
            plant();
            return mount(node, target, type, flags);
        };
    }
    if (const std::string why = disk.Make(f.mkfs); !why.empty())
        GTEST_SKIP() << why;
    std::string fsType;
    int error = 0;
    disk.Mount(fsType, error);
    EXPECT_EQ(error, 0) << std::strerror(error);
    EXPECT_EQ(MountedType(disk.elsewhere), "");
    EXPECT_EQ(MountedType(opened), mountedType);
    EXPECT_TRUE(fs::is_empty(disk.elsewhere));
    EXPECT_EQ(::umount2(opened.c_str(), UMOUNT_NOFOLLOW), 0) << std::strerror(errno);
}

INSTANTIATE_TEST_SUITE_P(Roads, SysfsMountRoads,
                         ::testing::Values(FileSystem{"ext4", "mkfs.ext4 -q -F", "ext4"},
                                           FileSystem{"NTFS", "mkfs.ntfs -F -Q -q", "ntfs", "ntfs3", "fuseblk"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Through a program of user space the copy is on the drive once the program has ended well after
// the unmount: a program that ended before the unmount (killed) fails it, though the partition is
// unmounted.
TEST(SysfsMountInUserSpace, AProgramGoneBeforeTheUnmountFailsIt) {
    const FileSystem ntfs{"NTFS", "mkfs.ntfs -F -Q -q", "ntfs", "ntfs3", "fuseblk"};
    std::string cannot;
    if (ExpectedMountType(ntfs, cannot) != ntfs.userSpaceType)
        GTEST_SKIP() << (cannot.empty() ? "the kernel here mounts ntfs itself" : cannot);
    LoopDisk disk;
    pid_t served = 0;
    disk.calls.mountInUserSpace = [&served](const fs::path& node, const std::string& target, const std::string& type,
                                            const std::string& options, const std::string& folder) {
        const platform::sysfs::UserSpaceMount m =
            platform::sysfs::MountInUserSpace(node, target, type, options, folder);
        served = m.pid;
        return m;
    };
    if (const std::string why = disk.Make(ntfs.mkfs); !why.empty())
        GTEST_SKIP() << why;
    std::string fsType;
    int error = 0;
    ASSERT_TRUE(disk.Mount(fsType, error)) << std::strerror(error);
    ASSERT_GT(served, 0);
    testsupport::WriteFile(disk.folder / "image.txt", "image");
    ::kill(served, SIGKILL);
    for (int i = 0; i < 15000 && ::kill(served, 0) == 0 &&
                    testsupport::ReadFile("/proc/" + std::to_string(served) + "/stat").find(") Z") == std::string::npos;
         ++i)
        ::usleep(2000);
    EXPECT_FALSE(disk.Unmount(error));
    EXPECT_EQ(error, ENOTCONN);
    EXPECT_EQ(MountedType(disk.folder), "");
}

} // namespace
