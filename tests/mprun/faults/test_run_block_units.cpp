// Whole MP runs: the block-unit figures a drive's firmware parameter block and system pages
// carry are that drive's own, whether the flash remaps or not and whatever drive the port
// held before.
#include "fault_run_fixture.h"
#include "tableformat/table_pages.h"
#include "zavuv/fwdpd_block.h"

namespace {

using namespace fault_test;

// The drives of these runs: 2 channels x 2 CEs, 2 planes, 100 units per die.
constexpr uint8_t kPlanes = 2;

// Both blocks of each unit bad on every die: a unit no remap can repair.
void MarkWholeUnitsBad(sim::SimDrive& d, std::initializer_list<uint16_t> units) {
    for (uint8_t ch = 0; ch < 2; ++ch)
        for (uint8_t bank = 0; bank < 2; ++bank)
            for (uint16_t unit : units)
                for (uint16_t p = 0; p < kPlanes; ++p)
                    d.MarkGrownBad(ch, bank, static_cast<uint16_t>(unit * kPlanes + p));
}

// The figures the download wrote: FWDPD +14 (scan unit), +116 (HSPD quantity), +126 (normal
// quantity), +412 (bad units in the fixed-SLC region), +496 (firmware-log unit), and the HSPD
// bound (byte 28) of both channels' system pages.
struct Figures {
    uint16_t scanUnit, hspdQuantity, normalQuantity, fixedSlcBad, logUnit, bound[2];
    bool operator==(const Figures&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Figures& f) {
    return out << "+14 " << f.scanUnit << ", +116 " << f.hspdQuantity << ", +126 " << f.normalQuantity << ", +412 "
               << f.fixedSlcBad << ", +496 " << f.logUnit << ", bound " << f.bound[0] << "/" << f.bound[1];
}

class BlockUnitRunTest : public FaultRunTest {
protected:
    BlockUnitRunTest() {
        UseMpItems();
        AP_INIState.wFW_BLKQnty = 21; // the sample's firmware quantity
        AP_INIState.wHSPDCFixRation = 8;
        AP_INIState.FwLogBlkUnitQnty = 2;
    }
    // A fresh drive of the run's kind in place of the one on the port.
    std::shared_ptr<sim::SimDrive> Replace(int port) {
        const std::string name = "d" + std::to_string(port);
        const sim::SimDriveConfig cfg = drives[static_cast<std::size_t>(port)]->Config();
        bus.Detach(name);
        drives[static_cast<std::size_t>(port)] = bus.Attach(name, cfg);
        return drives[static_cast<std::size_t>(port)];
    }
    Figures Read(int port) {
        const sim::SimDrive& d = *drives[static_cast<std::size_t>(port)];
        const uint16_t loader = AP_Instance[port].wLoaderBlock[0];
        std::vector<uint8_t> page(d.Config().geometry.PageBytes());
        auto u16 = [&](std::size_t at) { return static_cast<uint16_t>(page[at] | page[at + 1] << 8); };
        Figures f{};
        EXPECT_TRUE(d.ReadPage({0, 0, loader, wPageMap[54]}, page));
        const std::size_t b = kFwDpdOffset;
        f.scanUnit = u16(b + 14);
        f.hspdQuantity = u16(b + 116);
        f.normalQuantity = u16(b + 126);
        f.fixedSlcBad = u16(b + 412);
        f.logUnit = u16(b + 496);
        for (uint8_t ch = 0; ch < 2; ++ch) {
            EXPECT_TRUE(d.ReadPage({ch, 0, loader, wPageMap[kLdrPageSystem + ch]}, page));
            f.bound[ch] = u16(28);
        }
        return f;
    }
};

// A drive whose flash remaps, then on the same port a drive whose flash does not: the second
// gets the figures its own units give (the same as with remap on, as none of its bad units can
// be repaired), not the first drive's and not those of no scan (+126 wrapped below zero).
TEST_F(BlockUnitRunTest, RemapOffDriveAfterARemapDriveGetsItsOwnFigures) {
    AttachFaultDrives(2, DriveKind::Mp);
    // Port 0: single bad planes that the remap repairs, and one whole bad unit.
    drives[0]->MarkGrownBad(0, 0, 30 * kPlanes);
    drives[0]->MarkGrownBad(1, 1, 45 * kPlanes + 1);
    MarkWholeUnitsBad(*drives[0], {70});
    // Port 1: the second drive's twin, with remap on, for the reference.
    MarkWholeUnitsBad(*drives[1], {5, 12, 40});
    ASSERT_TRUE(StartRun());
    ASSERT_EQ(gPortDevInfo[0].nExecuteStatus, 1);
    ASSERT_EQ(gPortDevInfo[1].nExecuteStatus, 1);
    const Figures first = Read(0);
    const Figures reference = Read(1);
    // Units 2, 3 (the log unit), 4, 6, 7, 8 good: the scan ends at 8; 97 good units; 29 good
    // units from unit 1 end at 31; unit 12 lies in the fixed-SLC region 8..28.
    EXPECT_EQ(reference, (Figures{8, 31, 97 - 8 - 21, 1, 3, {31, 31}}));
    ASSERT_NE(first, reference);

    AP_Flash.RemapEnable = 0;
    MarkWholeUnitsBad(*Replace(0), {5, 12, 40});
    ASSERT_TRUE(StartRun());
    ASSERT_EQ(gPortDevInfo[0].nExecuteStatus, 1);
    EXPECT_EQ(Read(0), reference);
}

} // namespace
