/*
 * Reads the kernel's device and mount state through the folders in Roots: sysfs attributes, the
 * proc folder's mountinfo and swaps, and nodes under the dev root. Names are checked by
 * IsDeviceName before they join a path, and folder listings come back in natural order. Block
 * names are found from a device number, a /dev node or any path. UnderlyingWalk follows slaves,
 * loop backing files and partitions down to whole disks. HostDiskReasons runs that walk from the
 * system mounts, the program's folder and swap to name the disks the host runs on.
 */
#include "platform/linux/sysfs_tree.h"

#include "platform/paths.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform::sysfs {

namespace fs = std::filesystem;

// Gives nullopt only when the file cannot be opened; an empty file gives "". Trailing whitespace,
// such as the newline after "8:16", is dropped.
std::optional<std::string> ReadAttr(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    // Attribute files are small; read at most 64 KiB so a strange file cannot grow without bound.
    while (text.size() < 65536 && in.read(buffer, sizeof buffer).gcount() > 0)
        text.append(buffer, static_cast<size_t>(in.gcount()));
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    return text;
}

// An unreadable folder gives an empty list, and an error partway through ends it with the names so
// far. The sort puts "sd9" before "sd10".
std::vector<std::string> ListNames(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end(), NaturalLess);
    return names;
}

// Only letters, digits and - . _ : are allowed, so a name holds no slash, and ".." anywhere is
// refused; this lets the name be joined to a path.
bool IsDeviceName(const std::string& name) {
    if (name.empty() || name.size() > 200 || name.find("..") != std::string::npos)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == ':';
    });
}

// Digit runs compare as numbers and other characters by char value. For "sd9" against "sd10", s
// and d match, then the runs "9" and "10" have lengths 1 and 2, so the result is true.
bool NaturalLess(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = std::isdigit(static_cast<unsigned char>(a[i]));
        const bool db = std::isdigit(static_cast<unsigned char>(b[j]));
        if (da && db) {
            size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei])))
                ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej])))
                ++ej;
            // Compare the digit runs by value: drop leading zeros, then length, then text.
            size_t si = i, sj = j;
            // The last digit is kept, so "000" compares as "0". "a007" and "a7" reach their ends
            // equal, and neither is less.
            while (si + 1 < ei && a[si] == '0')
                ++si;
            while (sj + 1 < ej && b[sj] == '0')
                ++sj;
            if (ei - si != ej - sj)
                return ei - si < ej - sj;
            const int c = a.compare(si, ei - si, b, sj, ej - sj);
            if (c != 0)
                return c < 0;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    // When one string runs out, the one with less left over is less; equal leftovers give false.
    return a.size() - i < b.size() - j;
}

