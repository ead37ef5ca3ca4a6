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
#include "platform/linux/sysfs_volume_ops.h"
#include "support/sysfs_tree_builder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using platform::sysfs::SysfsVolumeOps;

// The first line a command prints, and its exit status.
std::pair<int, std::string> Shell(const std::string& command) {
    std::string out;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr)
        return {-1, ""};
    char buf[512];
    while (std::fgets(buf, sizeof buf, p) != nullptr)
        out += buf;
    const int status = ::pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out.substr(0, out.find('\n'))};
}

std::string Quoted(const fs::path& p) {
    return "'" + p.string() + "'";
}

// The sample scripts: diskf.sh writes an MBR with one partition from sector 2048 over the disk's
// first sector and has the kernel read it (partx); without a device manager to make the
// partition's node, it makes it. diskset.sh puts the file system on the partition. xcopy.sh
// copies its first argument's contents into its second and leaves two processes working in it:
// one in its process group, one in a session of its own.
void WriteScripts(const fs::path& dir, const std::string& mkfs) {
    const std::string head = "#!/bin/sh\nset -e\n[ $# -eq 1 ] && [ -b \"$1\" ]\n";
    const std::string part = "p=\"$1\"p1\n";
    std::ofstream(dir / "diskf.sh")
        << head << part
        << "sectors=$(( $(cat /sys/class/block/$(basename \"$1\")/size) - 2048 ))\n"
           "le() { v=$1; for i in 1 2 3 4; do printf \"\\\\$(printf %o $((v % 256)))\"; v=$((v / 256)); done; }\n"
           "{ head -c 446 /dev/zero; printf '\\000\\000\\000\\000\\014\\000\\000\\000'; le 2048; le $sectors;\n"
           "  head -c 48 /dev/zero; printf '\\125\\252'; } | dd of=\"$1\" bs=512 count=1 iflag=fullblock "
           "conv=notrunc,fsync 2>/dev/null\n"
           "partx -a \"$1\" 2>/dev/null || partx -u \"$1\"\n"
           "if [ ! -b \"$p\" ]; then\n"
           "  dev=$(cat /sys/class/block/$(basename \"$p\")/dev)\n"
           "  mknod \"$p\" b \"${dev%:*}\" \"${dev#*:}\"\nfi\n";
    std::ofstream(dir / "diskset.sh") << head << part << mkfs << " \"$p\" >/dev/null\n";
    std::ofstream(dir / "xcopy.sh") << "#!/bin/sh\nset -e\n[ $# -eq 2 ] && [ -d \"$2\" ]\ncp -R \"$1\"/. \"$2\"/\n"
                                       "(cd \"$2\" && exec sleep 30) &\n"
                                       "setsid sh -c 'cd \"$1\" && exec sleep 30' sh \"$2\" &\n";
    for (const char* s : {"diskf.sh", "diskset.sh", "xcopy.sh"})
        fs::permissions(dir / s, fs::perms::owner_all);
}

// The type the kernel's mount table gives the mount on folder ("" when nothing is mounted there).
std::string MountedType(const fs::path& folder) {
    std::ifstream in("/proc/self/mountinfo");
    std::string type;
    for (std::string line; std::getline(in, line);) {
        if (line.find(" " + folder.string() + " ") == std::string::npos)
            continue;
        const std::size_t dash = line.find(" - ");
        type = dash == std::string::npos ? "?" : line.substr(dash + 3, line.find(' ', dash + 3) - dash - 3);
    }
    return type;
}

bool KernelLists(const std::string& type) {
    std::ifstream in("/proc/filesystems");
    for (std::string line; std::getline(in, line);)
        if (line.size() > type.size() && line.compare(line.size() - type.size(), type.size(), type) == 0 &&
            (line[line.size() - type.size() - 1] == '\t'))
            return true;
    return false;
}

