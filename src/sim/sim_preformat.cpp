// What the diagnostic program does for the preformat: the code-block pre-check, the flash
// scan with its defect list, the remap-table test and the result-block scan; and the status
// a page read leaves for the next status poll.
#include "sim/sim_drive_impl.h"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

constexpr uint32_t kInheritedListAddress = 0xE0000000;
constexpr uint32_t kInheritedListBytes = 16384;
constexpr uint16_t kCodeBlocks = 4;

uint32_t BlockKey(uint8_t ch, uint8_t bank, uint16_t block) {
    return (static_cast<uint32_t>(ch) << 24) | (static_cast<uint32_t>(bank) << 16) | block;
}

void Put32(std::span<uint8_t> out, size_t at, uint32_t v) {
    if (at + 4 <= out.size())
        std::memcpy(out.data() + at, &v, 4);
}

} // namespace

void SimDrive::MarkGrownBad(uint8_t channel, uint8_t bank, uint16_t block) {
    std::lock_guard lock(impl_->mutex);
    impl_->grownBad[BlockKey(channel, bank, block)] = true;
}

void SimDrive::SetResultBlock(uint8_t channel, uint8_t bank, uint16_t block) {
    std::lock_guard lock(impl_->mutex);
    if (channel < 4 && bank < 16)
        impl_->resultBlocks[channel][bank] = block;
}

bool SimDrive::LoadResultRun(const SimResultRun& run, std::span<const uint16_t> pageMap) {
    std::lock_guard lock(impl_->mutex);
    const auto& g = impl_->config.geometry;
    bool ok = true;
    for (const auto& page : EncodeResultRun(run, g, pageMap))
        ok = impl_->nand.Program(page.channel, page.bank, page.block, page.page, page.bytes) == NandResult::Ok && ok;
    for (const auto& d : run.dies) {
        const unsigned bank = d.ce * g.lunPerCe + d.lun;
        const unsigned rdtBank = d.lun == 0 ? d.ce : d.ce + g.cePerChannel;
        if (d.channel < 4 && bank < 16)
            impl_->resultBlocks[d.channel][bank] = d.block;
        // LUNs 2 and 3 share the slot of LUN 1 in the firmware's numbering: LUN 1 keeps it.
        if (d.channel < 4 && rdtBank < 16 && (d.lun <= 1 || impl_->rdtResultBlocks[d.channel][rdtBank] == 0))
            impl_->rdtResultBlocks[d.channel][rdtBank] = d.block;
    }
    return ok;
}

uint8_t SimDrive::Impl::RdtBankOf(uint8_t bankSlot) const {
    const auto& g = config.geometry;
    if (g.lunPerCe > 1 && bankSlot >= g.cePerChannel)
        return static_cast<uint8_t>((bankSlot - g.cePerChannel) * g.lunPerCe + 1);
    return static_cast<uint8_t>(bankSlot * g.lunPerCe);
}

void SimDrive::Impl::NoteReadStatus(const VendorCmd&, bool ok) {
    // Under the diagnostic program and the burn-in firmware a page read leaves its outcome
    // for the next status poll: 1 when the page held data that decoded, 0 for an erased or
    // unreadable page.
    if ((mode != ControllerMode::Gdp && mode != ControllerMode::RdtSort) || program.running)
        return;
    program.status = ok ? 1 : 0;
    program.extra = 0;
}

VendorStatus SimDrive::Impl::OpPreCheckCodeBlock(VendorCmd& c) {
    // Code block k of a die is good when it is neither factory nor grown bad; the result
    // sector holds one bitmap per channel and bank at channel x 8 + bank.
    const auto& g = config.geometry;
    preCheckResult.assign(512, 0);
    for (uint8_t ch = 0; ch < std::min<uint8_t>(g.channels, 4); ++ch)
        for (uint16_t bank = 0; bank < std::min<uint16_t>(g.BanksPerChannel(), 8); ++bank)
            for (uint16_t k = 0; k < kCodeBlocks; ++k)
                if (!nand.IsFactoryBad(ch, static_cast<uint8_t>(bank), k) &&
                    !grownBad.count(BlockKey(ch, static_cast<uint8_t>(bank), k)))
                    preCheckResult[ch * 8u + bank] |= static_cast<uint8_t>(1u << k);
    return OpStartProgram(c);
}

