// Partitions, mounts and the destructive volume operations of the simulated fixture. The
// partitions of a drive are the entries of the MBR in its sector 0, so that clearing the
// layout really removes them.
#include "sim/sim_fixture.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace sim {

namespace {

// Sector size. The partition table starts at byte 446 of sector 0 with four 16-byte entries, and
// bytes 510-511 hold the signature that ListVolumesLocked checks.
constexpr size_t kSector = 512;
constexpr size_t kMbrTable = 446;
constexpr uint64_t kHeadSectors = 34; // MBR, GPT header and entry array
constexpr uint64_t kTailSectors = 33; // backup entry array and header

// Reads little-endian, the MBR's field order; Put32 writes the same layout back.
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The regular files under folder (relative path: content).
std::map<std::string, std::string> ReadTree(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    // Any error ends the walk quietly, and what was read so far is returned.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Folders, links to non-files, and entries whose type cannot be read are skipped.
        if (!it->is_regular_file(ec))
            continue;
        std::ifstream in(it->path(), std::ios::binary);
        // Keys are relative paths with '/' separators, so the same tree gives the same keys on any
        // platform.
        files[std::filesystem::relative(it->path(), folder, ec).generic_string()] =
            std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

bool Under(const std::string& path, const std::string& folder) {
    // The added '/' keeps a sibling such as "/mnt/ab" from counting as under "/mnt/a".
    return path == folder || path.rfind(folder + "/", 0) == 0;
}

// Whether a process works in folder or holds something under it open (its working folder,
// its root or an open descriptor): the kernel does not unmount a file system in use. Only the
// processes this user may look at are seen.
bool InUse(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const auto& process : fs::directory_iterator("/proc", ec)) {
        const std::string pid = process.path().filename().string();
        // Only numeric entries of /proc are processes.
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        for (const char* link : {"cwd", "root"}) {
            std::error_code linkError;
            // Links that cannot be read, such as other users' processes, are passed over rather
            // than treated as in use.
            const fs::path target = fs::read_symlink(process.path() / link, linkError);
            if (!linkError && Under(target.string(), folder))
                return true;
        }
        std::error_code listError;
        for (const auto& fd : fs::directory_iterator(process.path() / "fd", listError)) {
            std::error_code linkError;
            const fs::path target = fs::read_symlink(fd.path(), linkError);
            if (!linkError && Under(target.string(), folder))
                return true;
        }
    }
    return false;
}

} // namespace

bool SimFixture::AddPartition(const std::string& driveName, int number, uint64_t firstLba, uint64_t sectors,
                              uint8_t type) {
    std::lock_guard guard(mutex_);
    auto drive = bus_.Find(driveName);
    // Numbers 1-4 are the four MBR slots. A partition must start past sector 0, fit on the drive,
    // and end within 32 bits, because the entry's fields are 32-bit.
    if (!drive || number < 1 || number > 4 || type == 0 || sectors == 0 || firstLba == 0 ||
        firstLba + sectors > drive->Config().userSectors || firstLba + sectors > 0xFFFFFFFFull)
        return false;
    // Reads, modifies and writes back sector 0, which keeps the other entries and the boot code as
    // they were.
    std::vector<uint8_t> mbr = drive->ReadSectors(0, 1);
    if (mbr.size() != kSector)
        return false;
    // Entry n sits at 446 + 16*(n-1), so partition 2 is at byte 462; the type is at +4, the first
    // sector at +8 and the count at +12.
    uint8_t* e = &mbr[kMbrTable + 16 * static_cast<size_t>(number - 1)];
    e[4] = type;
    Put32(e + 8, static_cast<uint32_t>(firstLba));
    Put32(e + 12, static_cast<uint32_t>(sectors));
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    drive->WriteSectors(0, mbr);
    // Writing an entry drops any files saved for that partition, so a later mount starts empty.
    partitionFiles_.erase({driveName, static_cast<uint32_t>(number)}); // a new, empty file system
    return true;
}

