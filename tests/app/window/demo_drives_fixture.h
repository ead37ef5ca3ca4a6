#pragma once
// The window tests on the demo's simulated drives, as the program folder's scenario names
// them, with the synthetic firmware images in the folder.
#include "sim/sim_fixture.h"
#include "sim/sim_images.h"
#include "sim/sim_scenario.h"
#include "window_fixture.h"

#include <memory>
#include <optional>

class DemoDrivesTest : public WindowTest {
protected:
    DemoDrivesTest() {
        std::string error;
        scenario_ = sim::LoadScenarioFile(Home() / "sim" / "demo.scenario", error);
        EXPECT_TRUE(scenario_ != nullptr) << error;
        installed_.emplace(scenario_->Fixture());
        EXPECT_TRUE(sim::WriteSyntheticImages(Home(), {}, error)) << error;
    }
    ~DemoDrivesTest() override { installed_.reset(); }
    std::unique_ptr<sim::SimScenario> scenario_;
    std::optional<sim::ScopedSimFixture> installed_;
};