namespace {

// Undoes the octal escapes (\040 and kin) of mountinfo and /proc/swaps fields.
std::string Unescape(const std::string& s) {
    std::string out;
    auto octal = [](char c) { return c >= '0' && c <= '7'; };
    for (size_t i = 0; i < s.size(); ++i) {
        // Three octal digits make one byte: "\040" is 4*8+0 = 32, a space. A backslash without
        // three octal digits after it is copied as is.
        if (s[i] == '\\' && i + 3 < s.size() && octal(s[i + 1]) && octal(s[i + 2]) && octal(s[i + 3])) {
            out.push_back(static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

fs::path ClassBlock(const Roots& roots, const std::string& name) {
    return roots.sys / "class" / "block" / name;
}

// Compares whole components, not text: "/mnt/ab" is not under "/mnt/a", and every absolute path is
// under "/".
bool IsUnder(const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty())
            continue; // trailing separator
        if (i == inner.end() || *i != *o)
            return false;
    }
    return true;
}

// The mount whose mount point is the longest prefix of path.
const MountEntry* MountHolding(const std::vector<MountEntry>& mounts, const fs::path& path) {
    const MountEntry* best = nullptr;
    size_t bestLen = 0;
    for (const MountEntry& m : mounts) {
        // With >=, of two entries with the same mount point the later one in the list wins.
        if (IsUnder(path, m.mountPoint) && (best == nullptr || m.mountPoint.size() >= bestLen)) {
            best = &m;
            bestLen = m.mountPoint.size();
        }
    }
    return best;
}

std::string BlockNameOfMount(const Roots& roots, const MountEntry& m) {
    // The device number is tried first; when it names no block folder, the source node is tried.
    std::string name = BlockNameFromMajMin(roots, m.majMin);
    if (name.empty())
        name = BlockNameFromNode(roots, m.source);
    return name;
}

// The walk from a block device down to the whole disks under it. The mount table is read
// only when a loop device needs it.
struct UnderlyingWalk {
    // Held by reference, so the walk must end before roots does.
    const Roots& roots;
    // Names already visited, so each device is walked once and a cycle ends.
    std::set<std::string> seen;
    std::set<std::string> out;
    // Filled on first use by Mounts(), so a walk that meets no loop device never reads mountinfo.
    std::optional<std::vector<MountEntry>> mounts;

    const std::vector<MountEntry>& Mounts() {
        if (!mounts)
            mounts = ReadMountInfo(roots);
        return *mounts;
    }

    // A loop device stands on the file system that holds its backing file.
    bool CollectLoop(const std::string& name, int depth) {
        std::optional<std::string> file = ReadAttr(ClassBlock(roots, name) / "loop" / "backing_file");
        // Only an absolute backing path is followed.
        if (!file || file->empty() || file->front() != '/')
            return false;
        const std::string deleted = " (deleted)";
        // A trailing " (deleted)" is cut so the path can still find its mount.
        if (file->size() > deleted.size() && file->compare(file->size() - deleted.size(), deleted.size(), deleted) == 0)
            file->resize(file->size() - deleted.size());
        const MountEntry* m = MountHolding(Mounts(), *file);
        const std::string block = m ? BlockNameOfMount(roots, *m) : std::string();
        if (block.empty())
            return false;
        const size_t before = out.size();
        Collect(block, depth + 1);
        // True only when new disks were added. When the backing disk was already in out, Collect
        // goes on to DiskOfBlock, which adds the loop name itself as a disk.
        return out.size() != before;
    }

    void Collect(const std::string& name, int depth) {
        // A depth above 16, an invalid name or a name seen before ends this branch.
        if (depth > 16 || !IsDeviceName(name) || !seen.insert(name).second)
            return;
        // A stacked device (device mapper, md): the disks under each of its members.
        const std::vector<std::string> slaves = ListNames(ClassBlock(roots, name) / "slaves");
        if (!slaves.empty()) {
            for (const std::string& s : slaves)
                Collect(s, depth + 1);
            return;
        }
        if (CollectLoop(name, depth))
            return;
        // The device is neither stacked nor a backed loop. A partition goes on to its disk, a
        // whole disk is added, and an unresolvable name adds nothing.
        const std::string disk = DiskOfBlock(roots, name);
        if (disk.empty())
            return;
        if (disk != name)
            Collect(disk, depth + 1); // a partition: its disk
        else
            out.insert(disk);
    }
};

// emplace keeps the first reason given for a disk, so a disk that holds both "/" and swap keeps
// the reason found first.
void AddDisksOf(const Roots& roots, const std::string& name, const std::string& reason,
                std::map<std::string, std::string>& disks) {
    if (name.empty())
        return;
    for (const std::string& d : UnderlyingDisks(roots, name))
        disks.emplace(d, reason);
}

} // namespace

// A missing mountinfo file yields no text and so an empty list.
std::vector<MountEntry> ReadMountInfo(const Roots& roots) {
    std::ifstream in(roots.proc / "self" / "mountinfo");
    std::ostringstream text;
    text << in.rdbuf();
    return ParseMountInfo(text.str());
}

std::vector<MountEntry> ParseMountInfo(const std::string& text) {
    std::vector<MountEntry> mounts;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        std::string w;
        while (fields >> w)
            f.push_back(w);
        // id parent maj:min root mountpoint options [optional...] - fstype source superoptions
        auto dash = std::find(f.begin(), f.end(), "-");
        // A line needs six fields before the separator and fstype and source after it; other lines
        // are skipped. For example, "40 1 8:1 / /data rw - ext4 /dev/sda1 rw" gives 8:1, /data,
        // ext4 and /dev/sda1.
        if (f.size() < 7 || dash == f.end() || dash - f.begin() < 6 || f.end() - dash < 3)
            continue;
        MountEntry m;
        m.majMin = f[2];
        m.mountPoint = Unescape(f[4]);
        m.fsType = *(dash + 1);
        m.source = Unescape(*(dash + 2));
        mounts.push_back(std::move(m));
    }
    return mounts;
}

std::string BlockNameFromMajMin(const Roots& roots, const std::string& majMin) {
    // Only digits and colons pass, with a colon that is neither first nor last. The dev/block link
    // is then resolved, and its folder name, say sdb, is kept only when class/block has it.
    const size_t colon = majMin.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= majMin.size() ||
        !std::all_of(majMin.begin(), majMin.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == ':'; }))
        return {};
    std::error_code ec;
    const fs::path target = fs::canonical(roots.sys / "dev" / "block" / majMin, ec);
    if (ec)
        return {};
    const std::string name = target.filename().string();
    return fs::exists(ClassBlock(roots, name), ec) ? name : std::string();
}

