// The vendor opcodes each firmware serves, and what the controller does for each of them.
// An opcode that the running firmware does not list fails as it would on a real controller.
#include "sim/sim_drive_impl.h"

#include "platform/clock.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace sim {
namespace {
using I = SimDrive::Impl;

// The boot loader's command handler.
constexpr OpcodeInfo kLoader[] = {
    {0x82, VDir::None, &I::OpJumpToPram}, {0x83, VDir::None, &I::OpJumpToLoader},
    {0x84, VDir::In, &I::OpReadReg},      {0x86, VDir::In, &I::OpReadRam},
    {0x87, VDir::Out, &I::OpWriteRam},    {0x88, VDir::In, &I::OpReadFlashIdOfCe},
    {0x89, VDir::In, &I::OpReadPage},     {0x8A, VDir::Out, &I::OpWritePage},
    {0x8B, VDir::None, &I::OpEraseBlock},
};

// The diagnostic program: keeps the loader's handler (except the jump into RAM it runs from).
constexpr OpcodeInfo kGdp[] = {
    {0x83, VDir::None, &I::OpJumpToLoader},
    {0x84, VDir::In, &I::OpReadReg},
    {0x86, VDir::In, &I::OpReadRam},
    {0x87, VDir::Out, &I::OpWriteRam},
    {0x88, VDir::In, &I::OpReadFlashIdOfCe},
    {0x89, VDir::In, &I::OpReadPage},
    {0x8A, VDir::Out, &I::OpWritePage},
    {0x8B, VDir::None, &I::OpEraseBlock},
    {0x00, VDir::In, &I::OpGetReturn},
    {0x02, VDir::In, &I::OpStartScan},
    {0x03, VDir::None, &I::OpStartProgram},
    {0x0A, VDir::In, &I::OpStartProgram},
    {0x3A, VDir::In, &I::OpPreCheckCodeBlock},
    {0x27, VDir::In, &I::OpStartProgram},
    {0x07, VDir::In, &I::OpPreCheckResult},
    {0x05, VDir::In, &I::OpReadFlashModule},
    {0x06, VDir::In, &I::OpGetErrorBlock},
    {0x09, VDir::In, &I::OpReadPage},
    {0x0D, VDir::In, &I::OpReadPage},
    {0x0B, VDir::In, &I::OpReadSpi},
    {0x0C, VDir::Out, &I::OpWriteSpi},
    {0x10, VDir::In, &I::OpGetFlashParam},
    {0x4C, VDir::In, &I::OpCheckVid},
    {0x11, VDir::Out, &I::OpGdpInit},
    {0x21, VDir::In, &I::OpRunFlashDiagnostic},
    {0x25, VDir::In, &I::OpDramDiagnostic},
    {0x31, VDir::In, &I::OpDefectList},
    {0x32, VDir::Out, &I::OpTestRemapTable},
    {0x3D, VDir::Out, &I::OpInitDram},
    {0x41, VDir::Out, &I::OpStartNandSweep},
    {0x42, VDir::In, &I::OpSweepResult},
    {0x43, VDir::In, &I::OpStartProgramTime, PortKinds::BridgeOnly},
    {0x44, VDir::In, &I::OpProgramTimeResult, PortKinds::BridgeOnly},
    {0x50, VDir::In, &I::OpStartProgramTime, PortKinds::SataOnly},
    {0x51, VDir::In, &I::OpProgramTimeResult, PortKinds::SataOnly},
    {0x45, VDir::In, &I::OpThermal},
    {0x4A, VDir::In, &I::OpZeroReply},
    {0x47, VDir::In, &I::OpStartProgram},
    {0x48, VDir::In, &I::OpResultBlockList},
    {0x4D, VDir::In, &I::OpSortStatus},
    {0x4E, VDir::Out, &I::OpStartPatternLoop},
    {0x4F, VDir::In, &I::OpLoopResult},
    {0x52, VDir::In, &I::OpStartM26N28},
    {0x53, VDir::In, &I::OpM26N28Result},
    {0x60, VDir::In, &I::OpStartProgram},
    {0x61, VDir::In, &I::OpStartProgram},
    {0x23, VDir::In, &I::OpTestBufferRead},
    {0x24, VDir::Out, &I::OpTestBufferWrite},
};

// The burn-in / sorting firmware: its status, the loader jump and the loader's reads.
constexpr OpcodeInfo kRdt[] = {
    {0x00, VDir::In, &I::OpGetReturn}, {0x4D, VDir::In, &I::OpSortStatus},   {0x83, VDir::None, &I::OpJumpToLoader},
    {0x84, VDir::In, &I::OpReadReg},   {0x86, VDir::In, &I::OpReadRam},      {0x88, VDir::In, &I::OpReadFlashIdOfCe},
    {0x89, VDir::In, &I::OpReadPage},  {0x47, VDir::In, &I::OpStartProgram}, {0x48, VDir::In, &I::OpResultBlockList},
};

// The system firmware's vendor commands.
constexpr OpcodeInfo kSystem[] = {
    {0x00, VDir::In, &I::OpSysFwBadList},     {0x02, VDir::None, &I::OpSysEraseAll},
    {0x04, VDir::In, &I::OpSysReadPage},      {0x33, VDir::None, &I::OpSysSetDeviceInfo},
    {0x39, VDir::None, &I::OpSysSetPld},      {0x40, VDir::None, &I::OpSysClearSmart},
    {0x42, VDir::None, &I::OpSysUnlock},      {0x44, VDir::Out, &I::OpSysSetSmart},
    {0x45, VDir::None, &I::OpSysEraseHeader}, {0x83, VDir::None, &I::OpJumpToLoader},
    {0x84, VDir::In, &I::OpReadReg},          {0x86, VDir::In, &I::OpReadRam},
};

template <size_t N> const OpcodeInfo* Find(const OpcodeInfo (&table)[N], uint8_t opcode, bool bridge) {
    for (const auto& row : table) {
        if (row.opcode != opcode)
            continue;
        if ((row.ports == PortKinds::BridgeOnly && !bridge) || (row.ports == PortKinds::SataOnly && bridge))
            continue;
        return &row;
    }
    return nullptr;
}

void Zero(std::span<uint8_t> d) {
    std::fill(d.begin(), d.end(), 0);
}
} // namespace

