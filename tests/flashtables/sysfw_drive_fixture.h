#pragma once
// A produced drive running its system firmware: a SATA drive on a simulated bus whose loader
// blocks hold the LDPC pages and the table pages that RemapProcess built for a defect list,
// and whose controller RAM holds the firmware's parameter area (model text, loader map).
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "flashtables/remap_process.h"
#include "flashtables/sysfw_table_checks.h"
#include "platform/debug_output.h"
#include "records/records.h"
#include "remap_settings_fixture.h"
#include "sim/sim_bus.h"
#include "support/sys_page_read_fault.h"
#include "support/sys_param_area.h"
#include "tableformat/table_pages.h"
#include "zavuv/fwdpd_block.h"
#include "zavuv/sysfw_steps.h"

class SysFwDriveTest : public RemapSettingsFixture {
protected:
    static constexpr uint8_t kPort = 3;
    static constexpr int kChannels = 2, kCes = 2, kPlanes = 2, kUnits = 64, kPages = 256;
    static uint16_t PhysicalPage(int logical) { return static_cast<uint16_t>(logical == 0 ? 0 : 2 * logical + 1); }

    void SetUp() override {
        RemapSettingsFixture::SetUp();
        savedFw_ = AP_FwSet;
        ApplyGeometry({kChannels, kCes, 1, kPlanes, kUnits});
        AP_Flash.RemapEnable = 1;
        AP_FlashSet.wPageSize = 16; // KB: 32 sectors, as the drive's pages
        AP_FlashSet.wPages = kPages;
        for (int p = 0; p < kPageMapEntries; ++p) // a map that is not the identity
            wPageMap[p] = PhysicalPage(p);
        std::memcpy(AP_Flash.LoaderBlocksSignature, kLoaderBlocksSignature, sizeof kLoaderBlocksSignature);
        AP_INIState.SCSICMDTOValue = 33;
        AP_INIState.wDelay = 100;
        AP_INIState.CheckTableFunBit = 3;
        AP_INIState.RmpFilter = 1;
        AP_INIState.wPerPlaneBad = 8; // the top-up count, also the early ratio's criterion
        gWorkingSataBusMode = 2;
        platform::SetDebuggerSink([this](std::string_view s) {
            std::lock_guard lock(logMutex_);
            log_.emplace_back(s);
            if (readFault_ && testsupport::IsSysPageReadLine(s, readFault_->page)) {
                readFault_->drive->AddFault(readFault_->rule);
                readFault_.reset();
            }
        });
    }
    void TearDown() override {
        platform::SetDebuggerSink({});
        AP_FwSet = savedFw_;
        for (int p = 0; p < kApPortCount; ++p)
            ResetSysFwPort(p);
        RemapSettingsFixture::TearDown();
    }

    static sim::SimDriveConfig DriveConfig() {
        sim::SimDriveConfig cfg;
        cfg.front = sim::FrontEnd::SataBridge;
        cfg.mode = sim::ControllerMode::SystemFw;
        cfg.vendorTunnelEnabled = false; // as a freshly started system firmware
        cfg.factoryBadPerMille = 0;
        cfg.geometry.channels = kChannels;
        cfg.geometry.cePerChannel = kCes;
        cfg.geometry.planes = kPlanes;
        cfg.geometry.blocks = kUnits * kPlanes;
        cfg.geometry.pages = kPages;
        return cfg;
    }

    std::shared_ptr<sim::SimDrive> Attach(uint8_t port, const std::string& name) {
        auto d = bus_.Attach(name, DriveConfig());
        AP_Instance[port].path = sim::SimBus::PathOf(name);
        AP_Instance[port].bUSBPath = 0;
        return d;
    }

    // The tables RemapProcess builds for the list (ASSERTed to succeed by the caller).
    uint8_t Build(std::initializer_list<BadBlockRec> list, DozTableSet& tables) {
        std::vector<uint8_t> buf(kTableBufSize, 0);
        std::size_t i = 0;
        for (BadBlockRec r : list)
            std::memcpy(buf.data() + 4 * i++, &r, 4);
        AP_Instance[kPort].wLoaderBlock[0] = 0;
        AP_Instance[kPort].wLoaderBlock[1] = 1;
        return RemapProcess(kPort, buf, tables);
    }