std::string BlockNameFromNode(const Roots& roots, const std::string& node) {
    const std::string prefix = "/dev/";
    if (node.rfind(prefix, 0) != 0)
        return {};
    std::string rel = node.substr(prefix.size());
    if (rel.find("..") != std::string::npos)
        return {};
    std::error_code ec;
    // A device-mapper node is matched by scanning the dm-* blocks for the same dm/name; if none
    // matches, the path is still followed below.
    if (rel.rfind("mapper/", 0) == 0) {
        const std::string dmName = rel.substr(7);
        for (const std::string& b : ListNames(roots.sys / "block"))
            if (b.rfind("dm-", 0) == 0 && ReadAttr(roots.sys / "block" / b / "dm" / "name") == dmName)
                return b;
    }
    // A plain name such as "sda1" is taken directly when class/block has it.
    if (rel.find('/') == std::string::npos && IsDeviceName(rel) && fs::exists(ClassBlock(roots, rel), ec))
        return rel;
    // A link such as /dev/disk/by-uuid/..., or a node under another name: follow it, then
    // ask the node itself.
    const fs::path nodePath = roots.dev / rel;
    // Resolved under roots.dev. A target that is a block node without a known name falls back to
    // its device number.
    const fs::path target = fs::canonical(nodePath, ec);
    if (!ec) {
        std::string name = target.filename().string();
        if (IsDeviceName(name) && fs::exists(ClassBlock(roots, name), ec))
            return name;
        struct stat st {};
        if (::stat(target.c_str(), &st) == 0 && S_ISBLK(st.st_mode))
            return BlockNameFromMajMin(roots,
                                       std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)));
    }
    return {};
}

std::string DiskOfBlock(const Roots& roots, const std::string& name) {
    if (!IsDeviceName(name))
        return {};
    std::error_code ec;
    // A partition's canonical folder sits inside its disk's folder (…/sda/sda1) and holds a
    // partition file, so the parent's name is the disk; anything else is its own disk.
    const fs::path p = fs::canonical(ClassBlock(roots, name), ec);
    if (ec)
        return {};
    if (fs::exists(p / "partition", ec))
        return p.parent_path().filename().string();
    return name;
}

std::set<std::string> UnderlyingDisks(const Roots& roots, const std::string& name) {
    // A fresh walk on each call, so mountinfo is read at most once per call.
    UnderlyingWalk walk{roots, {}, {}, {}};
    walk.Collect(name, 0);
    return walk.out;
}

bool HasHardwareDevice(const Roots& roots, const std::string& name) {
    const std::string disk = DiskOfBlock(roots, name);
    std::error_code ec;
    // A block whose disk has no device link gives false.
    return !disk.empty() && fs::exists(ClassBlock(roots, disk) / "device", ec);
}

std::vector<std::string> HoldersOf(const Roots& roots, const std::string& name) {
    std::vector<std::string> holders;
    if (!IsDeviceName(name))
        return holders;
    // Collects the holders of the block itself and, for a whole disk, of each partition entry,
    // that is, each entry with a partition file.
    auto add = [&](const std::string& block) {
        for (const std::string& h : ListNames(ClassBlock(roots, block) / "holders"))
            holders.push_back(h);
    };
    add(name);
    if (DiskOfBlock(roots, name) == name)
        for (const std::string& entry : ListNames(roots.sys / "block" / name))
            if (IsDeviceName(entry) && ReadAttr(roots.sys / "block" / name / entry / "partition"))
                add(entry);
    return holders;
}

