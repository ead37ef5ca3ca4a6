#include "zavuv/vendor_exec.h"

#include "platform/mode_change_windows.h"
#include "records/ap_inistate.h"
#include "records/run_state.h"
#include "records/switches.h"
#include "zavuv/ap_instance.h"
#include "zavuv/log.h"
#include "zavuv/transport.h"

#include <algorithm>

namespace {

// Largest data phase a caller may ask for: 65,535 sectors keeps the byte count in 32 bits.
constexpr uint32_t kMaxSectors = 0xFFFF;
// A tunnel transfer carries its length in the 8-bit sector count (256 as 0): 1 to 256 sectors.
constexpr uint32_t kMaxTunnelSectors = 256;

bool ExecCmdLogEnabled() {
    return DozLogOn(kDozLogExecCmd);
}

} // namespace

void VendorCmdBlock::Put16(std::size_t offset, uint16_t v) {
    bytes.at(offset) = static_cast<uint8_t>(v >> 8);
    bytes.at(offset + 1) = static_cast<uint8_t>(v);
}

void VendorCmdBlock::Put32(std::size_t offset, uint32_t v) {
    bytes.at(offset) = static_cast<uint8_t>(v >> 24);
    bytes.at(offset + 1) = static_cast<uint8_t>(v >> 16);
    bytes.at(offset + 2) = static_cast<uint8_t>(v >> 8);
    bytes.at(offset + 3) = static_cast<uint8_t>(v);
}

ModeChangeCommand::ModeChangeCommand(uint8_t port, platform::ModeChangeKind kind)
    : window_(platform::OpenModeChangeWindow(port, kind)) {}

bool IsBridgePathPort(uint8_t port) {
    return port < kApPortCount && AP_Instance[port].bUSBPath != 0;
}

VendorCmdBlock MakeVendorCmdBlock(uint8_t port, uint8_t opcode) {
    VendorCmdBlock block;
    block[0] = kVendorSignature;
    block[1] = IsBridgePathPort(port) ? kVendorBridgeTag : kVendorSataTag;
    block[2] = opcode;
    return block;
}

uint8_t WorkingSataBusMode() {
    return gWorkingSataBusMode.load(std::memory_order_relaxed);
}

std::array<uint8_t, 12> BuildSataTunnelCdb(bool isWrite, uint8_t mode, uint32_t sectors, uint8_t lbaLow) {
    std::array<uint8_t, 12> cdb{};
    cdb[0] = 0xA1;
    if (isWrite) {
        cdb[1] = mode == 2 ? 0x16 : 0x0A; // UDMA / PIO data-out
        cdb[2] = 0x06;                    // to the device, counted in sectors
        cdb[9] = mode == 2 ? 0x88 : (mode == 1 ? 0x8F : 0x30);
    } else {
        cdb[1] = mode == 2 ? 0x14 : 0x08; // UDMA / PIO data-in
        cdb[2] = 0x0E;                    // from the device, counted in sectors
        cdb[9] = mode == 2 ? 0x86 : (mode == 1 ? 0x8A : 0x20);
    }
    cdb[3] = 0;
    cdb[4] = static_cast<uint8_t>(sectors); // 256 sectors travel as 0
    cdb[5] = lbaLow;
    cdb[6] = kTunnelLbaMid;
    cdb[7] = kTunnelLbaHigh;
    cdb[8] = 0xE0;
    return cdb;
}

namespace {

int SataTransfer(uint8_t port, bool isWrite, uint8_t* buffer, uint32_t sectors, bool ext48, uint8_t lbaLow) {
    int result = kPtFailed;
    // A count the sector-count byte cannot carry would let the device move a different
    // length than the buffer holds: refused without I/O.
    if (sectors == 0 || sectors > kMaxTunnelSectors) {
        LogPrint("%s Port(%d) refused: %u sectors (1 to %u)\r\n", isWrite ? "VC_SATA_WriteCmd" : "VC_SATA_ReadCmd",
                 port + 1, sectors, kMaxTunnelSectors);
    } else {
        const std::array<uint8_t, 12> cdb = BuildSataTunnelCdb(isWrite, WorkingSataBusMode(), sectors, lbaLow);
        result = PortPassThrough(port, !isWrite, cdb.data(), static_cast<uint8_t>(cdb.size()), buffer,
                                 sectors * static_cast<uint32_t>(kSectorSize), ext48);
    }
    if (result == kPtOk)
        return 1;
    if (isWrite)
        LogPrint("FAILED(VC_SATA_WriteCmd)\r\n");
    else
        LogPrint("FAILED(VC_SATA_ReadCmd)\r\n");
    return 2;
}

} // namespace

int VC_SATA_WriteCmd(uint8_t port, uint8_t* buffer, uint32_t sectors, bool ext48, uint8_t lbaLow) {
    return SataTransfer(port, true, buffer, sectors, ext48, lbaLow);
}

int VC_SATA_ReadCmd(uint8_t port, uint8_t* buffer, uint32_t sectors, bool ext48, uint8_t lbaLow) {
    return SataTransfer(port, false, buffer, sectors, ext48, lbaLow);
}

bool VC_Exec(uint8_t port, bool isRead, const VendorCmdBlock& block, uint8_t* data, uint32_t sectors, bool ext48) {
    if (ExecCmdLogEnabled())
        LogPrint("Exec Cmd 0x%02x\n", block.Opcode());
    if (sectors != 0 && data == nullptr) {
        LogPrint("VC_Exec Port(%d) refused: Cmd 0x%02x without a data buffer\r\n", port + 1, block.Opcode());
        return false;
    }
    if (sectors > kMaxSectors) {
        LogPrint("VC_Exec Port(%d) refused: Cmd 0x%02x with %u sectors (at most %u)\r\n", port + 1, block.Opcode(),
                 sectors, kMaxSectors);
        return false;
    }

    if (IsBridgePathPort(port)) {
        // The device takes bytes 0-11 as its command; bytes 12 and up are not sent.
        return PortPassThrough(port, isRead, block.bytes.data(), static_cast<uint8_t>(kBridgeCdbSize), data,
                               sectors * static_cast<uint32_t>(kSectorSize), ext48) == kPtOk;
    }

    // Refused before the command phase, so that no command is left waiting for its data.
    if (sectors > kMaxTunnelSectors) {
        LogPrint("VC_Exec Port(%d) refused: Cmd 0x%02x with %u sectors (at most %u on a SATA port)\r\n", port + 1,
                 block.Opcode(), sectors, kMaxTunnelSectors);
        return false;
    }
    std::array<uint8_t, kSectorSize> commandSector{};
    std::copy(block.bytes.begin(), block.bytes.end(), commandSector.begin());
    int result = VC_SATA_WriteCmd(port, commandSector.data(), 1, ext48, kTunnelCmdLbaLow);
    if (result == 1 && sectors != 0) {
        result = isRead ? VC_SATA_ReadCmd(port, data, sectors, ext48, block.Opcode())
                        : VC_SATA_WriteCmd(port, data, sectors, ext48, block.Opcode());
    }
    return result == 1;
}
