#pragma once
// The vendor command block and its executor. On a bridge-path port the first 12 bytes of
// the block are the SCSI command; on a SATA port the block is the start of a zero-padded
// 512-byte command sector that travels through the SATA tunnel: a one-sector write to LBA
// 0x1234FF, then the data phase at LBA 0x1234<opcode>.
#include "platform/mode_change_windows.h"

#include <array>
#include <cstddef>
#include <cstdint>

constexpr std::size_t kSectorSize = 512;
constexpr std::size_t kVendorCmdBlockSize = 80; // the device-information opcode fills bytes 4-79
constexpr std::size_t kBridgeCdbSize = 12;

constexpr uint8_t kVendorSignature = 0xFF;
constexpr uint8_t kVendorBridgeTag = 0x04;
constexpr uint8_t kVendorSataTag = 0xE5;

// LBA of the tunnel: 0x12 (high), 0x34 (mid), low byte 0xFF for the command phase or the
// opcode for the data phase.
constexpr uint8_t kTunnelLbaHigh = 0x12;
constexpr uint8_t kTunnelLbaMid = 0x34;
constexpr uint8_t kTunnelCmdLbaLow = 0xFF;

struct VendorCmdBlock {
    std::array<uint8_t, kVendorCmdBlockSize> bytes{};

    uint8_t& operator[](std::size_t i) { return bytes[i]; }
    uint8_t operator[](std::size_t i) const { return bytes[i]; }
    uint8_t Opcode() const { return bytes[2]; }
    // Big-endian fields.
    void Put16(std::size_t offset, uint16_t v);
    void Put32(std::size_t offset, uint32_t v);
};
static_assert(sizeof(VendorCmdBlock) == kVendorCmdBlockSize);

// A block with the header {0xFF, 0x04 or 0xE5 by the port's kind, opcode}.
VendorCmdBlock MakeVendorCmdBlock(uint8_t port, uint8_t opcode);
// True when the port takes the vendor block itself as its SCSI command.
bool IsBridgePathPort(uint8_t port);
// A command that changes what the port's drive runs (a loader jump, a jump into program RAM, a
// reset) goes out while this lives: the drive may leave the bus and come back, and the
// device-change handling takes that as the program's own doing (platform/mode_change_windows).
// Every sender of such a command holds one around it: the port's window opens before the command
// goes out, and closes with the wait, the device lock's release or the step that encloses it.
class ModeChangeCommand {
public:
    ModeChangeCommand(uint8_t port, platform::ModeChangeKind kind);
    ModeChangeCommand(const ModeChangeCommand&) = delete;
    ModeChangeCommand& operator=(const ModeChangeCommand&) = delete;
    uint64_t Window() const { return window_; }

private:
    uint64_t window_;
};

// Working transfer mode of the SATA tunnel (the working copy of the SataBusMode setting): 0 PIO with READ/WRITE
// SECTORS, 1 PIO with the controller's 0x8A/0x8F, 2 UDMA with 0x86/0x88.
uint8_t WorkingSataBusMode();
// The ATA PASS-THROUGH(12) block of one tunnel transfer.
std::array<uint8_t, 12> BuildSataTunnelCdb(bool isWrite, uint8_t mode, uint32_t sectors, uint8_t lbaLow);

// Sends a block and its data phase (sectors x 512 bytes; at most 256 sectors on a SATA port) to a
// port. True on success.
bool VC_Exec(uint8_t port, bool isRead, const VendorCmdBlock& block, uint8_t* data, uint32_t sectors, bool ext48);

// One tunnel transfer of 1 to 256 sectors: 1 success, 2 failure (logged).
int VC_SATA_WriteCmd(uint8_t port, uint8_t* buffer, uint32_t sectors, bool ext48, uint8_t lbaLow);
int VC_SATA_ReadCmd(uint8_t port, uint8_t* buffer, uint32_t sectors, bool ext48, uint8_t lbaLow);
