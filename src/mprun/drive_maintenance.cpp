/*
 * Runs per-port drive maintenance: erasing all user data, zeroing the partition table so the
 * system re-reads it, and a write/compare surface test. DelPartitionOnPort chooses between leaving
 * the drive, asking the operator and calling WipePartitionTable. RWTestPercentage runs SurfacePass
 * once to write and once to compare in each cycle, and reports through SurfaceTestView callbacks
 * in the order Begin, Cycle, Pass, Progress, End. Ports are 0-based here and shown 1-based in logs
 * and texts.
 */
#include "mprun/drive_maintenance.h"

#include "mprun/port_disk.h"

#include "platform/clock.h"
#include "platform/volume_ops.h"
#include "zavuv/erase_ops.h"
#include "zavuv/lba_test.h"
#include "zavuv/log.h"
#include "zavuv/mode_control.h"
#include "zavuv/not_carried.h"
#include "zavuv/partition_probe.h"
#include "zavuv/std_cmd.h"
#include "zavuv/usb_topology_record.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace mprun {

bool EraseAllDataOnPort(int port, std::string* notSent) {
    const auto p = static_cast<uint8_t>(port);
    VP_EnableVendorCmd(p, true);
    // Drops any reason left from an earlier call, so the reason read after the erase belongs to
    // this erase alone.
    TakeNotCarriedWhy(p);
    const bool erased = VP_EraseAllData(p) == 1;
    if (std::string why = TakeNotCarriedWhy(p); !why.empty()) {
        if (notSent != nullptr)
            *notSent = std::move(why);
        return false; // nothing went out: nothing to settle
    }
    if (!erased)
        LogPrint("######### - Port %d, Erase All Data fail\n", port + 1);
    platform::SleepMs(1000);
    return erased;
}

PartitionWipe WipePartitionTable(int port) {
    PartitionWipe w;
    const auto p = static_cast<uint8_t>(port);
    // With no disk node for the socket nothing is written: zeroed stays false and the rescan
    // notice is returned.
    if (PortDiskToWrite(port).empty()) {
        w.notice = RescanFailedText(port);
        return w;
    }
    // 4096 bytes make eight 512-byte sectors, which cover LBA 0-7 when written at address 0.
    std::vector<uint8_t> zeros(4096, 0);
    w.zeroed = VA_W_Zero(p, zeros, 8, 0) == 1;
    if (!w.zeroed)
        LogPrint("######### - VA_W_Zero fail! Port(%d)\n", port + 1);
    // The table was overwritten through the drive: the system re-reads it, on the node the
    // socket holds now.
    const std::string path = PortDiskToWrite(port);
    // Starts at ENODEV so the log still shows a code when the path is empty and the re-read is
    // never tried.
    int error = ENODEV;
    if (path.empty() || platform::CurrentVolumeOps().RereadDriveLayout(path, error) != platform::LayoutResult::Ok) {
        LogPrint("######### - Port(%d) partition table re-read fail: %d\n", port + 1, error);
        w.notice = RescanFailedText(port);
    }
    return w;
}

std::string RescanFailedText(int port) {
    char text[96];
    std::snprintf(text, sizeof text, "Port(%d): Fail to rescan the disk partition table!", port + 1);
    return text;
}

std::string RemovePartitionText(int port) {
    char text[128];
    std::snprintf(text, sizeof text, "Please remove the #%d SSD's disk partition (NTFS) before initialize the SSD.",
                  port + 1);
    return text;
}

DelPartitionResult DelPartitionOnPort(int port, bool deleteVolume, bool noCheckPartition) {
    DelPartitionResult r;
    // With partitions not checked no drive is touched at all.
    if (noCheckPartition)
        return r;
    const auto p = static_cast<uint8_t>(port);
    // A drive in its loader or GDP mode, or without an NTFS data partition, leaves the step at
    // LeftAlone.
    if (VP_IsLoaderMode(p) != 0 || VP_IsGDPMode(p) != 0 || VP_HasNTFSDataPartition(p) == 0)
        return r;
    if (!deleteVolume) {
        r.step = DelPartitionStep::RemoveAsked;
        return r;
    }
    r.step = DelPartitionStep::Wiped;
    r.wipe = WipePartitionTable(port);
    platform::SleepMs(3000);
    return r;
}

uint64_t SurfaceTestLength(uint64_t maxLba, uint16_t percent) {
    // Example: a maxLba of 1,000,000 at 25 percent gives 250,000, and at 100 percent or more gives
    // all 1,000,000.
    return percent < 100 ? maxLba * percent / 100 : maxLba;
}

namespace {

// One pass over [0, length) in chunks; false at the first failed chunk.
template <class Chunk> bool SurfacePass(uint64_t length, SurfaceTestView& view, Chunk chunk) {
    for (uint64_t a = 0; a < length; a += kSurfaceChunkSectors) {
        // The last chunk is cut short: a length of 300 gives chunks of 128, 128 and 44 sectors.
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(kSurfaceChunkSectors, length - a));
        if (!chunk(n, a))
            return false;
        // Reports the sectors done so far in this pass, for example 256 after the second full
        // chunk.
        view.Progress(a + n);
    }
    return true;
}

} // namespace

bool RWTestPercentage(int port, std::span<uint8_t> buffer, uint16_t cycles, bool skipVerify, uint16_t percent,
                      SurfaceTestView& view) {
    const auto p = static_cast<uint8_t>(port);
    // The buffer must hold one full 128-sector chunk, 65536 bytes, because every write and compare
    // moves up to that much.
    if (buffer.size() < kSurfaceBufferBytes) {
        LogPrint("Port(%d) surface test: pattern buffer of %zu bytes (needs %zu)\n", port + 1, buffer.size(),
                 kSurfaceBufferBytes);
        return false;
    }
    const uint64_t length = SurfaceTestLength(VP_GetMaxLBA(p), percent);
    view.Begin();
    bool result = true;
    for (int c = 0; c < cycles; ++c) {
        view.Cycle(c + 1, cycles);
        view.Pass(false, length);
        // A failed write pass only marks the result false, so the flush and the wait still run for
        // this cycle.
        if (!SurfacePass(length, view, [&](uint32_t n, uint64_t a) { return VA_W_Pattern(p, buffer, n, a); }))
            result = false;
        if (VC_STD_FlushCache(p) != 1)
            return false;
        if (!platform::SleepMs(3000))
            return false;
        // Once result is false, this cycle and every later one skip the compare pass.
        if (!skipVerify && result) {
            view.Pass(true, length);
            if (!SurfacePass(length, view, [&](uint32_t n, uint64_t a) { return VA_R_Compare(p, buffer, n, a); }))
                result = false;
        }
    }
    view.End();
    return result;
}

} // namespace mprun