const OpcodeInfo* SimDrive::Impl::FindOpcode(uint8_t opcode) const {
    const bool bridge = config.front == FrontEnd::VendorBridge;
    switch (mode) {
    case ControllerMode::Loader:
    case ControllerMode::SecuredLoader:
        return Find(kLoader, opcode, bridge);
    case ControllerMode::Gdp:
        return Find(kGdp, opcode, bridge);
    case ControllerMode::RdtSort:
        return Find(kRdt, opcode, bridge);
    case ControllerMode::SystemFw:
        return Find(kSystem, opcode, bridge);
    }
    return nullptr;
}

// --- loader -----------------------------------------------------------------------------

VendorStatus SimDrive::Impl::OpJumpToPram(VendorCmd&) {
    // The image in RAM decides what starts: RDT/SORT images carry "RDT_" at offset 768, the
    // GDP program "GDP_" (any image without the RDT tag starts as GDP).
    ControllerMode next = ControllerMode::Gdp;
    std::array<uint8_t, 4> mark{};
    ReadMem(768, mark);
    if (std::memcmp(mark.data(), "RDT_", 4) == 0)
        next = ControllerMode::RdtSort;
    if (forcedPramMode)
        next = *forcedPramMode;
    EnterMode(next);
    ++reenumerations;
    return VendorStatus::Ok;
}

VendorStatus SimDrive::Impl::OpJumpToLoader(VendorCmd& c) {
    const uint8_t event = c.block[3];
    if (event == 3 && config.spiLoaderMissing)
        return VendorStatus::Ok;
    if (event == 1 || event == 3 || (event == 10 && config.loaderEvent10Restarts))
        EnterMode(config.securedLoader ? ControllerMode::SecuredLoader : ControllerMode::Loader);
    else if (event == 0)
        bootFromFlashPending = true; // the ROM reads the flash once the request has ended
    else
        return VendorStatus::Ok; // other events are taken and change nothing
    ++reenumerations;
    return VendorStatus::Ok;
}

VendorStatus SimDrive::Impl::OpReadReg(VendorCmd& c) {
    Zero(c.data);
    ReadMem(Be32(c.block, 3), c.data.first(1));
    return VendorStatus::Ok;
}

// Memory types the controller serves: 1 its RAM (code images), 3 the running firmware's
// parameter area, which is read only. Both are the one address space of the drive.
VendorStatus SimDrive::Impl::OpReadRam(VendorCmd& c) {
    if (c.block[3] != 1 && c.block[3] != 3)
        return Refuse(c, "memory type " + std::to_string(c.block[3]));
    ReadMem(Be32(c.block, 4), c.data);
    return VendorStatus::Ok;
}

VendorStatus SimDrive::Impl::OpWriteRam(VendorCmd& c) {
    if (c.block[3] != 1)
        return Refuse(c, "memory type " + std::to_string(c.block[3]) + " on a write");
    WriteMem(Be32(c.block, 4), c.data);
    return VendorStatus::Ok;
}

