// The diagnostic program's reports on the drive's flash, DRAM and interfaces: flash IDs per
// CE, the flash-module record, VID bytes, the flash diagnostics with their error block, the
// DQS sweep and pattern-loop results, tProg timings, the M26/N28 check and the DRAM test.
#include "sim/sim_drive_impl.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace sim {
namespace {

constexpr std::size_t kErrorRecordSize = 32;
constexpr std::size_t kErrorBlockHeader = 32;

void Zero(std::span<uint8_t> d) {
    std::fill(d.begin(), d.end(), 0);
}

void Put16(std::span<uint8_t> d, std::size_t at, uint16_t v) {
    if (at + 2 > d.size())
        return;
    d[at] = static_cast<uint8_t>(v);
    d[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(std::span<uint8_t> d, std::size_t at, uint32_t v) {
    if (at + 4 > d.size())
        return;
    for (int i = 0; i < 4; ++i)
        d[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The error record each diagnostic type leaves when it fails (the kinds the host decodes).
uint8_t RecordKindOfType(uint8_t type) {
    switch (type) {
    case 1:
        return 20; // sector buffer: SRAM test
    case 2:
        return 16; // NAND reset
    case 3:
        return 19; // LDPC engine
    case 4:
        return 21; // data path
    default:
        return 0;
    }
}

} // namespace

bool SimDrive::Impl::CeAnswers(uint8_t channel, uint8_t ce) const {
    const SimCe key{channel, ce};
    if (std::find(diag.extraCe.begin(), diag.extraCe.end(), key) != diag.extraCe.end())
        return true;
    const auto& g = config.geometry;
    return channel < g.channels && ce < g.cePerChannel &&
           std::find(diag.deadCe.begin(), diag.deadCe.end(), key) == diag.deadCe.end();
}

void SimDrive::Impl::AddErrorRecord(uint8_t bId, SimSlot slot) {
    // The block holds as many records as fit behind its header in four sectors.
    constexpr std::size_t kMaxRecords = (std::size_t{4} * 512 - kErrorBlockHeader) / kErrorRecordSize;
    if (diagState.errorRecords.size() / kErrorRecordSize >= kMaxRecords)
        return;
    uint8_t record[kErrorRecordSize] = {bId, slot.first, slot.second};
    diagState.errorRecords.insert(diagState.errorRecords.end(), std::begin(record), std::end(record));
}

VendorStatus SimDrive::Impl::Refuse(const VendorCmd& c, const std::string& why) {
    char head[40];
    std::snprintf(head, sizeof head, "opcode 0x%02X refused: ", c.opcode);
    Note(head + why);
    return VendorStatus::BadParam;
}

VendorStatus SimDrive::Impl::OpReadFlashIdOfCe(VendorCmd& c) {
    Zero(c.data);
    const uint8_t ch = c.block[3], bank = c.block[4];
    const auto& g = config.geometry;
    // Option bytes: the first is 0, or 1 from the device-information dialog, and reads the
    // same ID; the second is the part's ID form: 0 plain, or for an SDML part 1 (its form) and
    // 2 (the change to the one-LUN ID). The drive keeps every pair it was sent.
    const uint8_t first = c.block[5], form = c.block[6];
    diagState.received.flashIdOptions.emplace(first, form);
    if (first > 1 || (g.sdml ? form != 1 && form != 2 : form != 0))
        return Refuse(c, "flash ID options " + std::to_string(first) + "," + std::to_string(form) +
                             (g.sdml ? " for an SDML part" : " for a part without SDML"));
    if (ch >= g.channels || bank >= g.BanksPerChannel())
        return VendorStatus::Ok; // no die there: the ID reads zeros
    const uint8_t ce = static_cast<uint8_t>(bank / std::max<uint8_t>(1, g.lunPerCe));
    if (!CeAnswers(ch, ce))
        return VendorStatus::Ok;
    auto id = g.flashId;
    if (auto it = diag.flashIdOf.find({ch, ce}); it != diag.flashIdOf.end())
        id = it->second;
    std::copy_n(id.begin(), std::min<size_t>(id.size(), c.data.size()), c.data.begin());
    return VendorStatus::Ok;
}

VendorStatus SimDrive::Impl::OpReadFlashModule(VendorCmd& c) {
    Zero(c.data);
    if (diag.moduleRecordRaw) {
        std::copy_n(diag.moduleRecordRaw->begin(), std::min(diag.moduleRecordRaw->size(), c.data.size()),
                    c.data.begin());
        return VendorStatus::Ok;
    }
    if (c.data.size() < 512)
        return VendorStatus::Ok;
    const auto& g = config.geometry;
    std::span<uint8_t> r = c.data;
    std::copy_n(g.flashId.begin(), 6, r.begin());
    r[7] = g.channels;
    r[8] = g.cePerChannel;
    r[9] = g.cePerChannel;
    std::fill(r.begin() + 10, r.begin() + 22, uint8_t{0xFF});
    for (uint8_t ce = 0; ce < std::min<uint8_t>(g.cePerChannel, 8); ++ce)
        r[10 + ce] = ce;
    for (uint8_t ch = 0; ch < std::min<uint8_t>(g.channels, 4); ++ch)
        r[18 + ch] = ch;
    // UNIC: one byte per cell at 22 + CE x 4 + channel; the die map: (CE, channel) pairs of the
    // answering CEs from byte 64, 0xFF after the last; flash IDs per slot from byte 128.
    std::fill(r.begin() + 64, r.begin() + 128, uint8_t{0xFF});
    std::size_t pair = 0;
    for (uint8_t ch = 0; ch < 4; ++ch) {
        for (uint8_t ce = 0; ce < 8; ++ce) {
            const bool answers = CeAnswers(ch, ce);
            uint8_t unic = answers ? 0xFF : 1;
            if (auto it = diag.unicOf.find({ch, ce}); it != diag.unicOf.end())
                unic = it->second;
            r[22 + ce * 4 + ch] = unic;
            if (!answers)
                continue;
            if (pair < 32) {
                r[64 + 2 * pair] = ce;
                r[65 + 2 * pair] = ch;
                ++pair;
            }
            auto id = g.flashId;
            if (auto it = diag.flashIdOf.find({ch, ce}); it != diag.flashIdOf.end())
                id = it->second;
            const std::size_t slot = 128 + (std::size_t{ch} * 8 + ce) * 7;
            std::copy(id.begin(), id.end(), r.begin() + static_cast<std::ptrdiff_t>(slot));
        }
    }
    return VendorStatus::Ok;
}

VendorStatus SimDrive::Impl::OpGetErrorBlock(VendorCmd& c) {
    // Count in byte 0, records from byte 32; reading the block empties it.
    Zero(c.data);
    if (c.data.size() <= kErrorBlockHeader)
        return VendorStatus::Ok;
    const std::size_t fit = (c.data.size() - kErrorBlockHeader) / kErrorRecordSize;
    const std::size_t count = std::min(fit, diagState.errorRecords.size() / kErrorRecordSize);
    c.data[0] = static_cast<uint8_t>(count);
    std::copy_n(diagState.errorRecords.begin(), count * kErrorRecordSize, c.data.begin() + kErrorBlockHeader);
    diagState.errorRecords.clear();
    return VendorStatus::Ok;
}

VendorStatus SimDrive::Impl::OpCheckVid(VendorCmd& c) {
    Zero(c.data);
    const uint8_t ch = c.block[3], bank = c.block[4];
    const auto& g = config.geometry;
    if (ch >= g.channels || bank >= g.BanksPerChannel() || c.data.size() < 5)
        return VendorStatus::Ok;
    if (!CeAnswers(ch, static_cast<uint8_t>(bank / std::max<uint8_t>(1, g.lunPerCe))))
        return VendorStatus::Ok; // a dead die reads VID 0
    auto vid = diag.vid;
    if (auto it = diag.vidOf.find({ch, bank}); it != diag.vidOf.end())
        vid = it->second;
    std::copy(vid.begin(), vid.end(), c.data.begin());
    return VendorStatus::Ok;
}

VendorStatus SimDrive::Impl::OpRunFlashDiagnostic(VendorCmd& c) {
    // Byte 0 = 1 carries an error code in byte 1; anything else means the diagnostic passed.
    Zero(c.data);
    if (c.data.size() < 2)
        return VendorStatus::Ok;
    const uint8_t type = c.block[3];
    const uint16_t value = Be16(c.block, 4);
    // The sector-buffer and NAND-reset diagnostics run with the parameter 602 only.
    if ((type == 1 || type == 2) && value != 602)
        return Refuse(c, "diagnostic type " + std::to_string(type) + " with parameter " + std::to_string(value));
    diagState.received.diagnosticValue[type] = value;
    if (flashDiagnosticError) {
        c.data[0] = 1;
        c.data[1] = *flashDiagnosticError;
        return VendorStatus::Ok;
    }
    auto it = diag.diagnosticFailures.find(type);
    if (it == diag.diagnosticFailures.end())
        return VendorStatus::Ok;
    int& failed = diagState.failedRuns[type];
    if (it->second.runs >= 0 && failed >= it->second.runs)
        return VendorStatus::Ok;
    ++failed;
    c.data[0] = 1;
    c.data[1] = it->second.code;
    if (const uint8_t kind = RecordKindOfType(type))
        AddErrorRecord(kind, it->second.slot);
    return VendorStatus::Ok;
}

VendorStatus SimDrive::Impl::OpInitDram(VendorCmd& c) {
    diagState.dramSetup.assign(c.data.begin(), c.data.end());
    return VendorStatus::Ok;
}

VendorStatus SimDrive::Impl::OpDramDiagnostic(VendorCmd& c) {
    // A DRAM fault fails the command itself; the reply of a good DRAM carries nothing.
    Zero(c.data);
    return diag.dramFault ? VendorStatus::DeviceFail : VendorStatus::Ok;
}

VendorStatus SimDrive::Impl::OpSweepResult(VendorCmd& c) {
    Zero(c.data);
    if (c.data.size() < 25)
        return VendorStatus::Ok;
    c.data[0] = diag.sweepInterface;
    for (std::size_t i = 0; i < 4; ++i) {
        c.data[1 + i] = diag.bestDqsi[i];
        c.data[5 + i] = diag.bestDqso[i];
        c.data[9 + 2 * i] = diag.safeDqsi[i].first;
        c.data[10 + 2 * i] = diag.safeDqsi[i].second;
        c.data[17 + 2 * i] = diag.safeDqso[i].first;
        c.data[18 + 2 * i] = diag.safeDqso[i].second;
    }
    return VendorStatus::Ok;
}

// The pattern sectors that the pattern loop and the NAND sweep carry: 32 sectors.
constexpr std::size_t kPatternBytes = 32 * 512;

VendorStatus SimDrive::Impl::OpStartPatternLoop(VendorCmd& c) {
    const uint16_t block = Be16(c.block, 3);
    if (block >= config.geometry.blocks)
        return Refuse(c, "pattern loop on block " + std::to_string(block));
    if (Be16(c.block, 12) != 0x0080 || c.data.size() != kPatternBytes)
        return Refuse(c, "pattern loop of " + std::to_string(c.data.size()) + " bytes, length field " +
                             std::to_string(Be16(c.block, 12)));
    SimReceived& r = diagState.received;
    r.loopBlock = block;
    r.loopValue = Be16(c.block, 5);
    r.loopCount = Be32(c.block, 7);
    r.loopMode = c.block[11];
    r.loopPattern.assign(c.data.begin(), c.data.end());
    diagState.loopCount = r.loopCount;
    StartProgram(c.opcode);
    return VendorStatus::Ok;
}

VendorStatus SimDrive::Impl::OpStartNandSweep(VendorCmd& c) {
    if (c.data.size() != kPatternBytes)
        return Refuse(c, "sweep pattern of " + std::to_string(c.data.size()) + " bytes");
    diagState.received.sweepParameter = c.block[3];
    diagState.received.sweepPattern.assign(c.data.begin(), c.data.end());
    StartProgram(c.opcode);
    return VendorStatus::Ok;
}

VendorStatus SimDrive::Impl::OpStartM26N28(VendorCmd& c) {
    Zero(c.data);
    const uint16_t block = Be16(c.block, 3);
    if (block >= config.geometry.blocks)
        return Refuse(c, "M26/N28 check on block " + std::to_string(block));
    diagState.received.m26n28Block = block;
    StartProgram(c.opcode);
    return VendorStatus::Ok;
}

VendorStatus SimDrive::Impl::OpLoopResult(VendorCmd& c) {
    // 32-bit words: loops, error bits per slot (1 + ch x 8 + bank), error counts per slot
    // (33 + ch x 8 + bank), total bits, total count.
    Zero(c.data);
    Put32(c.data, 0, diagState.loopCount);
    uint32_t bits = 0, count = 0;
    for (const auto& [slot, errors] : diag.loopErrors) {
        if (slot.first >= 4 || slot.second >= 8)
            continue;
        const std::size_t cell = slot.first * 8u + slot.second;
        Put32(c.data, 4 * (1 + cell), errors.first);
        Put32(c.data, 4 * (33 + cell), errors.second);
        bits += errors.first;
        count += errors.second;
    }
    Put32(c.data, std::size_t{4} * 65, bits);
    Put32(c.data, std::size_t{4} * 66, count);
    return VendorStatus::Ok;
}

VendorStatus SimDrive::Impl::OpStartProgramTime(VendorCmd& c) {
    diagState.tprogTarget = {c.block[3], c.block[4], Be16(c.block, 5)};
    Zero(c.data);
    StartProgram(c.opcode);
    return VendorStatus::Ok;
}

VendorStatus SimDrive::Impl::OpProgramTimeResult(VendorCmd& c) {
    Zero(c.data);
    uint16_t program = diag.blockTimes[1];
    if (auto it = diag.programTimeOf.find(diagState.tprogTarget); it != diag.programTimeOf.end())
        program = it->second;
    Put16(c.data, 0, diag.blockTimes[0]);
    Put16(c.data, 2, program);
    Put16(c.data, 4, diag.blockTimes[2]);
    return VendorStatus::Ok;
}

VendorStatus SimDrive::Impl::OpM26N28Result(VendorCmd& c) {
    // One byte per cell at CE x 4 + channel: 0xFF where a die answers, the NAND type elsewhere.
    Zero(c.data);
    if (c.data.size() < 32)
        return VendorStatus::Ok;
    for (uint8_t ch = 0; ch < 4; ++ch) {
        for (uint8_t ce = 0; ce < 8; ++ce) {
            uint8_t value = CeAnswers(ch, ce) ? 0xFF : diag.nandType;
            if (auto it = diag.m26n28Of.find({ch, ce}); it != diag.m26n28Of.end())
                value = it->second;
            c.data[ce * 4 + ch] = value;
        }
    }
    return VendorStatus::Ok;
}

void SimDrive::SetDiagnostics(const SimDiagnostics& diagnostics) {
    std::lock_guard lock(impl_->mutex);
    impl_->diag = diagnostics;
    impl_->diagState.failedRuns.clear();
}

SimDiagnostics SimDrive::Diagnostics() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->diag;
}

SimReceived SimDrive::Received() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->diagState.received;
}

std::vector<uint8_t> SimDrive::TestBuffer(uint8_t selector) const {
    std::vector<uint8_t> out(32 * 1024, 0);
    std::lock_guard lock(impl_->mutex);
    if (selector == 0)
        impl_->ReadMem(0xD0080000, out);
    else if (selector == 1 && !impl_->diagState.testBuffer1.empty())
        out = impl_->diagState.testBuffer1;
    return out;
}

std::vector<uint8_t> SimDrive::LastDramSetup() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->diagState.dramSetup;
}

} // namespace sim