bool SimFixture::Mount(const std::string& driveName, int number, const std::string& mountPoint) {
    std::lock_guard guard(mutex_);
    // Number 0 stands for a file system on the whole disk. A second call for the same partition
    // replaces its mount point.
    if (!bus_.Find(driveName) || number < 0 || number > 4 || mountPoint.empty())
        return false;
    mounts_[{driveName, static_cast<uint32_t>(number)}] = mountPoint;
    return true;
}

void SimFixture::AddNetworkVolume(const std::string& mountPoint) {
    std::lock_guard guard(mutex_);
    networkVolumes_.insert(mountPoint);
}

void SimFixture::FailDismount(bool fail) {
    std::lock_guard guard(mutex_);
    failDismount_ = fail;
}

void SimFixture::FailLayoutUpdate(bool fail) {
    std::lock_guard guard(mutex_);
    failLayoutUpdate_ = fail;
}

int SimFixture::DismountCount() const {
    std::lock_guard guard(mutex_);
    return dismounts_;
}

bool SimFixture::ListVolumesLocked(const std::string& diskPath, std::vector<platform::VolumeInfo>& out) const {
    out.clear();
    const std::string name = DiskNameOfPath(diskPath);
    // Boards and unknown or absent disks list nothing.
    auto drive = name.empty() || IsBoard(name) ? nullptr : bus_.Find(name);
    if (!drive || !drive->Present())
        return Fail(ENOENT);
    bool usb = true;
    // Disks not in sataDisks_ are taken as USB and reported as removable.
    for (const std::string& s : sataDisks_)
        if (s == name)
            usb = false;
    auto volume = [&](uint32_t number) {
        platform::VolumeInfo v;
        v.node = VolumeNode(name, number);
        auto m = mounts_.find({name, number});
        v.mountPoint = m != mounts_.end() ? m->second : std::string();
        // A mounted volume is named by its mount point, an unmounted one by its node.
        v.name = v.mountPoint.empty() ? v.node : v.mountPoint;
        v.diskPath = diskPath;
        v.partitionNumber = number;
        v.kind = usb ? platform::VolumeKind::Removable : platform::VolumeKind::Fixed;
        v.hostVolume = hostDisks_.count(name) != 0;
        return v;
    };
    // The table is read fresh from sector 0 on every call, so a cleared or rewritten layout shows
    // at once.
    const std::vector<uint8_t> mbr = drive->ReadSectors(0, 1);
    const uint64_t capacity = drive->Config().userSectors;
    if (mbr.size() == kSector && mbr[510] == 0x55 && mbr[511] == 0xAA) {
        for (uint32_t n = 1; n <= 4; ++n) {
            const uint8_t* e = &mbr[kMbrTable + std::size_t{16} * (n - 1)];
            const uint64_t first = Le32(e + 8), count = Le32(e + 12);
            // Entries read from the disk are checked before they count as partitions.
            if (e[4] == 0 || e[4] == 0xEE || count == 0 || first == 0 || first + count > capacity)
                continue;
            out.push_back(volume(n));
        }
    }
    // The whole-disk volume appears only when no partition is listed and the whole disk has a
    // mount.
    if (out.empty() && mounts_.count({name, 0}))
        out.push_back(volume(0)); // a file system on the whole disk
    return true;
}

bool SimFixture::ListVolumes(const std::string& diskPath, std::vector<platform::VolumeInfo>& out) {
    std::lock_guard guard(mutex_);
    return ListVolumesLocked(diskPath, out);
}

platform::VolumeInfo SimFixture::ResolveVolume(const std::string& name) {
    std::lock_guard guard(mutex_);
    // Network volumes are matched before any disk and carry only a name and a mount point.
    if (networkVolumes_.count(name)) {
        platform::VolumeInfo remote;
        remote.name = remote.mountPoint = name;
        remote.kind = platform::VolumeKind::Remote;
        return remote;
    }
    // SATA disks are searched first, then USB drives; boards are left out.
    std::vector<std::string> disks = sataDisks_;
    for (const Hub& h : hubs_)
        for (const auto& [port, device] : h.devices)
            if (device.kind == Kind::Drive)
                disks.push_back(device.disk);
    for (const std::string& disk : disks) {
        std::vector<platform::VolumeInfo> volumes;
        if (!ListVolumesLocked(NodePath(disk), volumes))
            continue;
        for (platform::VolumeInfo& v : volumes)
            if (v.name == name || v.node == name)
                return v;
    }
    return {};
}