std::vector<PartitionExtent> KernelPartitions(const Roots& roots, const std::string& disk) {
    std::vector<PartitionExtent> parts;
    if (!IsDeviceName(disk))
        return parts;
    const auto number = [](const std::optional<std::string>& text) -> std::optional<uint64_t> {
        // At most 19 digits, so std::stoull cannot overflow 64 bits.
        if (!text || text->empty() || text->size() > 19 ||
            !std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        return std::stoull(*text);
    };
    for (const std::string& entry : ListNames(roots.sys / "block" / disk)) {
        if (!IsDeviceName(entry))
            continue;
        const fs::path dir = roots.sys / "block" / disk / entry;
        const std::optional<uint64_t> n = number(ReadAttr(dir / "partition"));
        // Entries without a partition number, or with 0 or a number above 32 bits, are skipped; a
        // missing start becomes 0.
        if (!n || *n == 0 || *n > 0xFFFFFFFFull)
            continue;
        parts.push_back({static_cast<uint32_t>(*n), number(ReadAttr(dir / "start")).value_or(0)});
    }
    // Sorted by number, since the listing is ordered by name.
    std::sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
    return parts;
}

std::vector<std::string> MountsOf(const Roots& roots, const std::string& name) {
    // The name always joins the set, and a whole disk adds its partitions, so a mount on sda1
    // counts for sda.
    std::set<std::string> blocks{name};
    if (IsDeviceName(name) && DiskOfBlock(roots, name) == name)
        for (const std::string& entry : ListNames(roots.sys / "block" / name))
            if (IsDeviceName(entry) && ReadAttr(roots.sys / "block" / name / entry / "partition"))
                blocks.insert(entry);
    std::vector<std::string> mountPoints;
    // mountinfo is read afresh on each call.
    for (const MountEntry& m : ReadMountInfo(roots))
        if (blocks.count(BlockNameOfMount(roots, m)))
            mountPoints.push_back(m.mountPoint);
    return mountPoints;
}

bool IsOnHostDisk(const Roots& roots, const std::string& name, const std::set<std::string>& hostDisks) {
    const std::set<std::string> under = UnderlyingDisks(roots, name);
    return std::any_of(under.begin(), under.end(), [&](const std::string& d) { return hostDisks.count(d) != 0; });
}

bool IsRemoteFsType(const std::string& t) {
    // Exact names only.
    static const char* const kRemote[] = {"nfs",  "nfs4",      "cifs",       "smb3",  "smbfs", "9p",         "afs",
                                          "ceph", "glusterfs", "fuse.sshfs", "sshfs", "davfs", "fuse.davfs2"};
    return std::any_of(std::begin(kRemote), std::end(kRemote), [&](const char* r) { return t == r; });
}

std::map<std::string, std::string> HostDiskReasons(const Roots& roots) {
    std::map<std::string, std::string> disks;
    const std::vector<MountEntry> mounts = ReadMountInfo(roots);
    // A mount on one of these points adds the disks under its block, with the mount point as the
    // reason.
    static const char* const kSystemMounts[] = {"/", "/boot", "/boot/efi", "/usr", "/var", "/home"};
    for (const MountEntry& m : mounts)
        if (std::any_of(std::begin(kSystemMounts), std::end(kSystemMounts),
                        [&](const char* s) { return m.mountPoint == s; }))
            AddDisksOf(roots, BlockNameOfMount(roots, m), m.mountPoint, disks);

    std::error_code ec;
    // The mount holding the program's folder adds its disks too. An empty path from a failed
    // resolution matches no mount.
    fs::path program = roots.programDir.empty() ? platform::ProgramDir() : roots.programDir;
    program = fs::weakly_canonical(program, ec);
    if (const MountEntry* m = MountHolding(mounts, program))
        AddDisksOf(roots, BlockNameOfMount(roots, *m), m->mountPoint, disks);

    std::ifstream swaps(roots.proc / "swaps");
    std::string line;
    // After the header line, a "partition" swap names its block node, and a swap file counts
    // against the mount holding it; both give the reason "swap".
    std::getline(swaps, line); // header
    while (std::getline(swaps, line)) {
        std::istringstream fields(line);
        std::string file, type;
        if (!(fields >> file >> type))
            continue;
        file = Unescape(file);
        if (type == "partition") {
            AddDisksOf(roots, BlockNameFromNode(roots, file), "swap", disks);
        } else if (const MountEntry* m = MountHolding(mounts, file)) {
            AddDisksOf(roots, BlockNameOfMount(roots, *m), "swap", disks);
        }
    }
    return disks;
}

std::set<std::string> HostDisks(const Roots& roots) {
    std::set<std::string> disks;
    for (const auto& [disk, reason] : HostDiskReasons(roots))
        disks.insert(disk);
    return disks;
}

namespace {

// The disk behind an sg node ("sg2" -> "sdb"), or "".
std::string DiskOfSg(const Roots& roots, const std::string& sg) {
    // Empty unless exactly one block entry with a valid name is listed.
    const std::vector<std::string> blocks = ListNames(roots.sys / "class" / "scsi_generic" / sg / "device" / "block");
    return blocks.size() == 1 && IsDeviceName(blocks[0]) ? blocks[0] : std::string();
}

} // namespace

bool IsUsbDeviceName(const std::string& name) {
    // bus "-" port, then "." port for each hub below the root hub.
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < name.size() && name[i] >= '0' && name[i] <= '9')
            ++i;
        return i > from && i - from <= 3;
    };
    // Each number has one to three digits: "1-1.4.2" passes, while "usb1" and "1-1:1.0" fail.
    if (!digits() || i >= name.size() || name[i++] != '-' || !digits())
        return false;
    while (i < name.size())
        if (name[i++] != '.' || !digits())
            return false;
    return true;
}