// A file-backed disk on a loop device, partitioned and formatted by the sample scripts, and the
// backend on a tree whose USB stick's partition is that loop device's partition.
class LoopDisk {
public:
    // "" when it is ready, else why it cannot be made here.
    std::string Make(const std::string& mkfs) {
        if (::geteuid() != 0)
            return "a loop device needs root";
        const std::string tool = mkfs.substr(0, mkfs.find(' '));
        for (const std::string& t : {std::string("losetup"), std::string("partx"), std::string("mknod"), tool})
            if (Shell("command -v " + t).first != 0)
                return t + " is not installed";
        const fs::path image = dir / "disk.img";
        { std::ofstream(image, std::ios::binary).put('\0'); }
        fs::resize_file(image, 64u << 20);
        const auto [attached, device] = Shell("losetup -f --show " + Quoted(image));
        if (attached != 0 || device.rfind("/dev/loop", 0) != 0)
            return "no loop device: " + device;
        loop = device;
        WriteScripts(dir.path(), mkfs);
        if (const auto r = Shell(Quoted(dir / "diskf.sh") + " " + loop); r.first != 0)
            return "diskf.sh: " + r.second;
        if (const auto r = Shell(Quoted(dir / "diskset.sh") + " " + loop); r.first != 0)
            return "diskset.sh: " + r.second;
        struct stat st {};
        if (::stat((loop + "p1").c_str(), &st) != 0)
            return "no partition node " + loop + "p1";
        t.RootHub(1, 1, 480);
        t.UsbDevice("usb1", 1, 480);
        t.Disk("sdz", 8, 240, "1-1", "sg9", 1, "SIM", "Stick");
        const fs::path node = t.Roots().dev / "sdz1";
        fs::remove(node);
        if (::mknod(node.c_str(), S_IFBLK | 0600, st.st_rdev) != 0)
            return std::string("mknod: ") + std::strerror(errno);
        // The kernel's mount table names the partition by its own device number.
        fs::create_directory_symlink(fs::canonical(t.Roots().sys / "class" / "block" / "sdz1"),
                                     t.Roots().sys / "dev" / "block" /
                                         (std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev))));
        platform::sysfs::Roots roots = t.Roots();
        roots.proc = "/proc";
        ops = std::make_unique<SysfsVolumeOps>(roots, platform::sysfs::HostDiskCalls());
        std::vector<platform::VolumeInfo> volumes;
        if (!ops->ListVolumes((t.Roots().dev / "sg9").string(), volumes) || volumes.size() != 1)
            return "the tree's stick has no partition";
        partition = volumes[0];
        fs::create_directories(dir / "copy" / "sub");
        std::ofstream(dir / "copy" / "image.txt") << "image";
        std::ofstream(dir / "copy" / "sub" / "part.bin") << "part";
        return {};
    }
    ~LoopDisk() {
        for (const fs::path& f : {folder, elsewhere})
            ::umount2(f.c_str(), MNT_DETACH | UMOUNT_NOFOLLOW);
        if (!loop.empty()) {
            Shell("partx -d " + loop);
            Shell("losetup -d " + loop);
            ::unlink((loop + "p1").c_str());
        }
    }
    bool Mount(std::string& fsType, int& error) {
        std::string mountPoint;
        return ops->Mount(partition, folder.string(), mountPoint, fsType, error) && mountPoint == folder.string();
    }
    bool Unmount(int& error) { return ops->Dismount(ops->ResolveVolume(folder.string()), error); }

    testsupport::TempDir dir;
    testsupport::SysfsTreeBuilder t{dir / "tree"};
    std::string loop;
    std::unique_ptr<SysfsVolumeOps> ops;
    platform::VolumeInfo partition;
    fs::path folder = fs::canonical(dir.path()) / "mnt" / "Port_1";
    fs::path elsewhere = fs::canonical(dir.path()) / "elsewhere";
};

struct FileSystem {
    const char* name;
    const char* mkfs;
    const char* type; // as the probe names it, and the kernel
};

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

    ASSERT_EQ(Shell("dd if=/dev/zero of=" + disk.loop + "p1 bs=1M count=2 conv=fsync").first, 0);
    EXPECT_FALSE(disk.Mount(fsType, error));
    EXPECT_EQ(error, EMEDIUMTYPE);
    EXPECT_EQ(fsType, "");
    EXPECT_EQ(MountedType(disk.folder), "");
}

} // namespace