VendorStatus SimDrive::Impl::OpReadPage(VendorCmd& c) {
    Zero(c.data);
    // The burn-in firmware numbers the dies of a channel by its own bank slots.
    const uint8_t ch = c.block[3], bank = mode == ControllerMode::RdtSort ? RdtBankOf(c.block[4]) : c.block[4];
    // The per-channel read (0x09) lands in the channel's part of the controller buffer.
    if (c.opcode == 0x09 && !c.bridge && Be32(c.block, 12) != ch * 0x8000u)
        return Refuse(c, "buffer address " + std::to_string(Be32(c.block, 12)) + " for channel " + std::to_string(ch));
    const uint16_t block = Be16(c.block, 5), page = Be16(c.block, 7);
    if (nand.Read(ch, bank, block, page, c.data) != NandResult::Ok)
        return VendorStatus::BadParam;
    AddDeviceTime(config.geometry.tReadUs);
    NoteReadStatus(c, nand.IsWritten(ch, bank, block, page) && !nand.IsFactoryBad(ch, bank, block));
    return VendorStatus::Ok;
}

VendorStatus SimDrive::Impl::OpWritePage(VendorCmd& c) {
    const auto& g = config.geometry;
    const uint8_t ch = c.block[3], bank = c.block[4];
    const uint16_t block = Be16(c.block, 5), page = Be16(c.block, 7);
    // The chunk's byte offset in the page buffer reaches the controller only in the SATA
    // command sector; a bridge-path block ends at byte 11.
    const uint32_t offset = c.bridge ? 0 : Be32(c.block, 12);
    // So does the bitmap of the page slots the chunk carries: a chunk that names none is not
    // a page write the controller can program.
    if (!c.bridge && c.block[16] == 0)
        return Refuse(c, "page write with an empty slot bitmap");
    const size_t slotBytes = g.PageBytes();
    const size_t stageBytes = slotBytes * g.channels;
    if (offset > stageBytes || c.data.size() > stageBytes - offset)
        return VendorStatus::BadParam;
    if (pageStage.size() != stageBytes)
        pageStage.assign(stageBytes, 0xFF);
    std::copy(c.data.begin(), c.data.end(), pageStage.begin() + offset);
    // Program every slot whose last byte arrived with this chunk. Slot k is channel k when the
    // channel byte is the channel count (all channels), else the named channel (+ k).
    const size_t end = offset + c.data.size();
    for (size_t k = 0; k < g.channels; ++k) {
        const size_t slotEnd = (k + 1) * slotBytes;
        if (slotEnd <= offset || slotEnd > end)
            continue;
        const size_t target = ch >= g.channels ? k : ch + k;
        if (target >= g.channels)
            return VendorStatus::BadParam;
        const auto r = nand.Program(static_cast<uint8_t>(target), bank, block, page,
                                    std::span<const uint8_t>(pageStage).subspan(k * slotBytes, slotBytes));
        AddDeviceTime(g.tProgUs);
        if (r == NandResult::OutOfRange)
            return VendorStatus::BadParam;
        if (r != NandResult::Ok)
            return VendorStatus::DeviceFail;
        NoteLoaderCopy(static_cast<uint8_t>(target), bank, block, page);
    }
    return VendorStatus::Ok;
}

VendorStatus SimDrive::Impl::OpEraseBlock(VendorCmd& c) {
    const auto& g = config.geometry;
    const uint8_t ch = c.block[3], bank = c.block[4];
    const uint16_t block = Be16(c.block, 5);
    // A channel byte of the channel count (or more) erases the block on every channel, a bank
    // byte of the bank count (or more) on every bank; option byte 8 of 2 or more erases that
    // many consecutive blocks (one per plane) from the named one.
    const uint8_t first = ch >= g.channels ? 0 : ch;
    const uint8_t last = ch >= g.channels ? static_cast<uint8_t>(g.channels - 1) : ch;
    const uint16_t banks = g.BanksPerChannel();
    const uint16_t firstBank = bank >= banks ? 0 : bank;
    const uint16_t lastBank = bank >= banks ? static_cast<uint16_t>(banks - 1) : bank;
    const uint16_t group = c.block[8] >= 2 ? c.block[8] : 1;
    bool failed = false;
    for (uint16_t k = first; k <= last; ++k) {
        for (uint16_t b = firstBank; b <= lastBank; ++b) {
            for (uint16_t i = 0; i < group; ++i) {
                const auto r =
                    nand.Erase(static_cast<uint8_t>(k), static_cast<uint8_t>(b), static_cast<uint16_t>(block + i));
                AddDeviceTime(g.tEraseUs);
                if (r == NandResult::OutOfRange)
                    return VendorStatus::BadParam;
                failed = failed || r != NandResult::Ok;
            }
        }
    }
    return failed ? VendorStatus::DeviceFail : VendorStatus::Ok;
}

