/*
 * Builds a real loop-device disk, partitioned and formatted by the sample scripts, and ties it
 * into a fixture sysfs tree so the Linux volume backend sees the kernel's partition as the tree's
 * USB stick. Make runs the whole chain in order: attach the image, run the scripts, add hub, stick
 * and disk to the tree, give the tree's sdz1 the kernel's partition number, then build the backend
 * over the kernel's /proc. Repartitioned and TakeOut keep the tree's numbers in step with the
 * kernel afterwards. The destructor unmounts, then detaches the loop device, then drops the tmpfs.
 */
#include "support/loop_disk.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

namespace fs = std::filesystem;

namespace {

std::string Quoted(const fs::path& p) {
    return "'" + p.string() + "'";
}

// diskf.sh writes an MBR with one partition from sector 2048 over the disk's first sector and
// has the kernel read it (partx); without a device manager to make the partition's node, it
// makes it. diskset.sh puts the file system on the partition.
void WriteScripts(const fs::path& dir, const std::string& mkfs) {
    // Each script runs only when given exactly one block device, and set -e ends it at the first
    // failing step with a nonzero status, which Make reports.
    const std::string head = "#!/bin/sh\nset -e\n[ $# -eq 1 ] && [ -b \"$1\" ]\n";
    // The partition node is the loop node with p1 appended, for example /dev/loop3 gives
    // /dev/loop3p1, the same node Make stats afterwards.
    const std::string part = "p=\"$1\"p1\n";
    // The sysfs size is in 512-byte sectors and the partition runs from sector 2048 to the end; le
    // writes a number as four little-endian bytes, and partx -u is tried when partx -a fails.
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
    // The partition node is appended to mkfs as its last argument; mkfs's standard output is
    // dropped, so Shell's first line is its error text.
    std::ofstream(dir / "diskset.sh") << head << part << mkfs << " \"$p\" >/dev/null\n";
    // Both sleeps keep the target folder as their working directory after the script exits: the
    // first stays in the script's process group, and setsid puts the second in a session of its
    // own.
    std::ofstream(dir / "xcopy.sh") << "#!/bin/sh\nset -e\n[ $# -eq 2 ] && [ -d \"$2\" ]\ncp -R \"$1\"/. \"$2\"/\n"
                                       "(cd \"$2\" && exec sleep 30) &\n"
                                       "setsid sh -c 'cd \"$1\" && exec sleep 30' sh \"$2\" &\n";
    for (const char* s : {"diskf.sh", "diskset.sh", "xcopy.sh"})
        fs::permissions(dir / s, fs::perms::owner_all);
}

} // namespace

// Standard error is merged into the output. The status is the exit code, or -1 when popen fails or
// the command did not exit normally. Only the text up to the first newline is returned, or all of
// it when there is none.
std::pair<int, std::string> Shell(const std::string& command) {
    std::string out;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr)
        return {-1, ""};
    char buf[512];
    // fgets reads at most 511 characters at a time, so a long line arrives in pieces that are
    // joined before the first line is cut off.
    while (std::fgets(buf, sizeof buf, p) != nullptr)
        out += buf;
    const int status = ::pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out.substr(0, out.find('\n'))};
}

// The checks run in order and the first that holds gives the reason, so a kernel with ntfs3 is
// reported even where ntfs-3g is also missing.
std::string NoNtfs3gRoad() {
    std::ifstream in("/proc/filesystems");
    for (std::string line; std::getline(in, line);)
        if (line.size() > 6 && line.compare(line.size() - 6, 6, "\tntfs3") == 0)
            return "the kernel here mounts ntfs itself";
    if (platform::sysfs::UserSpaceMountProgram("ntfs").empty())
        return "ntfs-3g is not installed";
    if (!fs::exists("/dev/fuse"))
        return "no /dev/fuse for ntfs-3g";
    return {};
}

// Every matching line overwrites type, so the last mount on folder in the table wins; a line
// without the " - " separator gives "?".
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

