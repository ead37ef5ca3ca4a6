// The road's GDP step on the sample program folder with the synthetic images: every connected
// drive gets GDP, and a drive scripted to refuse its RAM writes is a failed port.
#include "app/road.h"
#include "platform/clock.h"
#include "records/switches.h"
#include "settings/flash_test_fixture.h"
#include "sim/sim_images.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Each test starts from a fresh copy of the sample program folder with synthetic images written
// into it, then runs the road on a scenario and inspects both the returned ports and the printed
// text.
class RoadGdpTest : public ::testing::Test {
protected:
    RoadGdpTest() {
        fs::copy(fs::path(__FILE__).parent_path().parent_path().parent_path() / "sample", dir.path(),
                 fs::copy_options::recursive);
        std::string error;
        EXPECT_TRUE(sim::WriteSyntheticImages(dir.path(), {}, error)) << error;
        Reset();
    }
    // Reset runs from both the constructor and the destructor, so globals set by another test are
    // cleared before this one and none set here outlive it.
    ~RoadGdpTest() override { Reset(); }
    static void Reset() {
        ResetFlashSettingsState();
        SataBusMode = 0;
        gWorkingSataBusMode = 2;
        gBridgeModeFlag = 0;
        DumpDBG = 0;
        DumpDebugFile = 0;
    }
    app::RoadResult Run(const fs::path& scenario) {
        return app::RunRoad(app::RoadOptions{scenario, {"AutoExecuteQuit"}}, output);
    }
    // Searches everything the run printed into output, so one call can match several consecutive
    // lines, each ending in "\n".
    bool Printed(const std::string& text) const { return output.str().find(text) != std::string::npos; }

    testsupport::TempDir dir;
    // The declaration order matters here: work is built from dir.path() and scopedClock from
    // clock, so each must follow the member it uses.
    testsupport::ScopedWorkDir work{dir.path()};
    platform::VirtualClock clock;
    platform::ScopedClock scopedClock{clock};
    std::ostringstream output;
};

TEST_F(RoadGdpTest, DemoLoadsGdpIntoEveryConnectedDrive) {
    const app::RoadResult r = Run(dir / "sim" / "demo.scenario");
    SCOPED_TRACE(output.str());
    EXPECT_EQ(r.exitCode, app::kRoadPortFailed); // the demo's dead-CE drive fails an item
    EXPECT_TRUE(r.gdpStepRan);
    EXPECT_FALSE(Printed("GDP: LDPC table missing"));
    EXPECT_FALSE(Printed("GDP: command table missing"));
    ASSERT_EQ(r.ports.size(), 3u);
    // The expected starting modes follow the demo scenario: the first two drives come up in the
    // loader, the third in system firmware.
    const char* before[] = {"loader", "loader", "system firmware"};
    for (std::size_t i = 0; i < r.ports.size(); ++i) {
        EXPECT_TRUE(r.ports[i].gdpLoaded);
        EXPECT_EQ(r.ports[i].modeBefore, before[i]);
        EXPECT_EQ(r.ports[i].modeAfter, "GDP");
    }
    EXPECT_TRUE(Printed("Port(3): GDP load: mode before system firmware, after GDP\n"));
    EXPECT_TRUE(Printed("Result: GDP loaded into 3 of 3 ports\n"));
}

TEST_F(RoadGdpTest, DriveThatRefusesTheLoadIsAFailedPort) {
    // The second drive carries a fault line that scripts its refusal; the first drive has none and
    // should load normally.
    testsupport::WriteFile(dir / "refuse.scenario", R"(
[root usb1]
ports = 2
[drive good]
on = usb1:1
bridge = 7
mode = system
[drive refusing]
on = usb1:2
bridge = 7
fault = fail vendor 0x87 skip=4
)");
    const app::RoadResult r = Run(dir / "refuse.scenario");
    SCOPED_TRACE(output.str());
    EXPECT_EQ(r.exitCode, app::kRoadPortFailed);
    ASSERT_EQ(r.ports.size(), 2u);
    EXPECT_TRUE(r.ports[0].gdpLoaded);
    EXPECT_EQ(r.ports[0].modeAfter, "GDP");
    EXPECT_FALSE(r.ports[1].gdpLoaded);
    EXPECT_EQ(r.ports[1].failure, "FAILED(Load GDP)");
    // A refused load still leaves a mode to report: the port fails but modeAfter shows where the
    // drive stopped.
    EXPECT_EQ(r.ports[1].modeAfter, "loader"); // the load stopped after the loader jump
    EXPECT_TRUE(Printed("Port(2): GDP load: mode before loader, after loader: FAILED(Load GDP)\n"));
    EXPECT_TRUE(Printed("Result: GDP loaded into 1 of 2 ports\n"));
}

} // namespace
