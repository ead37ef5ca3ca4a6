#pragma once
// The ground of the download tests: the device-operation fixture, a temporary program
// and working folder, and a sample configuration of two channels x two CEs with an
// identity die map and loader blocks set as a loader-block search would leave them.
#include "support/source_tree.h"
#include "zavuv/ap_instance.h"
#include "zavuv/devops_fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace download_test {

inline std::vector<uint8_t> ReadGoldenHex(const std::string& name) {
    std::ifstream in(testsupport::SourceRoot() / "tests" / "golden_download" / name);
    std::vector<uint8_t> bytes;
    unsigned v = 0;
    while (in >> std::hex >> v)
        bytes.push_back(static_cast<uint8_t>(v));
    return bytes;
}

class DownloadTest : public devops_test::DevOpsTest {
protected:
    DownloadTest() : work(dir.path()) {
        AP_FlashSet.ucChannel = 2;
        AP_FlashSet.ucBank = 2;
        AP_FlashSet.ucDiePerCE = 1;
        AP_FlashSet.wBlocks = 128;
        AP_FlashSet.wPages = 128;
        AP_FlashSet.wPageSize = 16;
        AP_FlashSet.ucPlanes = 2;
        AP_Flash.ucSectorPerPage = 32;
        for (int i = 0; i < 128; ++i)
            AP_FlashSet.wPageMap[i] = static_cast<uint16_t>(i);
        std::memcpy(AP_Flash.LoaderBlocksSignature, kLoaderBlocksSignature, sizeof kLoaderBlocksSignature);
        std::memcpy(AP_Flash.LoaderConfigSignature, kLoaderConfigSignature, sizeof kLoaderConfigSignature);
        std::memcpy(AP_INIState.FlashUniName, "N18A", 4);
        AP_INIState_T& s = AP_INIState;
        std::memset(s.bBank_Ch_Remap, 0xFF, sizeof s.bBank_Ch_Remap);
        std::memset(s.b_die_2_cech_GDP, 0xFF, sizeof s.b_die_2_cech_GDP);
        for (uint8_t ch = 0; ch < 2; ++ch)
            for (uint8_t ce = 0; ce < 2; ++ce) {
                // Remap byte: channel in the low nibble, CE in the high one; the die map holds
                // the physical code 4 x channel + CE at index 4 x CE + channel.
                s.bBank_Ch_Remap[ch][ce] = static_cast<uint8_t>(ch | (ce << 4));
                s.b_die_2_cech_GDP[4 * ce + ch] = static_cast<uint8_t>(4 * ch + ce);
            }
        s.MPChannel = 2;
        s.MPBank = 2;
        s.bCHMP_CB[0] = s.bCHMP_CB[1] = 1;
        s.bCEMP_CB[0] = s.bCEMP_CB[1] = 1;
        for (int p : {devops_test::kSata, devops_test::kBridge}) {
            AP_Instance_T& inst = AP_Instance[p];
            inst.ucLoaderBlockNum = 2;
            inst.wLoaderBlock[0] = 0;
            inst.wLoaderBlock[1] = 1;
            for (int ch = 0; ch < 2; ++ch)
                for (int ce = 0; ce < 2; ++ce)
                    inst.bLoaderBlockMap[ch][ce] = 0x03;
            // The search found every code block good.
            std::memset(inst.LdrBlkSearchMap, 0x0F, sizeof inst.LdrBlkSearchMap);
        }
    }

    static constexpr uint8_t kVendorCode = 1, kFlashKind = 2, kEccLayout = 1, kCePerPackage = 2;
    static constexpr uint16_t kDco = 1000;

    // The settings of the part the download drive carries: the flash-list values its boot
    // compares (vendor code, flash kind TLC, ECC layout code, CEs per package) and the DCO its
    // firmware was built for.
    static void SelectDownloadDrivePart() {
        AP_FlashSet.ucFlashMaker = kVendorCode;
        AP_FlashSet.ucCellType = kFlashKind;
        AP_FlashSet.ucLDPCMode = kEccLayout;
        AP_FlashSet.ucCEPerPackage = kCePerPackage;
        AP_INIState.wDCO_SYS = kDco;
        AP_INIState.wDCO = 0xFFFF; // the parameter INI's own value: not what the firmware gets
    }

    // A GDP-mode drive of the sample geometry (128 pages a block), with the part's flash-list
    // values and the firmware's DCO that the boot checks a download against.
    static sim::SimDriveConfig DownloadDriveConfig() {
        sim::SimDriveConfig cfg;
        cfg.mode = sim::ControllerMode::Gdp;
        cfg.vendorTunnelEnabled = true;
        cfg.geometry.pages = 128;
        cfg.geometry.flashMaker = kVendorCode;
        cfg.geometry.cellType = kFlashKind;
        cfg.geometry.eccLayout = kEccLayout;
        cfg.geometry.cePerPackage = kCePerPackage;
        cfg.dco = kDco;
        return cfg;
    }
    // That drive on the SATA port.
    std::shared_ptr<sim::SimDrive> AttachDownloadDrive() { return AttachSata(DownloadDriveConfig()); }

    testsupport::TempDir dir;
    testsupport::ScopedWorkDir work;
};

} // namespace download_test