std::string MountOptions(const fs::path& folder) {
    std::ifstream in("/proc/self/mountinfo");
    std::string options;
    for (std::string line; std::getline(in, line);) {
        const std::size_t at = line.find(" " + folder.string() + " ");
        if (at == std::string::npos)
            continue;
        // own indexes the word after the mount point and its trailing space, which is the mount's
        // own options; the file system's options are the line's last word.
        const std::size_t own = at + folder.string().size() + 2;
        const std::size_t dash = line.find(" - ");
        options = line.substr(own, line.find(' ', own) - own);
        if (dash != std::string::npos)
            options += " " + line.substr(line.rfind(' ') + 1);
    }
    return options;
}

std::string AttachLoop(const fs::path& image, unsigned sectorSize, std::string& why) {
    const auto [attached, device] =
        Shell("losetup -f --show --sector-size " + std::to_string(sectorSize) + " " + Quoted(image));
    // A first line that is not a /dev/loop node is losetup's error, and it becomes the reason.
    if (attached != 0 || device.rfind("/dev/loop", 0) != 0) {
        why = "no loop device: " + device;
        return {};
    }
    const std::string name = fs::path(device).filename().string();
    const auto partitions = [&] {
        std::vector<std::string> found;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator("/sys/class/block/" + name, ec))
            if (fs::exists(entry.path() / "partition", ec))
                found.push_back(entry.path().filename().string());
        return found;
    };
    // A freshly attached number can still carry partitions an earlier user left on it, so they are
    // listed before and after partx -d to see whether dropping them worked.
    std::vector<std::string> stale = partitions();
    if (!stale.empty())
        Shell("partx -d " + device);
    if (const std::vector<std::string> left = partitions(); !left.empty()) {
        Shell("losetup -d " + device);
        why = device + " keeps " + left.front() + " of an earlier user (partx -d failed)";
        return {};
    }
    // name p1 is added even when no partition was listed, because diskf.sh makes the node only
    // when no block device is there, and a leftover node may carry another number.
    stale.push_back(name + "p1");
    for (const std::string& p : stale)
        ::unlink(("/dev/" + p).c_str());
    return device;
}

bool LoopReads(const fs::path& image) {
    const auto [status, line] = Shell("losetup -j " + Quoted(image));
    // A failing losetup counts as still reading, so a caller waiting for the release never takes
    // the error for it.
    return status != 0 || !line.empty();
}

// Root and the tools are checked before anything is made, so a missing one leaves no loop device;
// mkfs is checked by its first word.
std::string LoopDisk::Make(const std::string& mkfs, uint64_t backingBytes) {
    if (::geteuid() != 0)
        return "a loop device needs root";
    const std::string tool = mkfs.substr(0, mkfs.find(' '));
    for (const std::string& t : {std::string("losetup"), std::string("partx"), std::string("mknod"), tool})
        if (Shell("command -v " + t).first != 0)
            return t + " is not installed";
    image = dir / "disk.img";
    if (backingBytes != 0) {
        const fs::path at = dir / "backing";
        fs::create_directory(at);
        const std::string size = "size=" + std::to_string(backingBytes);
        if (::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size.c_str()) != 0)
            return std::string("no tmpfs for the disk's image: ") + std::strerror(errno);
        backing_ = at;
        image = at / "disk.img";
    }
    { std::ofstream(image, std::ios::binary).put('\0'); }
    fs::resize_file(image, 64u << 20);
    std::string why;
    loop = AttachLoop(image, 512, why);
    if (loop.empty())
        return why;
    WriteScripts(dir.path(), mkfs);
    if (const auto r = Shell(Quoted(dir / "diskf.sh") + " " + loop); r.first != 0)
        return "diskf.sh: " + r.second;
    if (const auto r = Shell(Quoted(dir / "diskset.sh") + " " + loop); r.first != 0)
        return "diskset.sh: " + r.second;
    struct stat st {};
    if (::stat((loop + "p1").c_str(), &st) != 0)
        return "no partition node " + loop + "p1";
    // Bus 1 gets one port with device 1-1 and disk sdz at 8:240 with sg9 and one partition, so
    // sdz1 is 8:241 until PointPartition gives its node the kernel's number.
    t.RootHub(1, 1, 480);
    t.UsbDevice("usb1", 1, 480);
    t.Disk("sdz", 8, 240, "1-1", "sg9", 1, "SIM", "Stick");
    if (const std::string why = PointPartition(st.st_rdev); !why.empty())
        return why;
    platform::sysfs::Roots roots = t.Roots();
    // Only sys and dev stay in the tree; the backend reads the kernel's mount table, where the
    // real mount appears.
    roots.proc = "/proc";
    ops = std::make_unique<platform::sysfs::SysfsVolumeOps>(roots, calls);
    std::vector<platform::VolumeInfo> volumes;
    if (!ops->ListVolumes(Sg(), volumes) || volumes.size() != 1)
        return "the tree's stick has no partition";
    partition = volumes[0];
    fs::create_directories(dir / "copy" / "sub");
    std::ofstream(dir / "copy" / "image.txt") << "image";
    std::ofstream(dir / "copy" / "sub" / "part.bin") << "part";
    return {};
}

