// Two simulated drives receive the download at the same time, each from its own worker thread
// with its own settings copy, as the port workers of an MP run do: both boot from what was
// written, and each port's code map stays its own. Built and run under ThreadSanitizer too.
#include "platform/stop.h"
#include "records/run_state.h"
#include "sim/sim_boot_check.h"
#include "zavuv/download_services_fixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using devops_test::kBridge;
using devops_test::kSata;

class DownloadConcurrencyTest : public download_test::LoaderDownloadFixture {
protected:
    struct PortRun {
        uint8_t port = 0;
        std::string serial;
        int answer = -1;
    };

    static void Worker(PortRun& run, AP_INIState_T settings) {
        platform::PortThreadScope bound(run.port);
        RunINIStateScope own(settings);
        std::vector<uint8_t> buffer(kDownloadBufferBytes);
        run.answer = VP_PROC_DownloadProgram(run.port, buffer, run.serial, 0, "5000ABCDEF012345", "PSID0000", "", 0);
    }
};

TEST_F(DownloadConcurrencyTest, TwoPortsDownloadAtOnceAndBothBoot) {
    auto first = AttachDownloadDrive();
    // The second port's drive is a SATA drive as well, on the port the fixture set up second.
    sim::SimDriveConfig cfg = DownloadDriveConfig();
    cfg.front = sim::FrontEnd::SataBridge;
    auto second = bus.Attach("sata2", cfg);
    AP_Instance[kBridge].path = sim::SimBus::PathOf("sata2");
    AP_Instance[kBridge].bUSBPath = 0;

    PortRun a{kSata, "SN-PAR-0001"}, b{kBridge, "SN-PAR-0002"};
    std::thread ta(Worker, std::ref(a), AP_INIState);
    std::thread tb(Worker, std::ref(b), AP_INIState);
    ta.join();
    tb.join();
    EXPECT_EQ(a.answer & 0xFF, 1);
    EXPECT_EQ(b.answer & 0xFF, 1);
    for (const auto& drive : {first, second}) {
        const auto boot = sim::BootFromFlash(*drive);
        EXPECT_TRUE(boot.booted) << boot.reason;
        EXPECT_EQ(drive->Mode(), sim::ControllerMode::SystemFw);
    }
    for (uint8_t port : {kSata, kBridge}) {
        EXPECT_EQ(AP_Instance[port].wCodeFirstPage[0], 54) << int(port);
        EXPECT_EQ(AP_Instance[port].wCodeFirstPage[1], 54 + AP_Instance[port].wCodePageCount[0]) << int(port);
    }
}

} // namespace
