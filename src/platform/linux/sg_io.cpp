/*
 * Sends SCSI and ATA pass-through requests to a Linux device node through SG_IO, and finds the
 * whole disk and partition behind a node from sysfs. Scsi and Ata each open the node in a Device
 * for one request, may ask a gate with the USB device found from the open descriptor, fill an
 * sg_io_hdr_t through the encode helpers, send it, and copy status, transfer counts and sense or
 * decoded ATA registers back into the request. DeviceNumber stats the path and packs what DiskOf
 * reads from /sys/dev.
 */
#include "platform/linux/sg_io.h"

#include "platform/linux/sg_io_encode.h"
#include "platform/linux/sysfs_tree.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform::linuxio {
namespace {

constexpr uint32_t kFileDeviceDisk = 7;

// One open device for the length of one request.
class Device {
public:
    explicit Device(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) {
        // errno is taken here, right after the open, before any other call can change it.
        error_ = fd_ < 0 ? errno : 0;
    }
    ~Device() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    bool Open() const { return fd_ >= 0; }
    int Error() const { return error_; }
    // The USB device the opened node hangs under: asked of the descriptor, so the kernel cannot
    // have given the node's number to another device in between.
    std::string UsbDevice() const {
        struct stat st {};
        if (::fstat(fd_, &st) != 0 || (!S_ISCHR(st.st_mode) && !S_ISBLK(st.st_mode)))
            return {};
        return sysfs::UsbDeviceOfNode(sysfs::Roots{}, S_ISBLK(st.st_mode), major(st.st_rdev), minor(st.st_rdev));
    }
    // SG_IO; false with errno in lastError when the call itself failed.
    bool Send(sg_io_hdr_t& hdr, int& lastError) const {
        // A completed ioctl returns true even when the host or driver reported a fault; lastError
        // then holds host_status, or else driver_status masked by LastErrorOf.
        if (::ioctl(fd_, SG_IO, &hdr) < 0) {
            lastError = errno;
            return false;
        }
        lastError = LastErrorOf(hdr);
        return true;
    }

private:
    int fd_;
    int error_ = 0;
};

// The whole disk's "major:minor" and the partition number for a device node, from sysfs.
bool DiskOf(const struct stat& st, uint32_t& diskMajor, uint32_t& diskMinor, uint32_t& partition) {
    namespace fs = std::filesystem;
    const bool block = S_ISBLK(st.st_mode);
    const std::string kind = block ? "block" : "char";
    const fs::path node =
        fs::path("/sys/dev") / kind / (std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)));
    std::error_code ec;
    fs::path disk;
    partition = 0;
    if (block) {
        // The canonical path of /sys/dev/block/M:m lies in the block tree; a partition's directory
        // holds a "partition" file and sits inside its disk's, e.g. .../sda/sda1 gives partition 1
        // and disk .../sda.
        disk = fs::canonical(node, ec);
        if (ec)
            return false;
        if (fs::exists(disk / "partition", ec)) {
            std::ifstream in(disk / "partition");
            in >> partition;
            disk = disk.parent_path();
        }
    } else {
        // A SCSI generic node: the disk is the block device of the same SCSI device.
        const fs::path blockDir = node / "device" / "block";
        // Only the first entry is taken, e.g. sg0 gives sda; partition stays 0 for a generic node.
        for (const auto& entry : fs::directory_iterator(blockDir, ec)) {
            disk = fs::canonical(entry.path(), ec);
            break;
        }
        if (disk.empty() || ec)
            return false;
    }
    std::ifstream devFile(disk / "dev");
    char colon = 0;
    // The dev file reads as "major:minor", e.g. "8:0".
    if (!(devFile >> diskMajor >> colon >> diskMinor) || colon != ':')
        return false;
    return true;
}

} // namespace

IoStatus Scsi(const std::string& path, ScsiRequest& req, const NodeGate* gate) {
    Device dev(path);
    if (!dev.Open()) {
        req.lastError = dev.Error();
        return IoStatus::OpenFailed;
    }
    // On refusal nothing is sent and lastError is left as it was.
    if (gate != nullptr && !(*gate)(dev.UsbDevice()))
        return IoStatus::OtherDevice;
    std::array<uint8_t, 16> cdb{};
    std::array<uint8_t, 32> sense{};
    sg_io_hdr_t hdr;
    EncodeScsiHeader(req, cdb, sense, hdr);
    if (!dev.Send(hdr, req.lastError))
        return IoStatus::ControlFailed;
    // Unlike Ata, a request the host or driver faulted still returns Ok here, with lastError set
    // and status filled.
    req.scsiStatus = hdr.status;
    TransferOf(hdr, req.transferred, req.residue);
    req.senseLen = std::min<uint8_t>(hdr.sb_len_wr, static_cast<uint8_t>(req.sense.size()));
    // The kernel wrote sense into the local buffer that hdr.sbp points to; senseLen is capped to
    // req.sense's size.
    std::copy_n(sense.begin(), req.senseLen, req.sense.begin());
    return IoStatus::Ok;
}

IoStatus Ata(const std::string& path, AtaRequest& req, const NodeGate* gate) {
    Device dev(path);
    if (!dev.Open()) {
        req.lastError = dev.Error();
        return IoStatus::OpenFailed;
    }
    if (gate != nullptr && !(*gate)(dev.UsbDevice()))
        return IoStatus::OtherDevice;
    std::array<uint8_t, 16> cdb{};
    std::array<uint8_t, 32> sense{};
    sg_io_hdr_t hdr;
    EncodeAtaHeader(req, cdb, sense, hdr);
    if (!dev.Send(hdr, req.lastError))
        return IoStatus::ControlFailed;
    if (req.lastError != 0)
        return IoStatus::ControlFailed;

    TransferOf(hdr, req.transferred, req.residue);
    DecodeAtaResult(hdr.status, sense.data(), hdr.sb_len_wr, req);
    return IoStatus::Ok;
}

std::string UsbDeviceOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || (!S_ISCHR(st.st_mode) && !S_ISBLK(st.st_mode)))
        return {};
    // Stats by path, so unlike Device::UsbDevice the node's number may belong to another device by
    // now.
    return sysfs::UsbDeviceOfNode(sysfs::Roots{}, S_ISBLK(st.st_mode), major(st.st_rdev), minor(st.st_rdev));
}

IoStatus DeviceNumber(const std::string& path, StorageDeviceNumber& out) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return IoStatus::OpenFailed;
    if (!S_ISBLK(st.st_mode) && !S_ISCHR(st.st_mode))
        return IoStatus::ControlFailed;
    uint32_t diskMajor = 0;
    uint32_t diskMinor = 0;
    uint32_t partition = 0;
    if (!DiskOf(st, diskMajor, diskMinor, partition))
        return IoStatus::ControlFailed;
    out.DeviceType = kFileDeviceDisk;
    // Major in the high 12 bits, minor in the low 20: 8:16 gives (8 << 20) | 16 = 0x800010.
    out.DeviceNumber = (diskMajor << 20) | (diskMinor & 0xFFFFF);
    out.PartitionNumber = partition;
    return IoStatus::Ok;
}

} // namespace platform::linuxio
