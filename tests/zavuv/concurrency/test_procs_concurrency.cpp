// Two simulated drives run the flash module and flash interface test items at the same time,
// each on its own worker thread with its own settings copy, as the port workers of an MP run
// do: each port's VID failures decode to its own slots only, and each port keeps the I/O
// delays its own DQS sweep found. Built and run under ThreadSanitizer as well.
#include "platform/stop.h"
#include "support/temp_dir.h"
#include "zavuv/flash_interface_test.h"
#include "zavuv/param_image.h"
#include "zavuv/port_timing.h"
#include "zavuv/procs_fixture.h"

#include <thread>

namespace {

using namespace procs_test;

constexpr uint8_t kSecondSata = 5;

struct PortRun {
    uint8_t port = 0;
    bool moduleOk = true;
    std::string vidText;
    bool interfaceOk = false;
    uint8_t detail = 0xEE;
};

class ProcsConcurrencyTest : public ProcsTest {
protected:
    ProcsConcurrencyTest() {
        std::filesystem::create_directories(dir / "DAT");
        testsupport::WriteFile(dir / "DAT" / "Pattern.bin", std::string(16384, 'P'));
        AP_INIState.bToolMode = 1;
        AP_INIState.EnNandSweepMP = 1;
        AP_INIState.bEnNandSweep = 1;
        AP_INIState.bCheckECCEngine = 1;
        AP_INIState.dwNandSweepLoop = 10;
        for (int i = 0; i < 4; ++i)
            AP_FwSet.timing_setting_after_setfeature[1].dnphy_io_delay[i] = 0x08080008;
    }
    ~ProcsConcurrencyTest() override { platform::ClearPortStop(kSecondSata); }

    // What a port worker does: bind the thread to the port and run on its own settings copy.
    static void Worker(PortRun& run, AP_INIState_T settings) {
        platform::PortThreadScope bound(run.port);
        RunINIStateScope own(settings);
        LdpcSeedScope seed(run.port);
        std::vector<uint8_t> buf(128 * 1024, 0);
        run.moduleOk = VP_PROC_CheckFlashModule(run.port, buf);
        run.vidText = DecodeCheck(run.port, buf);
        std::fill(buf.begin(), buf.end(), 0);
        uint8_t code = 0;
        run.interfaceOk = VP_PROC_FlashInterfaceTest(run.port, buf, &run.detail, &code, 0);
    }

    testsupport::TempDir dir;
    testsupport::ScopedWorkDir work{dir.path()};
};

TEST_F(ProcsConcurrencyTest, TwoPortsKeepTheirVidListsAndSweptDelays) {
    sim::SimDiagnostics a;
    a.vidOf[{0, 1}] = {0x20, 0x20, 0x01, 0x20, 0x20};
    a.bestDqsi = {0x03, 0x03, 0x03, 0x03};
    a.bestDqso = {0x0A, 0x0A, 0x0A, 0x0A};
    sim::SimDiagnostics b;
    b.vidOf[{1, 0}] = {0x20, 0x20, 0x20, 0x02, 0x20};
    b.vidOf[{1, 1}] = {0x00, 0x20, 0x20, 0x20, 0x20};
    b.bestDqsi = {0x0C, 0x0C, 0x0C, 0x0C};
    b.bestDqso = {0x05, 0x05, 0x05, 0x05};
    Gdp(kSata, a);
    sim::SimDriveConfig cfg;
    cfg.front = sim::FrontEnd::SataBridge;
    cfg.mode = sim::ControllerMode::Gdp;
    cfg.vendorTunnelEnabled = true;
    cfg.diagnostics = b;
    auto second = bus.Attach("sata2", cfg);
    AP_Instance[kSecondSata].path = sim::SimBus::PathOf("sata2");
    AP_Instance[kSecondSata].bUSBPath = 0;

    PortRun runA, runB;
    runA.port = kSata;
    runB.port = kSecondSata;
    std::thread ta(Worker, std::ref(runA), AP_INIState);
    std::thread tb(Worker, std::ref(runB), AP_INIState);
    ta.join();
    tb.join();

    EXPECT_FALSE(runA.moduleOk);
    EXPECT_FALSE(runB.moduleOk);
    EXPECT_EQ(runA.vidText, "[CHECK VID] Fail\r\nCH0 BK1 CHECK VID Fail! VID: 0x20 0x20 0x01 0x20 0x20\r\n");
    EXPECT_EQ(runB.vidText, "[CHECK VID] Fail\r\nCH1 BK0 CHECK VID Fail! VID: 0x20 0x20 0x20 0x02 0x20\r\n"
                            "CH1 BK1 CHECK VID Fail! VID: 0x00 0x20 0x20 0x20 0x20\r\n");
    EXPECT_TRUE(runA.interfaceOk);
    EXPECT_TRUE(runB.interfaceOk);
    for (int lane = 0; lane < 4; ++lane) {
        const uint32_t wa = PortDefaultTimingSet(kSata).dnphy_io_delay[lane];
        const uint32_t wb = PortDefaultTimingSet(kSecondSata).dnphy_io_delay[lane];
        EXPECT_EQ(wa, 0x0A080003u);
        EXPECT_EQ(wb, 0x0508000Cu);
    }
    const uint32_t programWide = AP_FwSet.timing_setting_after_setfeature[1].dnphy_io_delay[0];
    EXPECT_EQ(programWide, 0x08080008u);

    // Each port's next flash parameter page carries its own swept words in the default timing
    // set (dnphy_io_delay at +56 of the set).
    for (const auto& [port, word] : {std::pair{kSata, 0x0A080003u}, std::pair{kSecondSata, 0x0508000Cu}}) {
        std::array<uint8_t, kFlashParamPageSize> page{};
        BuildFlashParamPageGdp(port, page);
        const std::size_t at = kFppDefaultTimingOffset + 56;
        const uint32_t first =
            page[at] | page[at + 1] << 8 | page[at + 2] << 16 | static_cast<uint32_t>(page[at + 3]) << 24;
        EXPECT_EQ(first, word) << "port " << int(port);
    }
}

} // namespace
