#pragma once
// A window test on a simulated fixture loaded from a scenario: the fixture installed for the
// test's length, and a shown window after its first port discovery.
#include "sim/sim_scenario.h"
#include "window_fixture.h"

#include <memory>
#include <optional>
#include <string>

class ScenarioWindowTest : public WindowTest {
protected:
    // Installs the fixture of a scenario (EXPECTs that it loaded).
    void Install(std::unique_ptr<sim::SimScenario> scenario, const std::string& error) {
        EXPECT_TRUE(scenario != nullptr) << error;
        scenario_ = std::move(scenario);
        if (scenario_)
            installed_.emplace(scenario_->Fixture());
    }
    ~ScenarioWindowTest() override { installed_.reset(); }
    std::unique_ptr<TMainForm> ReadyForm() {
        auto form = NewForm();
        form->show();
        form->FormShow();
        form->OnTimer129();
        EXPECT_TRUE(ProcessUntil([&] { return form->DiscoveryDone() && !form->PassInProgress(); }));
        return form;
    }

    std::unique_ptr<sim::SimScenario> scenario_;
    std::optional<sim::ScopedSimFixture> installed_;
};
