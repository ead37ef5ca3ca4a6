#include "sim/sim_drive_impl.h"

#include <cerrno>
#include <string>

namespace sim {
namespace {
bool Matches(const FaultRule& r, const RequestInfo& info, int scsiOpcode, bool armed) {
    if (r.dir == FaultDir::Read && !info.isRead)
        return false;
    if (r.dir == FaultDir::Write && !info.isWrite)
        return false;
    if (armed)
        return true;
    switch (r.match) {
    case FaultMatchKind::Any:
        return true;
    case FaultMatchKind::VendorOpcode:
        return info.hasVendor && info.vendorOpcode == r.code;
    case FaultMatchKind::AtaCommand:
        return info.hasAta && info.ataCommand == r.code;
    case FaultMatchKind::ScsiOpcode:
        return scsiOpcode >= 0 && scsiOpcode == r.code;
    case FaultMatchKind::LbaRange: {
        if (!info.hasLba || info.tunnel || info.sectors == 0)
            return false;
        const uint64_t last = info.lba + info.sectors - 1;
        return info.lba <= r.lbaLast && last >= r.lbaFirst;
    }
    }
    return false;
}
} // namespace

std::optional<FaultRule> SimDrive::Impl::TakeFault(const RequestInfo& info, int scsiOpcode) {
    for (auto& f : faults) {
        if (f.timesLeft == 0 || !Matches(f.rule, info, scsiOpcode, f.armed))
            continue;
        if (f.skipLeft > 0) {
            --f.skipLeft;
            continue;
        }
        if (f.timesLeft > 0)
            --f.timesLeft;
        f.armed = f.rule.onward;
        return f.rule;
    }
    return std::nullopt;
}

void SimDrive::Impl::LeaveBus() {
    present = false;
    vanishAfter = -1;
}

platform::IoStatus SimDrive::Impl::VanishDuring(int& lastError) {
    LeaveBus();
    lastError = ENODEV; // what a request to a removed device reports
    return platform::IoStatus::ControlFailed;
}

void SimDrive::Impl::HangJobs() {
    jobsHung = true;
    if (program.running)
        program.hang = true;
}

void SimDrive::Impl::Restart() {
    jobsHung = false;
    // The diagnostic program lived in RAM and a loader was entered by a jump: after a restart
    // the boot ROM starts what the flash holds (once the request has ended). A firmware that
    // runs from flash starts again as it was.
    const bool fromFlash = mode == ControllerMode::RdtSort || mode == ControllerMode::SystemFw;
    EnterMode(mode);
    if (!fromFlash)
        bootFromFlashPending = true;
    Note(std::string("controller restarted in ") + ModeName(mode) + (fromFlash ? "" : ": booting from flash"));
}

void SimDrive::Impl::FillGarbage(std::span<uint8_t> data) {
    for (auto& b : data) {
        // xorshift64: deterministic per drive seed.
        garbageState ^= garbageState << 13;
        garbageState ^= garbageState >> 7;
        garbageState ^= garbageState << 17;
        b = static_cast<uint8_t>(garbageState >> 24);
    }
    // Garbage never looks like a valid tunnel reply by chance.
    if (!data.empty() && data[0] == 0xE5)
        data[0] = 0x5E;
}

} // namespace sim
