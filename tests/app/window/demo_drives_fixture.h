#pragma once
// The window on the demo's simulated drives (with the synthetic images in the program
// folder), discovered and ready for an engineering action.
#include "app/discovery_pass.h"
#include "app/port_discovery.h"
#include "app/port_panel_widget.h"
#include "sim/sim_drive.h"
#include "sim/sim_fixture.h"
#include "sim/sim_images.h"
#include "sim/sim_scenario.h"
#include "window_fixture.h"

#include <QCheckBox>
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
    std::unique_ptr<TMainForm> ReadyForm() {
        auto form = NewForm();
        form->show();
        form->FormShow();
        form->OnTimer129();
        EXPECT_TRUE(ProcessUntil([&] { return form->DiscoveryDone() && !form->PassInProgress(); }));
        return form;
    }
    // Unticks every port from first on.
    static void UntickFrom(int first) {
        for (int k = first; k < g_TotalPortCount; ++k)
            if (PortCheckBox[static_cast<std::size_t>(k)] != nullptr)
                PortCheckBox[static_cast<std::size_t>(k)]->setChecked(false);
    }

    std::unique_ptr<sim::SimScenario> scenario_;
    std::optional<sim::ScopedSimFixture> installed_;
};