VendorStatus SimDrive::Impl::OpPreCheckResult(VendorCmd& c) {
    std::fill(c.data.begin(), c.data.end(), 0);
    std::copy_n(preCheckResult.begin(), std::min(preCheckResult.size(), c.data.size()), c.data.begin());
    return VendorStatus::Ok;
}

void SimDrive::Impl::BuildDefectList() {
    // The inherited list the host left in controller memory first (as sent, up to its first
    // zero entry), then every factory or grown bad block as one entry per block unit:
    // channel << 6 | bank, the plane byte with the bad planes' bits clear, the unit. A unit
    // already listed by the host gets the scan's bad planes cleared in its entry.
    const auto& g = config.geometry;
    const uint8_t planes = std::max<uint8_t>(g.planes, 1);
    const auto allPlanes = static_cast<uint8_t>((1u << planes) - 1);
    defectList.clear();
    std::vector<uint8_t> raw(kInheritedListBytes);
    ReadMem(kInheritedListAddress, raw);
    for (size_t i = 0; i + 4 <= raw.size(); i += 4) {
        uint32_t e = 0;
        std::memcpy(&e, raw.data() + i, 4);
        if (e == 0)
            break;
        defectList.push_back(e);
    }
    for (uint8_t ch = 0; ch < g.channels; ++ch) {
        for (uint16_t bank = 0; bank < g.BanksPerChannel(); ++bank) {
            const auto b8 = static_cast<uint8_t>(bank);
            for (uint32_t unit = 0; unit * planes < g.blocks; ++unit) {
                uint8_t bad = 0;
                for (uint8_t p = 0; p < planes; ++p) {
                    const auto block = static_cast<uint16_t>(unit * planes + p);
                    if (block < g.blocks &&
                        (nand.IsFactoryBad(ch, b8, block) || grownBad.count(BlockKey(ch, b8, block))))
                        bad |= static_cast<uint8_t>(1u << p);
                }
                if (!bad)
                    continue;
                const uint32_t head = (static_cast<uint32_t>((ch << 6) | (bank & 0x3F)) << 24) | (unit & 0xFFFF);
                auto known = std::find_if(defectList.begin(), defectList.end(),
                                          [&](uint32_t e) { return (e & 0xFF00FFFF) == head; });
                if (known != defectList.end()) {
                    *known &= ~(static_cast<uint32_t>(bad) << 16);
                    continue;
                }
                defectList.push_back(head | (static_cast<uint32_t>(allPlanes & ~bad) << 16));
            }
        }
    }
    defectList.push_back(0);
}

VendorStatus SimDrive::Impl::OpStartScan(VendorCmd& c) {
    BuildDefectList();
    return OpStartProgram(c);
}

VendorStatus SimDrive::Impl::OpDefectList(VendorCmd& c) {
    std::fill(c.data.begin(), c.data.end(), 0);
    // A list longer than the transfer is cut; its last word stays the terminating zero.
    const size_t room = c.data.size() / 4;
    for (size_t i = 0; i < defectList.size() && i + 1 < room; ++i)
        Put32(c.data, i * 4, defectList[i]);
    return VendorStatus::Ok;
}

VendorStatus SimDrive::Impl::OpTestRemapTable(VendorCmd& c) {
    // The program refuses (0x1C) a table that carries nothing: all zero or all erased bytes.
    const bool zero = std::all_of(c.data.begin(), c.data.end(), [](uint8_t b) { return b == 0; });
    const bool erased = std::all_of(c.data.begin(), c.data.end(), [](uint8_t b) { return b == 0xFF; });
    remapVerdict = (zero || erased) ? 0x1C : 0;
    return OpStartProgram(c);
}

VendorStatus SimDrive::Impl::OpResultBlockList(VendorCmd& c) {
    std::fill(c.data.begin(), c.data.end(), 0);
    const auto& resultBlocks = mode == ControllerMode::RdtSort ? rdtResultBlocks : this->resultBlocks;
    for (size_t ch = 0; ch < 4; ++ch)
        for (size_t bank = 0; bank < 16; ++bank) {
            const size_t at = (ch * 16 + bank) * 2;
            if (at + 2 <= c.data.size()) {
                c.data[at] = static_cast<uint8_t>(resultBlocks[ch][bank]);
                c.data[at + 1] = static_cast<uint8_t>(resultBlocks[ch][bank] >> 8);
            }
        }
    return VendorStatus::Ok;
}

} // namespace sim
