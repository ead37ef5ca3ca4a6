// Two to eight simulated drives go through Get Loader Block and Preformat at the same time,
// one worker thread each with its own settings copy: every port gets its own firmware
// classification and tables, and nothing one port decides reaches another.
#include "flashtables/preformat.h"
#include "platform/stop.h"
#include "preformat/preformat_fixture.h"
#include "records/run_state.h"
#include "zavuv/loader_block.h"

#include <memory>
#include <thread>

namespace {

using namespace preformat_test;

constexpr uint8_t kFirstPort = 20;

struct Worker {
    uint8_t port = 0;
    bool rdt = false; // the drive holds RDT firmware (else the system firmware)
    std::shared_ptr<sim::SimDrive> drive;
    std::unique_ptr<AP_INIState_T> settings;
    DozTableSet tables;
    std::vector<uint8_t> work = std::vector<uint8_t>(kLoaderWorkBufferSize, 0);
    std::vector<uint8_t> list = std::vector<uint8_t>(kTableBufSize, 0);
    int loader = -1;
    bool preformat = false;
    uint8_t code = 0xEE;
};

class PreformatConcurrencyTest : public PreformatTest {
protected:
    PreformatConcurrencyTest() {
        AP_INIState.enAutoInherit = 1;
        AP_INIState.wPerPlaneBad = 30;
    }
    // A used drive: the system firmware with previous tables, or RDT firmware with its results.
    std::shared_ptr<sim::SimDrive> UsedDrive(int i, bool rdt) {
        sim::SimDriveConfig cfg;
        cfg.mode = sim::ControllerMode::Gdp;
        cfg.vendorTunnelEnabled = true;
        cfg.factoryBadPerMille = 0;
        cfg.geometry.blocks = kBlocks;
        const std::string name = "w" + std::to_string(i);
        auto d = bus.Attach(name, cfg);
        const auto port = static_cast<uint8_t>(kFirstPort + i);
        AP_Instance[port].path = sim::SimBus::PathOf(name);
        if (rdt) {
            for (uint8_t ch = 0; ch < 2; ++ch)
                for (uint8_t bank = 0; bank < 2; ++bank) {
                    PutLoader(*d, ch, bank, 0);
                    PutLoader(*d, ch, bank, 1);
                    PutRdtResults(*d, ch, bank, static_cast<uint16_t>(120 + ch * 2 + bank),
                                  {{static_cast<uint16_t>(40 + i), 0x01}}, 9, 60);
                }
            PutFirmware(*d, 0, 0, 0, 48, "RDT");
        } else {
            PutPreviousTables(*d, {MakeBadBlockRec(0x00, 0x01, static_cast<uint16_t>(30 + i))}, {}, "A.0.09",
                              SameMap());
            PutFirmware(*d, 0, 0, 0, 48, "SYS");
        }
        return d;
    }
};

TEST_F(PreformatConcurrencyTest, DrivesPreformatInParallelEachWithItsOwnClassification) {
    for (int count : {2, 5, 8}) {
        SCOPED_TRACE(count);
        std::vector<std::unique_ptr<Worker>> workers;
        for (int i = 0; i < count; ++i) {
            auto w = std::make_unique<Worker>();
            w->port = static_cast<uint8_t>(kFirstPort + i);
            w->rdt = i % 2 == 1;
            w->drive = UsedDrive(i, w->rdt);
            w->settings = std::make_unique<AP_INIState_T>(AP_INIState);
            workers.push_back(std::move(w));
        }
        std::vector<std::thread> threads;
        for (auto& w : workers) {
            threads.emplace_back([&w = *w] {
                RunINIStateScope settings(*w.settings);
                platform::PortThreadScope bound(w.port);
                w.loader = VP_PROC_GetLoaderBlock(w.port, w.work);
                if (w.loader == 1)
                    w.preformat = VP_PROC_Preformat(w.port, w.list, w.tables, false, false, false, 0, &w.code);
            });
        }
        for (auto& t : threads)
            t.join();
        for (const auto& w : workers) {
            SCOPED_TRACE(w->port);
            EXPECT_EQ(w->loader, 1);
            EXPECT_TRUE(w->preformat);
            EXPECT_EQ(w->code, 0);
            EXPECT_EQ(w->settings->bFWMode, w->rdt ? kFwRdt : kFwSystem);
            EXPECT_EQ(AP_Instance[w->port].bInheritRslt, w->rdt ? 1 : 0);
            // The program-wide record was never written by a worker.
            EXPECT_EQ(AP_INIState.bFWMode, 0);
            EXPECT_TRUE(HasSignature(w->tables.Slot(kTableDefect).data(), *TableSignatureOf(kTableDefect)));
        }
    }
}

} // namespace
