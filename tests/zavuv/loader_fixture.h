#pragma once
// A GDP-mode drive of 2 channels x 2 banks with the slot and die maps, page map and loader
// signature set up, and helpers that lay down what an earlier production run leaves in the
// code blocks: the loader signature page and firmware pages.
#include "devops_fixture.h"
#include "records/records.h"

#include <cstring>
#include <string>
#include <vector>

namespace loader_test {

using namespace devops_test;

class LoaderTest : public DevOpsTest {
protected:
    LoaderTest() {
        UseLoaderGeometry();
        buffer.assign(65536, 0);
    }
    // 2 channels x 2 banks, two planes, 16 KB pages, the identity page map and slot maps,
    // the loader signature.
    void UseLoaderGeometry() {
        AP_FlashSet.ucChannel = 2;
        AP_FlashSet.ucBank = 2;
        AP_FlashSet.ucDiePerCE = 1;
        AP_FlashSet.ucPlanes = 2;
        AP_Flash.ucSectorPerPage = 32;
        AP_Flash.ucDieNum = 1;
        std::memcpy(AP_Flash.LoaderBlocksSignature, kLoaderBlocksSignature, 16);
        for (int i = 0; i < kPageMapEntries; ++i)
            wPageMap[i] = static_cast<uint16_t>(i);
        IdentityMaps();
    }
    // The settings the loader-block choice and the table engine read, on dies of `blocks` blocks.
    static void UseTableEngineSettings(uint16_t blocks) {
        AP_INIState.bMaxChNum = 4;
        AP_INIState.Bank = 2;
        AP_FlashSet.wBlocks = blocks;
        AP_Flash.wICBlock = blocks;
        AP_Flash.RemapEnable = 1;
        AP_INIState.bLunNumCount = 4;
        AP_INIState.bQBT_Qnty = 3;
        AP_INIState.blastBadRation = 10;
        AP_INIState.bRmpPoolRatio = 50;
        AP_INIState.wPerPlaneBad = 20;
        AP_INIState.RmpFilter = 1;
        AP_INIState.bChiprevision = 1;
        for (int i = 0; i < 8; ++i)
            AP_INIState.FwBankSet[i] = static_cast<uint8_t>(i);
    }
    // Slot (ch, bank) in use, written at (ch, bank); every other slot absent.
    void IdentityMaps() {
        std::memset(AP_INIState.bBank_Ch_Remap, 0xFF, sizeof AP_INIState.bBank_Ch_Remap);
        std::memset(AP_INIState.b_die_2_cech_GDP, 0xFF, sizeof AP_INIState.b_die_2_cech_GDP);
        std::memset(AP_INIState.MPFwBankSet, 0xFF, sizeof AP_INIState.MPFwBankSet);
        for (int ch = 0; ch < 2; ++ch)
            for (int bank = 0; bank < 2; ++bank) {
                AP_INIState.bBank_Ch_Remap[ch][bank] = static_cast<uint8_t>(ch << 4 | bank);
                AP_INIState.b_die_2_cech_GDP[bank * 4 + ch] = static_cast<uint8_t>(bank * 4 + ch);
            }
        AP_INIState.MPFwBankSet[0] = 0;
        AP_INIState.MPFwBankSet[1] = 1;
    }
    // Logical slot (0, 1) written at (1, 0) and (1, 0) at (0, 1).
    void SwappedMaps() {
        IdentityMaps();
        AP_INIState.bBank_Ch_Remap[0][1] = 0x10; // ch 1, CE 0
        AP_INIState.bBank_Ch_Remap[1][0] = 0x01; // ch 0, CE 1
    }

    std::shared_ptr<sim::SimDrive> GdpDrive(uint8_t port = kSata) {
        sim::SimDriveConfig cfg;
        cfg.mode = sim::ControllerMode::Gdp;
        cfg.vendorTunnelEnabled = true;
        cfg.factoryBadPerMille = 0;
        cfg.geometry.blocks = 64;
        return port == kSata ? AttachSata(cfg) : AttachBridge(cfg);
    }
    static std::vector<uint8_t> Page(const sim::SimDrive& d) {
        return std::vector<uint8_t>(d.Config().geometry.PageBytes(), 0xAA);
    }
    static void PutLoader(sim::SimDrive& d, uint8_t ch, uint8_t bank, uint16_t block) {
        auto p = Page(d);
        std::memcpy(p.data(), kLoaderBlocksSignature, 16);
        ASSERT_TRUE(d.WritePage({ch, bank, block, wPageMap[0]}, p));
    }
    // A firmware page: "RDT" at byte 768 or "QHSSD" at byte 720.
    static void PutFirmware(sim::SimDrive& d, uint8_t ch, uint8_t bank, uint16_t block, uint16_t logical,
                            const std::string& kind) {
        auto p = Page(d);
        if (kind == "RDT")
            std::memcpy(p.data() + 768, "RDT", 3);
        else if (kind == "SYS")
            std::memcpy(p.data() + 720, "QHSSD", 5);
        ASSERT_TRUE(d.WritePage({ch, bank, block, wPageMap[logical]}, p));
    }
    static void PutPage(sim::SimDrive& d, uint8_t ch, uint8_t bank, uint16_t block, uint16_t logical,
                        const std::vector<uint8_t>& bytes, size_t at = 0) {
        auto p = Page(d);
        std::copy(bytes.begin(), bytes.end(), p.begin() + static_cast<std::ptrdiff_t>(at));
        ASSERT_TRUE(d.WritePage({ch, bank, block, wPageMap[logical]}, p));
    }

    std::vector<uint8_t> buffer;
};

} // namespace loader_test
