#pragma once
// The SORT status check of drives that sort on their own firmware. The device phase reads one
// port's status block and, for a drive that finished, its further status pages (dumps, the
// die-info list, the factory bad-block lines); it runs off the UI thread. The UI phase applies
// each port's record to the port's fields and decides the poll.
#include "results/drive_check.h"
#include "zavuv/usb_topology_record.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

inline constexpr std::size_t kSortStatusPageBytes = 16384;
// Failed checks in a row after which a sorting port whose status cannot be read ends as
// Done-Fail (its poll would otherwise keep the window locked for ever).
inline constexpr int kSortStatusUnreadableLimit = 8;

struct SortStatusOptions {
    bool autoSorting = false;     // [RDT] AutoSorting: finished drives get their pages processed
    bool dumpDebugFile = false;   // the dumps and factory lists are written
    std::filesystem::path folder; // where they go (the program folder)
    int channels = 0, ces = 0, diePerCe = 1, planes = 1;
    std::size_t pageBytes = 0;     // the flash's page size
    std::size_t bitmapBytes = 784; // S: bytes of one die's factory bitmap
};
// The options from the settings records (flash geometry, AutoSorting, DumpDebugFile).
SortStatusOptions SortStatusOptionsFromSettings(const std::filesystem::path& folder);

struct SortStatusRecord {
    int port = -1;
    bool read = false;   // the status block was read
    bool tagged = false; // it carried "SORT"
    uint8_t status = 0;
    // After a status read (or a status page read) that failed: what the drive's check found.
    DriveState drive = DriveState::Answers;
    bool processed = false; // the finished-drive processing ran
    int dieInfoNum = 0;
    uint32_t totalBadCount = 0;
    // Factory bad-block lines per channel and die index, in file order ("F_Bk%01d(%01d)Ch%01d.ms0").
    std::vector<std::pair<std::string, std::string>> factoryFiles;
};

// Device phase of one port (the caller binds the thread to the port and holds its lock).
SortStatusRecord ReadPortSortStatus(uint8_t port, const SortStatusOptions& o);

// The factory bad-block lines of one die's bitmap (channel c, die index d).
std::string FactoryDieLines(std::span<const uint8_t> bitmap, int c, int d, const SortStatusOptions& o);

enum class SortStatusOutcome { Unchanged, Sorting, Passed, Failed, Unknown, GaveUp };
// UI phase of one port: the record into the port's fields. unreadable counts the port's failed
// checks in a row while it sorts; at limit it ends as Done-Fail, and at once when the drive
// stopped answering or reset.
SortStatusOutcome ApplySortStatus(const SortStatusRecord& r, PortDevInfo& rec, int& unreadable,
                                  int limit = kSortStatusUnreadableLimit);

// sort_result.ini: "[Result]" and one "<device path>=Pass|Fail" line per finished drive, CR LF.
std::string SortResultIniText(std::span<const std::string> lines);
