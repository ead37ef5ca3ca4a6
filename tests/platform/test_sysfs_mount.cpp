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
#include "support/loop_disk.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::LoopDisk;
using testsupport::MountedType;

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
    const char* type; // as the probe names it, and the kernel
};

void PrintTo(const FileSystem& f, std::ostream* os) {
    *os << f.name;
}

class SysfsMountOnAFileBackedDisk : public ::testing::TestWithParam<FileSystem> {};

TEST_P(SysfsMountOnAFileBackedDisk, MountedByItsTypeCopiedOntoUnmountedAndReadBack) {
    const FileSystem& f = GetParam();
    LoopDisk disk;
    if (const std::string why = disk.Make(f.mkfs); !why.empty())
        GTEST_SKIP() << why;
    std::string fsType;
    int error = 0;
    if (!disk.Mount(fsType, error) && error == ENODEV && fsType == f.type && !KernelLists(f.type))
        GTEST_SKIP() << "the kernel here cannot mount " << f.type << ": it has no driver for it and loads none ("
                     << std::strerror(error) << ")";
    ASSERT_EQ(error, 0) << std::strerror(error);
    EXPECT_EQ(fsType, f.type);
    EXPECT_EQ(MountedType(disk.folder), f.type);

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
            ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(holder, 0);
    std::error_code ec;
    for (int i = 0; i < 500 && fs::read_symlink("/proc/" + std::to_string(holder) + "/cwd", ec) != disk.folder; ++i)
        ::usleep(2000);
    EXPECT_FALSE(disk.Unmount(error));
    EXPECT_EQ(error, EBUSY);
    EXPECT_EQ(MountedType(disk.folder), f.type);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ASSERT_TRUE(disk.Unmount(error)) << std::strerror(error);
    EXPECT_EQ(MountedType(disk.folder), "");
}

INSTANTIATE_TEST_SUITE_P(FileSystems, SysfsMountOnAFileBackedDisk,
                         ::testing::Values(FileSystem{"ext4", "mkfs.ext4 -q -F", "ext4"},
                                           FileSystem{"FAT32", "mkfs.vfat -F 32", "vfat"},
                                           FileSystem{"exFAT", "mkfs.exfat", "exfat"}),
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

} // namespace