std::string UsbDeviceOfNode(const Roots& roots, bool block, unsigned major, unsigned minor) {
    // The kernel's link of a device number points at the device's own folder by its canonical
    // path under devices/ (real folders only), so its text is read once; a full resolution would
    // look at every component, on every command. A link whose device left names nothing.
    const std::string link = roots.sys.string() + (block ? "/dev/block/" : "/dev/char/") + std::to_string(major) + ":" +
                             std::to_string(minor);
    std::array<char, 4096> buffer{};
    // One byte of the buffer stays unused, so a longer target is cut. stat follows the link, which
    // must reach a folder.
    const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size() - 1);
    struct stat st {};
    if (n <= 0 || ::stat(link.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    const std::string_view target(buffer.data(), static_cast<std::size_t>(n));
    // From the node up to the device tree's top: the first whole component that names a USB device.
    for (std::size_t end = target.size(); end > 0;) {
        // Components are taken right to left, and the walk stops at "devices" or at the first
        // component, which is never tested. For a target ending in
        // …/usb1/1-1/1-1:1.0/host6/…/block/sdb, "1-1:1.0" and the components after it fail, so
        // "1-1" is returned.
        const std::size_t slash = target.rfind('/', end - 1);
        const std::size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
        const std::string name(target.substr(begin, end - begin));
        if (name == "devices" || slash == std::string_view::npos)
            break;
        if (IsUsbDeviceName(name))
            return name;
        end = slash;
    }
    return {};
}

std::string BlockNameOfPath(const Roots& roots, const std::string& path) {
    if (path.empty())
        return {};
    std::error_code ec;
    // The path is resolved as far as it exists. A node directly under the dev root is matched by
    // name first, so "/dev/sg2" gives DiskOfSg's disk, such as sdb.
    const fs::path real = fs::weakly_canonical(path, ec);
    if (ec)
        return {};
    const fs::path devRoot = fs::weakly_canonical(roots.dev, ec);
    if (!ec && real.parent_path() == devRoot) {
        std::string name = real.filename().string();
        if (IsDeviceName(name)) {
            if (fs::exists(roots.sys / "class" / "block" / name, ec))
                return name;
            if (fs::exists(roots.sys / "class" / "scsi_generic" / name, ec))
                return DiskOfSg(roots, name);
        }
    }
    struct stat st {};
    // Otherwise the node's device number decides. A block node goes through dev/block, and a char
    // node whose sysfs folder sits under scsi_generic gives that sg node's disk. Any other file
    // gives "".
    if (::stat(real.c_str(), &st) != 0)
        return {};
    const std::string majMin = std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
    if (S_ISBLK(st.st_mode))
        return BlockNameFromMajMin(roots, majMin);
    if (S_ISCHR(st.st_mode)) {
        const fs::path target = fs::canonical(roots.sys / "dev" / "char" / majMin, ec);
        if (!ec && target.parent_path().filename() == "scsi_generic")
            return DiskOfSg(roots, target.filename().string());
    }
    return {};
}

} // namespace platform::sysfs
