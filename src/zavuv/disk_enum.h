#pragma once
// Disk enumeration for port discovery: the disk interfaces that are USB mass-storage or
// SCSI disks, each paired with the instance id of the USB device it hangs under. The
// enumeration is serialised across threads and processes by the "ZQUSBAcess" lock.
#include "zavuv/dev_info.h"

#include <cstdint>
#include <span>

namespace platform {
class NamedLock;
}

constexpr int kDiskDriveListSize = 256;
constexpr std::size_t kDiskDriveIdSize = 256;

// One entry of the temporary disk-drive list.
struct DiskDriveEntry {
    char sParentId[kDiskDriveIdSize]; // parent's instance id, lower case
    // The disk's own id, lower case; an interface belongs to the drive whose tail id equals
    // the interface's disk id (an exact match, so one id being a prefix of another cannot
    // pair the wrong disk).
    char sTailId[kDiskDriveIdSize];
    uint32_t hDevInst;
    uint32_t hParentInst;
};

// Fills up to *count records of table (the capacity on entry) and sets *count to the
// number filled. 1 on success; 0 when count is missing or the interface list cannot be
// obtained.
int EnumDiskDevInfo(DevInfoRecord* table, int* count);
// Fills the disk-drive list with the USBSTOR and SCSI disks (at most list.size()); 1.
int EnumDiskDrives(std::span<DiskDriveEntry> list, int* count);

// True when word occurs in text, compared without regard to case.
bool PathHasWord(const char* text, const char* word);
// Lower-cases text in place and returns it.
char* StrLower(char* text);

// The "ZQUSBAcess" lock (created on first use, kept for the life of the process).
platform::NamedLock& ZQUSBAccessLock();
