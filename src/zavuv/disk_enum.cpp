/*
 * Lists the USB mass-storage and SCSI disks two ways, as disk drives (EnumDiskDrives) and as disk
 * interfaces (EnumDiskDevInfo). It then fills each interface record with the parent instance id
 * and handles of the drive whose lower-cased id equals the interface's disk id. Both read from
 * platform::CurrentDiskSource(), and EnumDiskDevInfo holds the process-wide named lock for its
 * whole run, including its own call to EnumDiskDrives. Ids are stored lower case through
 * CopyField, which clears a field rather than store a cut-off id.
 */
#include "zavuv/disk_enum.h"

#include "platform/disk_source.h"
#include "platform/named_lock.h"
#include "records/fixed_text.h"
#include "zavuv/log.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Copies text into a fixed field with its terminator; false (field cleared) when it does not fit.
bool CopyField(char* field, std::size_t size, const std::string& text) {
    // The test is >= because the terminator takes one byte: a 256-byte field holds ids of at most
    // 255 characters.
    if (text.size() >= size) {
        std::memset(field, 0, size);
        return false;
    }
    settings::StoreText(field, size, text);
    return true;
}

std::string Lower(std::string text) {
    // Each char goes through unsigned char before std::tolower, since a negative char value passed
    // to it is undefined.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

platform::NamedLock& ZQUSBAccessLock() {
    // A function-local static is initialised once even when threads reach it together, so every
    // caller gets the same lock object.
    static platform::NamedLock lock("ZQUSBAcess");
    return lock;
}

bool PathHasWord(const char* text, const char* word) {
    if (text == nullptr || word == nullptr)
        return false;
    // An empty word matches any non-null text, because find of an empty string returns 0.
    return Lower(text).find(Lower(word)) != std::string::npos;
}

char* StrLower(char* text) {
    if (text != nullptr)
        for (char* p = text; *p; ++p)
            *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    return text;
}

int EnumDiskDrives(std::span<DiskDriveEntry> list, int* count) {
    std::vector<platform::DiskDrive> drives;
    platform::CurrentDiskSource().ListDiskDrives(drives);
    int filled = 0;
    for (const platform::DiskDrive& d : drives) {
        if (static_cast<std::size_t>(filled) >= list.size())
            break;
        // This instance id prefix test is case-sensitive, unlike the case-insensitive enumerator
        // test of EnumDiskDevInfo.
        if (d.instanceId.rfind("USBSTOR", 0) != 0 && d.instanceId.rfind("SCSI", 0) != 0)
            continue;
        DiskDriveEntry& e = list[static_cast<std::size_t>(filled)];
        std::memset(&e, 0, sizeof e);
        // A disk id too long for its field drops the disk: filled is not advanced, so the next
        // disk reuses and re-zeroes this entry.
        if (!CopyField(e.sTailId, sizeof e.sTailId, Lower(d.diskId)))
            continue;
        if (!CopyField(e.sParentId, sizeof e.sParentId, Lower(d.parentId)))
            LogPrint("######### - parent id of %s too long, disk left unbound\n", e.sTailId);
        e.hDevInst = d.devInst;
        e.hParentInst = d.parentInst;
        ++filled;
    }
    if (count)
        *count = filled;
    return 1;
}

int EnumDiskDevInfo(DevInfoRecord* table, int* count) {
    if (count == nullptr)
        return 0;
    // The lock is taken after the null count check, so that early return never touches it, and it
    // is held until the function returns.
    std::lock_guard guard(ZQUSBAccessLock());

    // Without a table the capacity is 0, so the loop below stops at the first interface and *count
    // comes back 0 with result 1.
    const int capacity = table ? std::max(*count, 0) : 0;
    if (table)
        std::memset(table, 0, sizeof(DevInfoRecord) * static_cast<std::size_t>(capacity));

    std::vector<platform::DiskInterface> interfaces;
    if (!platform::CurrentDiskSource().ListDiskInterfaces(interfaces)) {
        *count = 0;
        return 0;
    }

    // Records filled, with the disk id of each (to pair it with its drive below).
    std::vector<std::string> diskIds;
    for (const platform::DiskInterface& iface : interfaces) {
        if (static_cast<int>(diskIds.size()) >= capacity)
            break;
        if (!PathHasWord(iface.enumerator.c_str(), "usbstor") && !PathHasWord(iface.enumerator.c_str(), "scsi"))
            continue;
        DevInfoRecord& r = table[diskIds.size()];
        if (!CopyField(r.Detail.DevicePath, sizeof r.Detail.DevicePath, iface.devicePath)) {
            LogPrint("######### - device path too long, disk %s skipped\n", iface.diskId.c_str());
            continue;
        }
        // cbSize counts the cbSize field itself, the path and its terminator.
        r.Detail.cbSize = static_cast<uint32_t>(sizeof r.Detail.cbSize + iface.devicePath.size() + 1);
        diskIds.push_back(Lower(iface.diskId));
    }
    *count = static_cast<int>(diskIds.size());
    if (diskIds.empty())
        return 1;

    std::vector<DiskDriveEntry> drives(kDiskDriveListSize);
    int driveCount = 0;
    EnumDiskDrives(drives, &driveCount);
    for (std::size_t i = 0; i < diskIds.size(); ++i) {
        DevInfoRecord& r = table[i];
        for (int k = 0; k < driveCount; ++k) {
            const DiskDriveEntry& e = drives[static_cast<std::size_t>(k)];
            if (diskIds[i] != e.sTailId)
                continue;
            // Later matches overwrite earlier ones. The parent id field is shorter than
            // the list's; an id that does not fit leaves the record unbound.
            if (!CopyField(r.sParentId, sizeof r.sParentId, e.sParentId))
                LogPrint("######### - parent id of %s too long, disk left unbound\n", e.sTailId);
            r.hDevInst = e.hDevInst;
            r.hParentInst = e.hParentInst;
        }
    }
    return 1;
}
