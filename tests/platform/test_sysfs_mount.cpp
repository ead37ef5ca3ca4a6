// A partition that a station's scripts really made, mounted by the Linux backend: a file-backed
// disk (a loop device) is partitioned and formatted by sample scripts, the backend mounts its
// partition at the folder it is told (the file system type found as the system's mount finds
// it), the copy script copies onto it, and the files are on the partition after the unmount.
// The disk's place in the tree is a USB stick of a fixture tree whose partition node is the
// loop device's own. Needs root, loop devices, partx and mkfs.ext4 (a CI machine of the
// station's kind has them); elsewhere the test is skipped and says why.
#include "platform/linux/sysfs_volume_ops.h"
#include "support/sysfs_tree_builder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

// The sample scripts: diskf.sh writes an MBR with one Linux partition from sector 2048 over
// the disk's first sector and has the kernel read it (partx); without a device manager to make
// the partition's node, it makes it. diskset.sh puts an ext4 file system on the partition.
// xcopy.sh copies its first argument's contents into its second.
void WriteScripts(const fs::path& dir) {
    const std::string head = "#!/bin/sh\nset -e\n[ $# -eq 1 ] && [ -b \"$1\" ]\n";
    const std::string part = "p=\"$1\"p1\n";
    std::ofstream(dir / "diskf.sh")
        << head << part
        << "sectors=$(( $(cat /sys/class/block/$(basename \"$1\")/size) - 2048 ))\n"
           "le() { v=$1; for i in 1 2 3 4; do printf \"\\\\$(printf %o $((v % 256)))\"; v=$((v / 256)); done; }\n"
           "{ head -c 446 /dev/zero; printf '\\000\\000\\000\\000\\203\\000\\000\\000'; le 2048; le $sectors;\n"
           "  head -c 48 /dev/zero; printf '\\125\\252'; } | dd of=\"$1\" bs=512 count=1 iflag=fullblock "
           "conv=notrunc,fsync 2>/dev/null\n"
           "partx -a \"$1\" 2>/dev/null || partx -u \"$1\"\n"
           "if [ ! -b \"$p\" ]; then\n"
           "  dev=$(cat /sys/class/block/$(basename \"$p\")/dev)\n"
           "  mknod \"$p\" b \"${dev%:*}\" \"${dev#*:}\"\nfi\n";
    std::ofstream(dir / "diskset.sh") << head << part << "mkfs.ext4 -q -F \"$p\"\n";
    std::ofstream(dir / "xcopy.sh") << "#!/bin/sh\nset -e\n[ $# -eq 2 ] && [ -d \"$2\" ]\ncp -R \"$1\"/. \"$2\"/\n";
    for (const char* s : {"diskf.sh", "diskset.sh", "xcopy.sh"})
        fs::permissions(dir / s, fs::perms::owner_all);
}

bool Mounted(const fs::path& folder) {
    std::ifstream in("/proc/self/mountinfo");
    for (std::string line; std::getline(in, line);)
        if (line.find(" " + folder.string() + " ") != std::string::npos)
            return true;
    return false;
}

