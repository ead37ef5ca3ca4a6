#pragma once
// The window on the demo's simulated drives (with the synthetic images in the program
// folder), discovered and ready for an engineering action.
#include "app/discovery_pass.h"
#include "app/port_discovery.h"
#include "app/port_panel_widget.h"
#include "platform/station_owners.h"
#include "scenario_window_test.h"
#include "sim/sim_drive.h"
#include "sim/sim_fixture.h"
#include "sim/sim_images.h"
#include "sim/sim_scenario.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QListWidget>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class DemoDrivesTest : public ScenarioWindowTest {
protected:
    DemoDrivesTest() {
        std::string error;
        auto scenario = sim::LoadScenarioFile(Home() / "sim" / "demo.scenario", error);
        Install(std::move(scenario), error);
        EXPECT_TRUE(sim::WriteSyntheticImages(Home(), {}, error)) << error;
    }
    // Scan Sort Result pressed and ended, nothing holding the station any more (Save All Disk
    // Result is then enabled): the port of the drive named `drive` (-1: none) and the count of
    // connected ports.
    struct Scanned {
        int port = -1, connected = 0;
    };
    Scanned ScanSortResult(QWidget& form, const std::string& drive) {
        auto* scan = form.findChild<QAbstractButton*>("Get_EasySR_Btn");
        scan->click();
        EXPECT_TRUE(ProcessUntil([&] { return scan->isEnabled(); }));
        EXPECT_TRUE(ProcessUntil([] { return !platform::Owners().AnyHeld(); }));
        Scanned s;
        for (int p = 0; p < g_TotalPortCount; ++p) {
            s.connected += gPortDevInfo[p].nPortChipConnect != 0 ? 1 : 0;
            if (std::string(gPortDevInfo[p].sDevicePath) == "sim:" + drive)
                s.port = p;
        }
        return s;
    }
    // A run of the Flash Module Test alone on the three demo drives, to its end (the second one
    // fails it).
    static void RunFirstItemAlone(TMainForm& form) {
        if (auto* list = form.findChild<QListWidget*>("FunCheckListBox"))
            for (int i = 0; i < list->count(); ++i)
                list->item(i)->setCheckState(i == 0 ? Qt::Checked : Qt::Unchecked);
        form.findChild<QAbstractButton*>("ExecuteButton")->click();
        ASSERT_TRUE(ProcessUntil([&] { return form.RunCompleted() && !platform::Owners().AnyHeld(); }));
    }
    // Unticks every port from first on.
    static void UntickFrom(int first) {
        for (int k = first; k < g_TotalPortCount; ++k)
            if (PortCheckBox[static_cast<std::size_t>(k)] != nullptr)
                PortCheckBox[static_cast<std::size_t>(k)]->setChecked(false);
    }
};
