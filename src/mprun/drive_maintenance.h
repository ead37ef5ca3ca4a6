#pragma once
// Drive maintenance outside a run: the erase of all user data, the wipe of a drive's
// partition table, and a write/compare surface test over a share of the drive. Each runs on
// the thread that holds the port's device lock; none shows anything.
#include <cstdint>
#include <span>
#include <string>

namespace mprun {

// The system firmware erases the user area (its wait is one second per 200 MB of capacity
// and ends on the port's stop flag), then a second to settle. True only when the drive
// reported the end of the erase. A port whose path cannot carry the erase is not sent it:
// notSent then says why.
bool EraseAllDataOnPort(int port, std::string* notSent = nullptr);

// Zeroes LBA 0-7 through the drive (the MBR, or the protective MBR, the GPT header and the
// first GPT entries), then has the system re-read the drive's layout. A failed zero write is
// logged; notice holds what the operator is told when the re-read failed. A socket that holds
// no disk or the host's own writes nothing (zeroed false, the notice told).
struct PartitionWipe {
    bool zeroed = false;
    std::string notice;
};
PartitionWipe WipePartitionTable(int port);

// "Port(%d): Fail to rescan the disk partition table!": a wipe whose layout step did not end
// in the system re-reading the drive's table.
std::string RescanFailedText(int port);

// "Please remove the #%d SSD's disk partition (NTFS) before initialize the SSD."
std::string RemovePartitionText(int port);

enum class DelPartitionStep {
    LeftAlone,   // partitions not checked, a drive in its loader or GDP, one that does not
                 // identify, or one without an NTFS data partition
    Wiped,       // its table was zeroed (or the zero write failed, logged) and re-read
    RemoveAsked, // wiping is off: the operator is asked to remove the partition
};
struct DelPartitionResult {
    DelPartitionStep step = DelPartitionStep::LeftAlone;
    PartitionWipe wipe;
};
// One drive of Del Partition. After a wipe the system is given three seconds (on the port's
// clock) to settle on the new layout.
DelPartitionResult DelPartitionOnPort(int port, bool deleteVolume, bool noCheckPartition);

// The surface test: chunks of 128 sectors; the pattern buffer holds one chunk.
inline constexpr uint32_t kSurfaceChunkSectors = 128;
inline constexpr std::size_t kSurfaceBufferBytes = kSurfaceChunkSectors * 512;
// Sectors tested: maxLba x percent / 100 (rounded down) below 100 percent, else maxLba.
uint64_t SurfaceTestLength(uint64_t maxLba, uint16_t percent);

// What the surface test shows while it runs (the port's gauge and cycle label).
class SurfaceTestView {
public:
    virtual ~SurfaceTestView() = default;
    virtual void Begin() {}                                                  // gauge and label shown
    virtual void Cycle(int cycle, int cycles) { (void)cycle, (void)cycles; } // 1-based
    virtual void Pass(bool verify, uint64_t length) { (void)verify, (void)length; }
    virtual void Progress(uint64_t done) { (void)done; } // sectors done in this pass
    virtual void End() {}                                // gauge and label hidden
};
// Writes the LBA pattern over the tested length each cycle, flushes, waits three seconds and
// compares it back unless skipVerify. A failed write or compare makes the result false; the
// later cycles still write but no longer compare. A failed flush (or a stop) ends it at once,
// false, with the gauge still shown. True when every write and compare succeeded.
bool RWTestPercentage(int port, std::span<uint8_t> buffer, uint16_t cycles, bool skipVerify, uint16_t percent,
                      SurfaceTestView& view);

} // namespace mprun
