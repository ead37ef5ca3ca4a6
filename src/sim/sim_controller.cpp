// The controller core: firmware modes, memory and registers, GDP programs and the user LBA
// area of the system firmware.
#include "sim/sim_drive_impl.h"

#include <algorithm>

namespace sim {
namespace {
constexpr uint32_t kGpioBase = 0xF0000004; // four bytes of strap inputs, little-endian
constexpr uint32_t kLinkErrorReg = 0xF0200044;
constexpr uint32_t kChipIdBase = 0xFFFFFFF0; // one id byte per word: F0, F4, F8, FC
constexpr uint32_t kEfuseReg = 0xF0013804;
} // namespace

void SimDrive::Impl::EnterMode(ControllerMode m) {
    // A new firmware starts with the tunnel closed and no job running.
    mode = m;
    SetTunnel(false);
    program = Program{};
    if (m == ControllerMode::RdtSort)
        sortIndex = 0; // the sorting firmware starts its status list again
    pageStage.clear();
    nativeMaxRead = false;
}

void SimDrive::Impl::ReadMem(uint32_t address, std::span<uint8_t> out) const {
    ram.Read(address, out);
    for (size_t i = 0; i < out.size(); ++i) {
        const uint32_t a = address + static_cast<uint32_t>(i);
        if (a >= kGpioBase && a < kGpioBase + 4)
            out[i] = static_cast<uint8_t>(gpioStraps >> (8 * (a - kGpioBase)));
        else if (a == kLinkErrorReg)
            out[i] = linkErrors;
        else if (config.chipId && a >= kChipIdBase && (a & 3) == 0)
            out[i] = (*config.chipId)[(a - kChipIdBase) / 4];
        else if (config.efuse && a == kEfuseReg)
            out[i] = *config.efuse;
    }
}

void SimDrive::Impl::WriteMem(uint32_t address, std::span<const uint8_t> data) {
    // Register inputs are read-only; writes to them land in RAM beneath and stay unseen.
    ram.Write(address, data);
}

VendorStatus SimDrive::Impl::ExecVendor(VendorCmd& cmd) {
    const OpcodeInfo* op = FindOpcode(cmd.opcode);
    if (!op)
        return VendorStatus::Unknown;
    return (this->*(op->handler))(cmd);
}

void SimDrive::Impl::StartProgram(uint8_t startOpcode) {
    program.running = true;
    program.startOpcode = startOpcode;
    program.pollsLeft = programBusyPolls;
    program.hang = programHang || jobsHung;
}

void SimDrive::Impl::FinishProgram() {
    program.running = false;
    uint8_t status = 0x00, extra = 0x00;
    if (program.startOpcode == 0x0A)
        status = 23; // SPI erase done
    if (program.startOpcode == 0x32)
        status = remapVerdict; // 0 pass, 0x1C the table was refused
    if (auto it = programResults.find(program.startOpcode); it != programResults.end()) {
        status = it->second.first;
        extra = it->second.second;
    }
    // What the finished program did to the device.
    if (program.startOpcode == 0x0A && status == 23)
        std::fill(spi.begin(), spi.end(), 0xFF);
    program.status = status;
    program.extra = extra;
}

std::vector<uint8_t> SimDrive::Impl::LbaRead(uint64_t lba, uint32_t count) const {
    std::vector<uint8_t> out(static_cast<size_t>(count) * 512u, 0);
    for (uint32_t i = 0; i < count; ++i) {
        auto it = sectors.find(lba + i);
        if (it != sectors.end())
            std::copy(it->second.begin(), it->second.end(), out.begin() + static_cast<std::ptrdiff_t>(i) * 512);
    }
    return out;
}

void SimDrive::Impl::LbaWrite(uint64_t lba, std::span<const uint8_t> data) {
    for (size_t i = 0; i * 512 < data.size(); ++i) {
        const auto chunk = data.subspan(i * 512, std::min<size_t>(512, data.size() - i * 512));
        const bool zero = std::all_of(chunk.begin(), chunk.end(), [](uint8_t b) { return b == 0; });
        if (zero && chunk.size() == 512) {
            sectors.erase(lba + i); // zero sectors cost no memory
            continue;
        }
        auto& s = sectors[lba + i];
        std::fill(s.begin(), s.end(), 0);
        std::copy(chunk.begin(), chunk.end(), s.begin());
    }
}

void SimDrive::Impl::LbaTrim(uint64_t lba, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        sectors.erase(lba + i);
}

} // namespace sim
