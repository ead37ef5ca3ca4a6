#pragma once
// The volume steps of a run for an operator who is not root: the system's disk service
// (udisks2, on the system D-Bus) unmounts and wipes in our place, as its policy allows
// (packaging/ grants the group "vorlane" these steps on removable drives). Volumes are
// listed and resolved from sysfs as the direct backend does, and its refusals (the host's
// own disk, no hardware disk, a disk held by a stacked device) run before any call goes out.
#include "platform/linux/sysfs_volume_ops.h"
#include "platform/volume_ops.h"

#include <QDBusConnection>
#include <QString>

#include <string>

namespace app {

// The service's object path of a block device by its kernel name ("sdb1"): every byte
// that is no ASCII letter or digit becomes "_" and two lower-case hex digits.
std::string UdisksBlockObjectPath(const std::string& kernelName);

// The errno value a failed call stands for: EACCES (not authorised), EBUSY (in use),
// ENODEV (no such device, or no file system on it), ETIMEDOUT (no answer), ENOSYS (no
// service on the bus), EIO otherwise.
int UdisksErrno(const QString& dbusErrorName);

class UdisksVolumeOps : public platform::VolumeOps {
public:
    // The host's tree and the system bus.
    UdisksVolumeOps();
    // Another tree (a fixture), bus and service name, and the read of a disk's blocks through
    // its sg node (tests).
    UdisksVolumeOps(platform::sysfs::Roots roots, QDBusConnection bus, QString service,
                    platform::sysfs::BlockReadCall readBlocks = platform::sysfs::ReadBlocksThroughSg);

    bool ListVolumes(const std::string& diskPath, std::vector<platform::VolumeInfo>& out) override;
    platform::VolumeInfo ResolveVolume(const std::string& name) override;
    // Filesystem.Unmount once for each of the volume's mounts; a volume the service finds
    // unmounted already counts as dismounted.
    bool Dismount(const platform::VolumeInfo& volume, int& lastError) override;
    // Block.Format with type "empty" on the whole disk: the service wipes the partition
    // table and its copies and has the kernel re-read it. A disk with a mounted (in our mount
    // namespace or in another one whose mount table can be read) or held partition is refused
    // (EBUSY) before the call, as the direct exclusive open refuses it;
    // a refusal of the service (not authorised, busy) is OpenFailed too. Success only when the
    // kernel then holds what the disk holds (UpdateFailed, EBUSY, otherwise).
    platform::LayoutResult DeleteDriveLayout(const std::string& diskPath, int& lastError) override;
    // Block.Rescan on the whole disk: the kernel re-reads the table the drive wrote. Refused
    // and checked as the wipe is: the service answers success even when the kernel kept its
    // old partitions.
    platform::LayoutResult RereadDriveLayout(const std::string& diskPath, int& lastError) override;
    std::string DiskNode(const std::string& diskPath) override { return local_.DiskNode(diskPath); }
    // What the program mounted under its mnt/ as root: the service does not unmount a mount by its
    // folder, and we may not (each stays, EPERM).
    std::vector<platform::StaleMount> ClearMountsUnder(const std::string& folder) override {
        return local_.ClearMountsUnder(folder);
    }
    // Filesystem.Mount with no options of ours: the service chooses the folder (a process
    // that is not root may not mount at one it names) and the type (the one the partition
    // carries), and its answer is the mount point. Refused as Dismount is, before the call.
    bool Mount(const platform::VolumeInfo& volume, const std::string& folder, std::string& mountPoint,
               std::string& fsType, int& lastError, platform::MountObstacle& obstacle) override;

private:
    // The whole disk behind diskPath with none of its partitions mounted, or "" with
    // lastError as the direct backend would refuse it.
    std::string FreeDisk(const std::string& diskPath, int& lastError);
    // After a wipe or a rescan the service reported done: Ok when the kernel holds the
    // disk's own table.
    platform::LayoutResult KernelFollowed(const std::string& disk, const char* step, int& lastError);
    // Calls method on the block object of kernelName, without asking the operator for a
    // password; 0 or the errno of the refusal.
    int Call(const std::string& kernelName, const char* interface, const char* method, const QVariantList& args,
             int timeoutMs, QVariantList* answer = nullptr);

    platform::sysfs::SysfsVolumeOps local_; // lists, resolves and refuses; never unmounts or opens
    QDBusConnection bus_;
    QString service_;
};

} // namespace app
