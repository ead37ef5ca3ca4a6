// The demo road's download step: every drive whose preformat passed gets the download and
// then boots from what was written (the simulated controller's own reader decides).
#include "app/road.h"
#include "platform/clock.h"
#include "records/switches.h"
#include "settings/flash_test_fixture.h"
#include "sim/sim_images.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace {

namespace fs = std::filesystem;

TEST(RoadDownload, DemoDrivesBootFromTheirDownload) {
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
    EXPECT_EQ(r.exitCode, app::kRoadOk);
    const std::string text = out.str();
    int booted = 0;
    for (const app::RoadPort& p : r.ports) {
        SCOPED_TRACE(p.port);
        EXPECT_EQ(p.downloadRan, p.preformatPassed);
        if (!p.preformatPassed)
            continue;
        EXPECT_TRUE(p.downloaded);
        EXPECT_TRUE(p.booted);
        booted += p.booted ? 1 : 0;
        EXPECT_NE(text.find("Port(" + std::to_string(p.port + 1) +
                            "): Download done; the drive booted from it as system firmware\n"),
                  std::string::npos);
    }
    EXPECT_EQ(booted, 2); // the drive with a dead CE stops at its flash module test
    EXPECT_NE(text.find("Result: 2 of 3 ports booted from their download\n"), std::string::npos);
    ResetFlashSettingsState();
}

} // namespace
