// The demo road after the download: each drive that booted from its download into the system
// firmware gets Check Tables (with the cross-check when its controller model is QH5513), the
// R/W test and the SMART clear/preset, one line per step and port.
#include "app/road.h"
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "records/records.h"
#include "records/switches.h"
#include "settings/flash_test_fixture.h"
#include "sim/sim_images.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class RoadSystemFirmware : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        platform::SetDebuggerSink([this](std::string_view line) {
            std::lock_guard lock(mutex_);
            log_.append(line);
        });
    }
    void TearDown() override {
        platform::SetDebuggerSink({});
        ResetFlashSettingsState();
    }
    bool Logged(const std::string& text) {
        std::lock_guard lock(mutex_);
        return log_.find(text) != std::string::npos;
    }

    std::mutex mutex_;
    std::string log_;
};

TEST_P(RoadSystemFirmware, BootedDrivesPassTheSystemFirmwareSteps) {
    const std::string model = GetParam();
    testsupport::TempDir dir;
    fs::copy(fs::path(__FILE__).parent_path().parent_path().parent_path() / "sample", dir.path(),
             fs::copy_options::recursive);
    std::string error;
    ASSERT_TRUE(sim::WriteSyntheticImages(dir.path(), {}, error)) << error;
    {
        // The controller model text of the system image's parameter area (bytes 766-771).
        std::fstream sys(dir / "SYS" / "SYS.bin", std::ios::in | std::ios::out | std::ios::binary);
        sys.seekp(766);
        sys.write(model.data(), 6);
    }
    testsupport::ScopedWorkDir work{dir.path()};
    platform::VirtualClock clock;
    platform::ScopedClock scopedClock{clock};
    ResetFlashSettingsState();
    AP_FwSet.bCodeCount = 0;
    AP_Bins = AP_Bins_T{};
    gWorkingSataBusMode = 2;
    std::ostringstream out;
    const app::RoadResult r = app::RunRoad(app::RoadOptions{dir / "sim" / "demo.scenario", {"AutoExecuteQuit"}}, out);
    const std::string text = out.str();
    SCOPED_TRACE(text);
    EXPECT_EQ(r.exitCode, app::kRoadPortFailed); // the demo's dead-CE drive fails an item
    int checked = 0;
    for (const app::RoadPort& p : r.ports) {
        if (!p.booted)
            continue;
        ++checked;
        const std::string port = "Port(" + std::to_string(p.port + 1) + "): ";
        for (const char* line : {"Check Tables passed\n", "Bad-block tables passed (EF 0, PF 0, UNC 0, ECC 0)\n",
                                 "R/W test passed\n", "Clear/Set SMART passed\n"})
            EXPECT_NE(text.find(port + line), std::string::npos) << line;
    }
    EXPECT_EQ(checked, 2);
    // The cross-check runs for the QH5513 only.
    const bool crossChecked = model == "QH5513";
    EXPECT_EQ(crossChecked, Logged("Check Early Table Result:1"));
    EXPECT_EQ(crossChecked, Logged("Check Reserved Block Result:1"));
    EXPECT_EQ(crossChecked, Logged("==END FW BAD PROCESS=="));
}

INSTANTIATE_TEST_SUITE_P(Models, RoadSystemFirmware, ::testing::Values("QH5513", "QX7000"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
