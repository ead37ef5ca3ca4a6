// The demo road's download step: every drive whose preformat passed gets the download and
// then boots from what was written (the simulated controller's own reader decides).
#include "app/road.h"
#include "platform/clock.h"
#include "records/records.h"
#include "records/switches.h"
#include "settings/flash_test_fixture.h"
#include "sim/sim_images.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The sample settings with some keys changed ("Key=old" -> "Key=new" in MPTOOL.ini).
void Edit(const fs::path& ini, const std::vector<std::pair<std::string, std::string>>& edits) {
    std::string text = testsupport::ReadFile(ini);
    for (const auto& [from, to] : edits) {
        const auto at = text.find("\n" + from + "\n");
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at + 1, from.size(), to);
    }
    testsupport::WriteFile(ini, text);
}

struct Variant {
    const char* name;
    std::vector<std::pair<std::string, std::string>> edits;
    bool spiBin;
    std::string firmware = "system firmware";
};

class RoadDownload : public ::testing::TestWithParam<Variant> {};

TEST_P(RoadDownload, DemoDrivesBootFromTheirDownload) {
    testsupport::TempDir dir;
    fs::copy(fs::path(__FILE__).parent_path().parent_path().parent_path() / "sample", dir.path(),
             fs::copy_options::recursive);
    std::string error;
    ASSERT_TRUE(sim::WriteSyntheticImages(dir.path(), {}, error)) << error;
    Edit(dir / "MPTOOL.ini", GetParam().edits);
    if (GetParam().spiBin)
        testsupport::WriteFile(dir / "spi.bin", std::string(1000, '\x5C'));
    testsupport::ScopedWorkDir work{dir.path()};
    platform::VirtualClock clock;
    platform::ScopedClock scopedClock{clock};
    ResetFlashSettingsState();
    // No code map or bin list from an earlier run: the road takes the demo's images.
    AP_FwSet.bCodeCount = 0;
    AP_Bins = AP_Bins_T{};
    gWorkingSataBusMode = 2;
    std::ostringstream out;
    const app::RoadResult r = app::RunRoad(app::RoadOptions{dir / "sim" / "demo.scenario", {"AutoExecuteQuit"}}, out);
    SCOPED_TRACE(out.str());
    EXPECT_EQ(r.exitCode, app::kRoadPortFailed); // the demo's dead-CE drive fails an item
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
        EXPECT_NE(text.find("Port(" + std::to_string(p.port + 1) + "): Download done; the drive booted from it as " +
                            GetParam().firmware + "\n"),
                  std::string::npos);
    }
    EXPECT_EQ(booted, 2); // the drive with a dead CE stops at its flash module test
    EXPECT_NE(text.find("Result: 2 of 3 ports booted from their download\n"), std::string::npos);
    ResetFlashSettingsState();
}

// MP downloads with the SPI boot header ([FwSetting] EnSPI) and the spi.bin copy
// ([DeviceSetting] DownloadSPI) off and on.
INSTANTIATE_TEST_SUITE_P(
    Mp, RoadDownload,
    ::testing::Values(Variant{"plain", {}, false}, Variant{"spiHeader", {{"EnSPI=0", "EnSPI=1"}}, false},
                      Variant{"spiBin", {{"DownloadSPI=0", "DownloadSPI=1"}}, true},
                      Variant{"both", {{"EnSPI=0", "EnSPI=1"}, {"DownloadSPI=0", "DownloadSPI=1"}}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// SORT downloads: the RDT/SORT firmware from the loader blocks, and from the SPI flash
// (bRDTSortMode 3).
INSTANTIATE_TEST_SUITE_P(
    Sort, RoadDownload,
    ::testing::Values(Variant{"loaderBlocks", {{"ToolMode=0", "ToolMode=1"}}, false, "RDT/SORT firmware"},
                      Variant{"spi",
                              {{"ToolMode=0", "ToolMode=1"}, {"bRDTSortMode=1", "bRDTSortMode=3"}},
                              false,
                              "RDT/SORT firmware"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