    // The pages of a loader block: page number -> contents (one page each).
    static std::map<int, std::vector<uint8_t>> LoaderPages(DozTableSet& tables) {
        std::map<int, std::vector<uint8_t>> pages;
        auto text = [](const char* t) {
            std::vector<uint8_t> p(kPageBytes, 0);
            std::memcpy(p.data(), t, std::strlen(t) + 1);
            return p;
        };
        pages[0] = text(kLoaderBlocksSignature);
        for (int p = 0; p < kPageMapEntries; ++p) { // the page map of the info page
            pages[0][928 + 2 * p] = static_cast<uint8_t>(PhysicalPage(p));
            pages[0][929 + 2 * p] = static_cast<uint8_t>(PhysicalPage(p) >> 8);
        }
        pages[1] = text("LDBK LDPC TABLE1");
        pages[2] = text("LDBK LDPC TABLE2");
        for (int c = 0; c < kChannels; ++c) {
            const std::pair<int, int> kinds[] = {{kLdrPageDefect, kTableDefect},
                                                 {kLdrPageEarly, kTableEarly},
                                                 {kLdrPageRemap, kTableRemap},
                                                 {kLdrPageVirtRemap, kTableVirtRemap}};
            for (auto [page, kind] : kinds) {
                auto slot = tables.Slot(static_cast<std::size_t>(kind + c));
                pages[page + c].assign(slot.begin(), slot.begin() + kPageBytes);
            }
        }
        pages[kLdrPageMpToolIni] = text("[Setting]\r\nMPChannel=2\r\n");
        return pages;
    }

    // Writes the pages (at their physical pages) into loader blocks 0 and 1 of (channel, bank)
    // and the parameter area
    // into controller RAM: the model text and the loader map naming both blocks.
    static void Install(sim::SimDrive& d, const std::map<int, std::vector<uint8_t>>& pages, const char* model,
                        uint8_t channel = 0, uint8_t bank = 0) {
        for (uint16_t block = 0; block < 2; ++block)
            for (const auto& [page, data] : pages)
                ASSERT_TRUE(d.WritePage({channel, bank, block, PhysicalPage(page)}, data));
        d.WriteRam(0, ParamArea(model, channel, bank));
    }

    // The system parameter area of the firmware's RAM image as a download of the settings
    // leaves it: geometry record, the FWDPD fields the unpack reads (switches, extended
    // blocks, bank and channel sets), the model text and the loader map naming blocks 0 and 1
    // of (channel, bank).
    static std::vector<uint8_t> ParamArea(const char* model, uint8_t channel = 0, uint8_t bank = 0) {
        std::vector<uint8_t> area = testsupport::SysParamArea(model, channel, bank);
        EXPECT_FALSE(area.empty());
        return area;
    }

    // The loader search as the checks run it: in the system firmware with vendor commands on.
    bool Locate(uint8_t port) {
        std::vector<uint8_t> identify(512, 0);
        return JumpToSystemFirmware(port, identify.data()) == 1 && VP_SysGetCodeBlock(port, buffer_);
    }

    int Count(const std::string& text) const {
        std::lock_guard lock(logMutex_);
        int n = 0;
        for (const auto& line : log_)
            if (line.find(text) != std::string::npos)
                ++n;
        return n;
    }
    static int Commands(const sim::SimDrive& d, uint8_t opcode) {
        int n = 0;
        for (const auto& e : d.Transcript())
            if (e.hasVendor && e.vendorOpcode == opcode && (!e.hasLba || (e.lba & 0xFF) == 0xFF))
                ++n;
        return n;
    }

    // From the system firmware's read of physical page `page` on (its log line comes before
    // the command), the drive's page reads get the action: that one read, or with `onward`
    // every request from there on.
    void FailReadsFrom(sim::SimDrive& d, uint16_t page, sim::FaultAction action, bool onward = false) {
        std::lock_guard lock(logMutex_);
        readFault_ = ReadFault{&d, page, testsupport::SysPageReadFault(action, onward)};
    }

    static constexpr std::size_t kPageBytes = 16384;
    sim::SimBus bus_;
    sim::ScopedSimBus scoped_{bus_};
    std::vector<uint8_t> buffer_ = std::vector<uint8_t>(kSysCodeBlockBufferBytes, 0);

private:
    AP_FwSet_T savedFw_{};
    mutable std::mutex logMutex_;
    std::vector<std::string> log_;
    struct ReadFault {
        sim::SimDrive* drive;
        uint16_t page;
        sim::FaultRule rule;
    };
    std::optional<ReadFault> readFault_;
};