bool SimFixture::Dismount(const platform::VolumeInfo& volume, int& lastError) {
    std::lock_guard guard(mutex_);
    lastError = 0;
    const std::string disk = DiskNameOfPath(volume.diskPath);
    // Checks run in order: host disk (EPERM), missing drive (ENODEV), forced failure (EBUSY),
    // folder in use (EBUSY). The first match decides lastError.
    if (volume.hostVolume || hostDisks_.count(disk)) {
        lastError = EPERM;
        return false;
    }
    auto drive = disk.empty() ? nullptr : bus_.Find(disk);
    if (!drive || !drive->Present()) {
        lastError = ENODEV;
        return false;
    }
    if (failDismount_) {
        lastError = EBUSY;
        return false;
    }
    const auto m = mounts_.find({disk, volume.partitionNumber});
    // Only folder mounts made by the volume Mount are checked for use; mounts set with
    // Mount(driveName, ...) are simply dropped.
    if (m != mounts_.end() && folderMounts_.count(m->second) && InUse(m->second)) {
        lastError = EBUSY;
        return false;
    }
    if (m != mounts_.end() && folderMounts_.erase(m->second)) {
        // What was written into the folder is the partition's now; the folder is left empty.
        partitionFiles_[m->first] = ReadTree(m->second);
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(m->second, ec))
            std::filesystem::remove_all(entry.path(), ec);
    }
    // A volume with no mount entry still succeeds here and is counted.
    mounts_.erase({disk, volume.partitionNumber});
    ++dismounts_;
    return true;
}

std::string SimFixture::DiskNode(const std::string& diskPath) {
    std::lock_guard guard(mutex_);
    const std::string disk = DiskNameOfPath(diskPath);
    auto drive = disk.empty() || IsBoard(disk) ? nullptr : bus_.Find(disk);
    // Gives the block path, which is the drive's sim path when numbered paths are off.
    return drive && drive->Present() ? BlockPath(disk) : std::string();
}

bool SimFixture::Mount(const platform::VolumeInfo& volume, const std::string& folder, std::string& mountPoint,
                       std::string& fsType, int& lastError, platform::MountObstacle& obstacle) {
    std::lock_guard guard(mutex_);
    mountPoint.clear();
    fsType.clear();
    obstacle = {};
    lastError = 0;
    const std::string disk = DiskNameOfPath(volume.diskPath);
    if (volume.hostVolume || hostDisks_.count(disk)) {
        lastError = EPERM;
        return false;
    }
    std::vector<platform::VolumeInfo> volumes;
    // Partition 0 is refused, and the partition must be listed in the table as it is now.
    if (disk.empty() || !ListVolumesLocked(volume.diskPath, volumes) ||
        std::none_of(volumes.begin(), volumes.end(), [&](const platform::VolumeInfo& v) {
            return v.partitionNumber == volume.partitionNumber && v.partitionNumber != 0;
        })) {
        lastError = ENODEV; // no such partition on the disk now
        return false;
    }
    std::error_code ec;
    // An existing folder is accepted. canonical resolves links, so mounts_ and folderMounts_ are
    // keyed on the real path that Dismount and InUse compare.
    std::filesystem::create_directories(folder, ec);
    const std::string real = ec ? std::string() : std::filesystem::canonical(folder, ec).string();
    if (ec) {
        lastError = ec.value();
        return false;
    }
    const std::pair<std::string, uint32_t> key{disk, volume.partitionNumber};
    // Files saved at the last dismount are written back; operator[] leaves an empty set for a
    // partition that was never mounted.
    for (const auto& [name, content] : partitionFiles_[key]) {
        const std::filesystem::path file = std::filesystem::path(real) / name;
        std::filesystem::create_directories(file.parent_path(), ec);
        std::ofstream(file, std::ios::binary) << content;
    }
    mounts_[key] = real;
    folderMounts_.insert(real);
    // The caller gets the folder as given, while mounts_ holds the canonical path.
    mountPoint = folder;
    return true;
}