TEST(SysfsMountOnAFileBackedDisk, ScriptsPartitionAndFormatTheBackendMountsAndTheCopyStays) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "the scripts only checked their arguments elsewhere: a loop device needs root";
    for (const char* tool : {"losetup", "partx", "mkfs.ext4", "mknod", "dd"})
        if (Shell(std::string("command -v ") + tool).first != 0)
            GTEST_SKIP() << tool << " is not installed";
    testsupport::TempDir dir;
    const fs::path image = dir / "disk.img";
    { std::ofstream(image, std::ios::binary).put('\0'); }
    fs::resize_file(image, 32u << 20);
    const auto [attached, loop] = Shell("losetup -f --show " + Quoted(image));
    if (attached != 0 || loop.rfind("/dev/loop", 0) != 0)
        GTEST_SKIP() << "no loop device: " << loop;
    struct Detach {
        std::string loop;
        fs::path folder, elsewhere;
        ~Detach() {
            for (const fs::path& f : {folder, elsewhere})
                ::umount2(f.c_str(), MNT_DETACH | UMOUNT_NOFOLLOW);
            Shell("partx -d " + loop);
            Shell("losetup -d " + loop);
            ::unlink((loop + "p1").c_str());
        }
    } detach{loop, dir / "mnt" / "Port_1", dir / "elsewhere"};

    WriteScripts(dir.path());
    ASSERT_EQ(Shell(Quoted(dir / "diskf.sh") + " " + loop), std::make_pair(0, std::string())) << "diskf.sh";
    ASSERT_EQ(Shell(Quoted(dir / "diskset.sh") + " " + loop).first, 0) << "diskset.sh";

    // The tree: a USB stick whose partition node is the loop device's partition.
    struct stat st {};
    ASSERT_EQ(::stat((loop + "p1").c_str(), &st), 0);
    testsupport::SysfsTreeBuilder t(dir / "tree");
    t.RootHub(1, 1, 480);
    t.UsbDevice("usb1", 1, 480);
    t.Disk("sdz", 8, 240, "1-1", "sg9", 1, "SIM", "Stick");
    const fs::path node = t.Roots().dev / "sdz1";
    fs::remove(node);
    ASSERT_EQ(::mknod(node.c_str(), S_IFBLK | 0600, st.st_rdev), 0);
    SysfsVolumeOps ops(t.Roots(), platform::sysfs::HostDiskCalls());
    EXPECT_EQ(ops.DiskNode((t.Roots().dev / "sg9").string()), (t.Roots().dev / "sdz").string());
    std::vector<platform::VolumeInfo> volumes;
    ASSERT_TRUE(ops.ListVolumes((t.Roots().dev / "sg9").string(), volumes));
    ASSERT_EQ(volumes.size(), 1u);

    fs::create_directories(dir / "copy" / "sub");
    std::ofstream(dir / "copy" / "image.txt") << "image";
    std::ofstream(dir / "copy" / "sub" / "part.bin") << "part";
    std::string mountPoint;
    int error = 0;
    ASSERT_TRUE(ops.Mount(volumes[0], detach.folder.string(), mountPoint, error)) << std::strerror(error);
    EXPECT_EQ(mountPoint, detach.folder.string());
    EXPECT_TRUE(Mounted(detach.folder));
    EXPECT_EQ(Shell(Quoted(dir / "xcopy.sh") + " " + Quoted(dir / "copy") + " " + Quoted(detach.folder)).first, 0);
    ASSERT_EQ(::umount2(detach.folder.c_str(), 0), 0);
    EXPECT_FALSE(fs::exists(detach.folder / "image.txt"));

    // Mounted again, the partition holds the copy.
    ASSERT_TRUE(ops.Mount(volumes[0], detach.folder.string(), mountPoint, error)) << std::strerror(error);
    EXPECT_EQ(testsupport::ReadFile(detach.folder / "image.txt"), "image");
    EXPECT_EQ(testsupport::ReadFile(detach.folder / "sub" / "part.bin"), "part");
    ASSERT_EQ(::umount2(detach.folder.c_str(), 0), 0);

    // A link in place of the folder is refused: the mount would go where it points.
    fs::remove(detach.folder);
    fs::create_directory(detach.elsewhere);
    fs::create_directory_symlink(detach.elsewhere, detach.folder);
    EXPECT_FALSE(ops.Mount(volumes[0], detach.folder.string(), mountPoint, error));
    EXPECT_EQ(error, ELOOP);
    EXPECT_FALSE(Mounted(detach.elsewhere));
    fs::remove(detach.folder);

    // A partition with no file system on it is not mounted.
    ASSERT_EQ(Shell("dd if=/dev/zero of=" + loop + "p1 bs=1M count=2 conv=fsync").first, 0);
    EXPECT_FALSE(ops.Mount(volumes[0], detach.folder.string(), mountPoint, error));
    EXPECT_NE(error, 0);
    EXPECT_TRUE(mountPoint.empty());
}

} // namespace