std::string LoopDisk::PointPartition(dev_t rdev) {
    const fs::path node = t.Roots().dev / "sdz1";
    // The old node is removed first so that mknod does not fail on an existing file.
    fs::remove(node);
    if (::mknod(node.c_str(), S_IFBLK | 0600, rdev) != 0)
        return std::string("mknod: ") + std::strerror(errno);
    // The kernel's mount table names the partition by its own device number.
    const fs::path link =
        t.Roots().sys / "dev" / "block" / (std::to_string(major(rdev)) + ":" + std::to_string(minor(rdev)));
    std::error_code ec;
    // Links from earlier numbers are dropped before the new link is made, so only the current
    // number leads to sdz1.
    ForgetPartitionNumbers();
    fs::remove(link, ec);
    fs::create_directory_symlink(fs::canonical(t.Roots().sys / "class" / "block" / "sdz1"), link);
    return {};
}

void LoopDisk::ForgetPartitionNumbers() {
    // Whoever pointed it last (a batch in another process may have), no number of the kernel's
    // leads to the tree's partition any more: the kernel gives a freed number to another
    // test's loop device.
    std::error_code ec;
    const fs::path partition = fs::canonical(t.Roots().sys / "class" / "block" / "sdz1", ec);
    std::vector<fs::path> links;
    for (const auto& entry : fs::directory_iterator(t.Roots().sys / "dev" / "block", ec))
        if (entry.path().filename() != "8:241" && fs::canonical(entry.path(), ec) == partition)
            links.push_back(entry.path());
    for (const fs::path& link : links)
        fs::remove(link, ec);
}

std::string LoopDisk::Repartitioned() {
    const std::string name = fs::path(loop).filename().string() + "p1";
    std::ifstream in("/sys/class/block/" + name + "/dev");
    unsigned maj = 0;
    unsigned min = 0;
    char colon = 0;
    if (!(in >> maj >> colon >> min) || colon != ':')
        return "no partition " + name;
    return PointPartition(makedev(maj, min));
}

LoopDisk::~LoopDisk() {
    // The unmounts are lazy and do not follow links, so a busy mount or a missing folder does not
    // stop the cleanup.
    for (const fs::path& f : {folder, elsewhere})
        ::umount2(f.c_str(), MNT_DETACH | UMOUNT_NOFOLLOW);
    // After TakeOut the loop number may belong to another test, so it is neither partx'd nor
    // detached here.
    if (!loop.empty() && !takenOut_) {
        Shell("partx -d " + loop);
        Shell("losetup -d " + loop);
        ::unlink((loop + "p1").c_str());
    }
    // The tmpfs goes last, after the loop device that reads its image.
    if (!backing_.empty())
        ::umount2(backing_.c_str(), MNT_DETACH);
}

void LoopDisk::TakeOut() {
    // The tree stops mapping the number before the loop device is detached, so a number the kernel
    // hands out again cannot lead to sdz1.
    ForgetPartitionNumbers();
    Shell("losetup -d " + loop);
    takenOut_ = true;
}

bool LoopDisk::Mount(std::string& fsType, int& error) {
    std::string mountPoint;
    platform::MountObstacle obstacle;
    // Success also needs the backend to report folder itself as the mount point.
    return ops->Mount(partition, folder.string(), mountPoint, fsType, error, obstacle) && mountPoint == folder.string();
}

bool LoopDisk::Unmount(int& error) {
    return ops->Dismount(ops->ResolveVolume(folder.string()), error);
}

} // namespace testsupport