std::map<std::string, std::string> SimFixture::PartitionFiles(const std::string& driveName, int number) const {
    std::lock_guard guard(mutex_);
    const auto it = partitionFiles_.find({driveName, static_cast<uint32_t>(number)});
    // Returns a copy; a partition with nothing saved gives an empty map.
    return it == partitionFiles_.end() ? std::map<std::string, std::string>{} : it->second;
}

std::shared_ptr<SimDrive> SimFixture::LayoutDriveLocked(const std::string& diskPath, int& lastError) const {
    lastError = 0;
    const std::string disk = DiskNameOfPath(diskPath);
    // Shared by delete and re-read. A host disk gives EPERM, a missing drive or a board gives
    // ENOENT, and any mount on the disk, whole-disk or partition, gives EBUSY.
    if (hostDisks_.count(disk)) {
        lastError = EPERM;
        return nullptr;
    }
    auto drive = disk.empty() || IsBoard(disk) ? nullptr : bus_.Find(disk);
    if (!drive || !drive->Present()) {
        lastError = ENOENT;
        return nullptr;
    }
    // The system gives the disk out for a layout change only when none of its file systems is
    // mounted: the table of a disk in use stays as it is.
    if (std::any_of(mounts_.begin(), mounts_.end(), [&](const auto& m) { return m.first.first == disk; })) {
        lastError = EBUSY;
        return nullptr;
    }
    return drive;
}

platform::LayoutResult SimFixture::DeleteDriveLayout(const std::string& diskPath, int& lastError) {
    std::lock_guard guard(mutex_);
    auto drive = LayoutDriveLocked(diskPath, lastError);
    if (!drive)
        return platform::LayoutResult::OpenFailed;
    const uint64_t capacity = drive->Config().userSectors;
    // Zeros the first 34 and the last 33 sectors, each clamped to the capacity: capacity 1000
    // clears sectors 0-33 and 967-999, and a disk under 34 sectors is cleared from 0 to its end
    // twice.
    const uint64_t head = std::min(kHeadSectors, capacity);
    const uint64_t tail = std::min(kTailSectors, capacity);
    drive->WriteSectors(0, std::vector<uint8_t>(head * kSector, 0));
    drive->WriteSectors(capacity - tail, std::vector<uint8_t>(tail * kSector, 0));
    // The disk's saved partition files go with the table, so remounting recreates empty file
    // systems.
    for (auto it = partitionFiles_.begin(); it != partitionFiles_.end();)
        it = it->first.first == DiskNameOfPath(diskPath) ? partitionFiles_.erase(it) : std::next(it);
    // The forced failure comes after the sectors are zeroed, so the layout is gone even when
    // UpdateFailed is returned.
    if (failLayoutUpdate_) {
        lastError = EBUSY;
        return platform::LayoutResult::UpdateFailed;
    }
    return platform::LayoutResult::Ok;
}

// The partitions are read from sector 0 at every look, so a re-read has nothing to refresh;
// it is counted, and refused as the layout deletion is (a mounted file system included).
platform::LayoutResult SimFixture::RereadDriveLayout(const std::string& diskPath, int& lastError) {
    std::lock_guard guard(mutex_);
    auto drive = LayoutDriveLocked(diskPath, lastError);
    if (!drive)
        return platform::LayoutResult::OpenFailed;
    // A forced failure is not counted.
    if (failLayoutUpdate_) {
        lastError = EBUSY;
        return platform::LayoutResult::UpdateFailed;
    }
    ++layoutRereads_[DiskNameOfPath(diskPath)];
    return platform::LayoutResult::Ok;
}

int SimFixture::LayoutRereads(const std::string& driveName) const {
    std::lock_guard guard(mutex_);
    auto it = layoutRereads_.find(driveName);
    // Gives zero for a drive that was never re-read.
    return it == layoutRereads_.end() ? 0 : it->second;
}

} // namespace sim