// --- diagnostic program -----------------------------------------------------------------

VendorStatus SimDrive::Impl::OpGetReturn(VendorCmd& c) {
    uint8_t status = program.status, extra = program.extra;
    if (!program.running && mode == ControllerMode::RdtSort && sortBusyPolls != 0) {
        // The sorting firmware is busy with its own work: its status read answers busy.
        if (sortBusyPolls > 0)
            --sortBusyPolls;
        status = 0xAA;
        extra = 0;
    } else if (program.running) {
        if (program.hang) {
            status = 0xAA;
        } else if (ProgramBusy()) {
            status = 0xAA;
        } else {
            FinishProgram();
            status = program.status;
            extra = program.extra;
        }
        if (status == 0xAA)
            extra = 0;
    }
    Zero(c.data);
    if (c.bridge) {
        c.data[0] = status;
    } else {
        c.data[0] = 0xE5; // echo of the tunnel signature
        c.data[1] = status;
        c.data[2] = extra;
    }
    return VendorStatus::Ok;
}

VendorStatus SimDrive::Impl::OpStartProgram(VendorCmd& c) {
    if (c.opcode != 0x32 && c.opcode != 0x41 && c.opcode != 0x4E)
        Zero(c.data); // the reply sector of a start command carries nothing
    StartProgram(c.opcode);
    return VendorStatus::Ok;
}

VendorStatus SimDrive::Impl::OpZeroReply(VendorCmd& c) {
    Zero(c.data);
    return VendorStatus::Ok;
}

VendorStatus SimDrive::Impl::OpSortStatus(VendorCmd& c) {
    Zero(c.data);
    sortStopByte = c.block[3];
    const uint8_t page = c.block[4];
    if (page < 8 && (sortPageFailures >> page & 1) != 0)
        return VendorStatus::DeviceFail;
    if (page >= sortPages.size())
        return VendorStatus::Ok; // a page the firmware does not keep reads blank
    if (page != 0) {
        const std::vector<uint8_t>& bytes = sortPages[page];
        std::copy_n(bytes.begin(), std::min(bytes.size(), c.data.size()), c.data.begin());
        return VendorStatus::Ok;
    }
    if (sortStates.empty())
        return VendorStatus::Ok;
    // One state per read; the last one stays.
    const std::optional<uint8_t> state = sortStates[std::min(sortIndex, sortStates.size() - 1)];
    if (sortIndex < sortStates.size())
        ++sortIndex;
    if (state && c.data.size() >= 5) {
        std::memcpy(c.data.data(), "SORT", 4);
        c.data[4] = *state;
    }
    return VendorStatus::Ok;
}

VendorStatus SimDrive::Impl::OpReadSpi(VendorCmd& c) {
    const uint32_t offset = Be32(c.block, 3), length = Be32(c.block, 7);
    const size_t n = std::min<size_t>(length, c.data.size());
    if (offset > spi.size() || n > spi.size() - offset)
        return VendorStatus::BadParam;
    Zero(c.data);
    std::copy_n(spi.begin() + offset, n, c.data.begin());
    return VendorStatus::Ok;
}

VendorStatus SimDrive::Impl::OpWriteSpi(VendorCmd& c) {
    const uint32_t offset = Be32(c.block, 3), length = Be32(c.block, 7);
    const size_t n = std::min<size_t>(length, c.data.size());
    if (offset > spi.size() || n > spi.size() - offset)
        return VendorStatus::BadParam;
    for (size_t i = 0; i < n; ++i)
        spi[offset + i] &= c.data[i]; // NOR cells only go from 1 to 0 without an erase
    return VendorStatus::Ok;
}

VendorStatus SimDrive::Impl::OpGdpInit(VendorCmd& c) {
    gdpInit.assign(c.data.begin(), c.data.end());
    return VendorStatus::Ok;
}

VendorStatus SimDrive::Impl::OpThermal(VendorCmd& c) {
    Zero(c.data);
    c.data[0] = static_cast<uint8_t>(thermalTsad);
    c.data[1] = static_cast<uint8_t>(thermalTsad >> 8);
    c.data[2] = config.thermalOp;
    c.data[3] = config.thermalBg;
    c.data[4] = config.thermalBgr;
    return VendorStatus::Ok;
}

