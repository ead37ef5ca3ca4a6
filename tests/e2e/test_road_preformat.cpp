// The demo road's preformat step: every connected simulated drive goes through Get Loader
// Block and Preformat on its own worker thread, one line per port.
#include "app/road.h"
#include "platform/clock.h"
#include "records/switches.h"
#include "settings/flash_test_fixture.h"
#include "sim/sim_images.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

namespace {

namespace fs = std::filesystem;

TEST(RoadPreformat, DemoDrivesGetLoaderBlocksAndTables) {
    testsupport::TempDir dir;
    fs::copy(fs::path(__FILE__).parent_path().parent_path().parent_path() / "sample", dir.path(),
             fs::copy_options::recursive);
    std::string error;
    ASSERT_TRUE(sim::WriteSyntheticImages(dir.path(), {}, error)) << error;
    testsupport::ScopedWorkDir work{dir.path()};
    platform::VirtualClock clock;
    platform::ScopedClock scopedClock{clock};
    ResetFlashSettingsState();
    gWorkingSataBusMode = 2;
    std::ostringstream out;
    const app::RoadResult r = app::RunRoad(app::RoadOptions{dir / "sim" / "demo.scenario", {"AutoExecuteQuit"}}, out);
    SCOPED_TRACE(out.str());
    EXPECT_EQ(r.exitCode, app::kRoadPortFailed); // the demo's dead-CE drive fails an item
    ASSERT_EQ(r.ports.size(), 3u);
    const std::string text = out.str();
    for (const app::RoadPort& p : r.ports) {
        SCOPED_TRACE(p.port);
        if (!p.testItemFailure.empty()) {
            // The demo's drive with a dead CE fails its flash module test: as in a port
            // worker, the items after a failed one do not run.
            EXPECT_FALSE(p.preformatRan);
            continue;
        }
        EXPECT_TRUE(p.preformatRan);
        EXPECT_TRUE(p.preformatPassed);
        EXPECT_EQ(p.preformatCode, 0);
        EXPECT_GT(p.badBlockEntries, 0u); // the demo drives carry factory bad blocks
        const std::regex line("Port\\(" + std::to_string(p.port + 1) +
                              "\\): loader blocks [0-3] and [0-3]; Preformat passed: [0-9]+ bad-block entries, "
                              "result code 0\\n");
        EXPECT_TRUE(std::regex_search(text, line));
    }
    EXPECT_NE(text.find("Result: preformat passed on 2 of 3 ports\n"), std::string::npos);
    ResetFlashSettingsState();
}

} // namespace
