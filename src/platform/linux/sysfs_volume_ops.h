#pragma once
// Volumes from sysfs and /proc/self/mountinfo; dismount with umount2; the partition table
// cleared by writing zeros over the MBR and both GPT copies, then BLKRRPART. The host's
// own disks are refused.
#include "platform/linux/sysfs_tree.h"
#include "platform/volume_ops.h"

namespace platform::sysfs {

class SysfsVolumeOps : public VolumeOps {
public:
    explicit SysfsVolumeOps(Roots roots = {}) : roots_(std::move(roots)) {}
    bool ListVolumes(const std::string& diskPath, std::vector<VolumeInfo>& out) override;
    VolumeInfo ResolveVolume(const std::string& name) override;
    bool Dismount(const VolumeInfo& volume, int& lastError) override;
    LayoutResult DeleteDriveLayout(const std::string& diskPath, int& lastError) override;

private:
    VolumeInfo Describe(const std::string& block, const std::vector<MountEntry>& mounts,
                        const std::set<std::string>& hostDisks);
    Roots roots_;
};

// Bytes cleared at the start and at the end of a disk of `size` bytes with `sectorSize`
// sectors: the MBR, the primary GPT header and its entry array; the backup entry array
// and header at the end. Both are limited to the disk's size.
struct LayoutAreas {
    uint64_t headBytes = 0;
    uint64_t tailOffset = 0;
    uint64_t tailBytes = 0;
};
LayoutAreas PartitionTableAreas(uint64_t size, uint32_t sectorSize);

} // namespace platform::sysfs