// Selector 0 reaches controller memory; selector 1 the second test buffer, which holds 32 KB
// at the test-buffer address and is nothing else. Other selectors are refused.
constexpr uint32_t kTestBufferAddress = 0xD0080000;
constexpr std::size_t kTestBufferBytes = 32 * 1024;

// Where a selector-1 command lands in the second buffer; none when it does not fit there.
static std::optional<std::size_t> SecondBufferAt(const VendorCmd& c) {
    const uint32_t address = Be32(c.block, 4);
    if (c.block[3] != 1 || address < kTestBufferAddress)
        return std::nullopt;
    const std::size_t at = address - kTestBufferAddress;
    if (at > kTestBufferBytes || c.data.size() > kTestBufferBytes - at)
        return std::nullopt;
    return at;
}

// One test-buffer access in either direction.
static VendorStatus TestBufferAccess(SimDrive::Impl& d, VendorCmd& c, bool write) {
    const uint32_t address = Be32(c.block, 4);
    if (c.block[3] == 0) {
        if (write)
            d.WriteMem(address, c.data);
        else
            d.ReadMem(address, c.data);
        return VendorStatus::Ok;
    }
    const auto at = SecondBufferAt(c);
    if (!at)
        return d.Refuse(c, "test buffer selector " + std::to_string(c.block[3]) + " at " + std::to_string(address));
    auto& buffer = d.diagState.testBuffer1;
    buffer.resize(kTestBufferBytes, 0);
    const auto from = buffer.begin() + static_cast<std::ptrdiff_t>(*at);
    if (write)
        std::copy(c.data.begin(), c.data.end(), from);
    else
        std::copy_n(from, c.data.size(), c.data.begin());
    return VendorStatus::Ok;
}

VendorStatus SimDrive::Impl::OpTestBufferRead(VendorCmd& c) {
    return TestBufferAccess(*this, c, false);
}

VendorStatus SimDrive::Impl::OpTestBufferWrite(VendorCmd& c) {
    return TestBufferAccess(*this, c, true);
}

// --- system firmware --------------------------------------------------------------------

VendorStatus SimDrive::Impl::OpSysReadPage(VendorCmd& c) {
    const auto& g = config.geometry;
    const uint8_t bank = c.block[4];
    const uint16_t unit = Be16(c.block, 5), page = Be16(c.block, 7);
    const uint32_t offset = c.bridge ? 0 : Be32(c.block, 12);
    const size_t slotBytes = g.PageBytes();
    Zero(c.data);
    // The firmware's page buffer holds eight channel slots per plane: slot s is channel
    // s % 8 of plane s / 8, and plane p of block unit u is physical block u x planes + p.
    for (size_t done = 0; done < c.data.size(); done += slotBytes) {
        const size_t s = (offset + done) / slotBytes;
        const size_t ch = s % 8, plane = s / 8;
        const size_t block = static_cast<size_t>(unit) * g.planes + plane;
        if (ch >= g.channels || plane >= g.planes || block > 0xFFFF)
            continue;
        const size_t n = std::min(slotBytes, c.data.size() - done);
        nand.Read(static_cast<uint8_t>(ch), bank, static_cast<uint16_t>(block), page, c.data.subspan(done, n));
        AddDeviceTime(g.tReadUs);
    }
    return VendorStatus::Ok;
}

VendorStatus SimDrive::Impl::OpSysEraseAll(VendorCmd&) {
    // The user area is gone at once; the reply sector answers busy until the modelled time
    // of the erase has passed on the platform clock.
    sectors.clear();
    eraseAllReadyMs = platform::TickCountMs() + EraseAllDurationMs();
    return VendorStatus::Ok;
}

VendorStatus SimDrive::Impl::OpSysSetDeviceInfo(VendorCmd& c) {
    const size_t end = std::min<size_t>(c.block.size(), 80);
    if (config.keepDeviceInfo)
        deviceInfo.assign(c.block.begin() + 4, c.block.begin() + static_cast<std::ptrdiff_t>(end));
    return VendorStatus::Ok;
}

VendorStatus SimDrive::Impl::OpSysSetPld(VendorCmd& c) {
    pld = c.block[3];
    return VendorStatus::Ok;
}

VendorStatus SimDrive::Impl::OpSysUnlock(VendorCmd&) {
    sysUnlocked = true;
    return VendorStatus::Ok;
}

VendorStatus SimDrive::Impl::OpSysSetSmart(VendorCmd& c) {
    smartPreset.assign(c.data.begin(), c.data.end());
    return VendorStatus::Ok;
}

VendorStatus SimDrive::Impl::OpNoData(VendorCmd&) {
    return VendorStatus::Ok;
}

} // namespace sim
