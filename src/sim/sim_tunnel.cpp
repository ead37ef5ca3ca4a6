// The SATA tunnel of the vendor commands: while vendor commands are enabled, a one-sector
// write to LBA 0x1234FF carries the command sector, and the data phase of that command is
// a read or write at LBA 0x1234<opcode>. A read of LBA 0x1234FF returns the controller's
// reply sector.
#include "sim/sim_drive_impl.h"

#include <algorithm>

namespace sim {
namespace {
AtaResult Abort() {
    AtaResult r;
    r.status = kAtaStatusErr;
    r.error = kAtaErrAbrt;
    return r;
}
} // namespace

// The data phase at LBA 0x1234<opcode>: it belongs to the waiting command only when the opcode
// and the direction match; either way the waiting command is used up.
bool SimDrive::Impl::TunnelDataPhase(uint8_t opcode, VDir dir, std::span<uint8_t> data) {
    if (!pending || pendingSector[2] != opcode) {
        pending = false;
        return false;
    }
    pending = false;
    const OpcodeInfo* op = FindOpcode(opcode);
    if (!op || op->dir != dir)
        return false;
    VendorCmd cmd;
    cmd.opcode = opcode;
    cmd.block = pendingSector;
    cmd.bridge = false;
    cmd.data = data;
    return ExecVendor(cmd) == VendorStatus::Ok;
}

AtaResult SimDrive::Impl::TunnelWrite(uint64_t lba, uint32_t sectors, std::span<uint8_t> data) {
    const auto low = static_cast<uint8_t>(lba & 0xFF);
    AtaResult ok;
    ok.transferred = static_cast<uint32_t>(data.size());
    if (low == 0xFF) {
        // Command phase. A new command sector replaces any command still waiting for data.
        pending = false;
        if (sectors != 1 || data[0] != 0xFF || data[1] != 0xE5)
            return Abort();
        const OpcodeInfo* op = FindOpcode(data[2]);
        if (!op)
            return Abort(); // the running firmware does not know this opcode
        if (op->dir == VDir::None) {
            VendorCmd cmd;
            cmd.opcode = data[2];
            cmd.block = data.first(512);
            cmd.bridge = false;
            return ExecVendor(cmd) == VendorStatus::Ok ? ok : Abort();
        }
        std::copy_n(data.begin(), 512, pendingSector.begin());
        pending = true;
        return ok;
    }
    // Data phase of a command that sends data.
    return TunnelDataPhase(low, VDir::Out, data) ? ok : Abort();
}

AtaResult SimDrive::Impl::TunnelRead(uint64_t lba, uint32_t sectors, std::span<uint8_t> data) {
    (void)sectors;
    const auto low = static_cast<uint8_t>(lba & 0xFF);
    AtaResult ok;
    ok.transferred = static_cast<uint32_t>(data.size());
    if (low == 0xFF) {
        // Reply sector of the controller: the tunnel signature and "ZQ" when it is ready.
        // While an erase of the user area runs, the sector reads all zero (busy).
        std::fill(data.begin(), data.end(), 0);
        if (EraseAllBusy())
            return ok;
        data[0] = 0xE5;
        data[1] = 'Z';
        data[2] = 'Q';
        return ok;
    }
    // Data phase of a command that reads data.
    return TunnelDataPhase(low, VDir::In, data) ? ok : Abort();
}

} // namespace sim
