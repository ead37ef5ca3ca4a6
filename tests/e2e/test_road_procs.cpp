// The road's test-item step on the sample program folder: after GDP every connected drive
// runs the first four test items, each result is printed, and the demo's drive with a dead CE
// shows the operator line of its flash ID record.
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

class RoadProcsTest : public ::testing::Test {
protected:
    RoadProcsTest() {
        fs::copy(fs::path(__FILE__).parent_path().parent_path().parent_path() / "sample", dir.path(),
                 fs::copy_options::recursive);
        std::string error;
        EXPECT_TRUE(sim::WriteSyntheticImages(dir.path(), {}, error)) << error;
        Reset();
    }
    ~RoadProcsTest() override { Reset(); }
    static void Reset() {
        ResetFlashSettingsState();
        SataBusMode = 0;
        gWorkingSataBusMode = 2;
        gBridgeModeFlag = 0;
        DumpDBG = 0;
        DumpDebugFile = 0;
    }
    bool Printed(const std::string& text) const { return output.str().find(text) != std::string::npos; }

    testsupport::TempDir dir;
    testsupport::ScopedWorkDir work{dir.path()};
    platform::VirtualClock clock;
    platform::ScopedClock scopedClock{clock};
    std::ostringstream output;
};

TEST_F(RoadProcsTest, DemoDrivesRunTheTestItemsAndTheDeadCeShowsItsLine) {
    const app::RoadResult r =
        app::RunRoad(app::RoadOptions{dir / "sim" / "demo.scenario", {"AutoExecuteQuit"}}, output);
    SCOPED_TRACE(output.str());
    ASSERT_EQ(r.ports.size(), 3u);
    for (int i : {0, 2}) {
        EXPECT_TRUE(r.ports[i].testItemsRan);
        EXPECT_EQ(r.ports[i].testItemFailure, "");
    }
    for (const char* item : {"Flash Module Test", "Bus Interface Test", "Flash Interface Test", "Dram Test"})
        EXPECT_TRUE(Printed(std::string("Port(3): ") + item + ": pass\n")) << item;
    EXPECT_EQ(r.ports[1].testItemFailure, "Flash Module Fail");
    EXPECT_TRUE(Printed("Port(2): Flash Module Test: Flash Module Fail\n"
                        "Port(2):     Scan Result -  ID: 00 00 00 00 00 00 (Ch#01, Bank#01)\n"
                        "Port(3): Flash Module Test: pass\n"));
    EXPECT_TRUE(Printed("Result: the first four test items passed on 2 of 3 tested drives\n"));
    // A drive that fails a test item is a failed port: the run does not end well.
    EXPECT_EQ(r.exitCode, app::kRoadPortFailed);
}

} // namespace
