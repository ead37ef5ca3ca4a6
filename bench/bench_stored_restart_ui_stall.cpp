// The window's event loop during K 2 at time scale 1: one drive in RDT mode keeps its settings
// text and image in its loader block; K 2 reads them on a worker (page reads at the drive's
// own pace, then the 3-second wait), reloads the settings and writes the image. A timer ticks
// every millisecond on the UI thread; the longest gap between its ticks is the longest time
// the window did not answer. The target is below 50 ms. VORLANE_BENCH_GAPS=1 prints every gap
// over 50 ms with the time it ended.
#include "app/main_form.h"
#include "app/main_globals.h"
#include "app/port_discovery.h"
#include "app/port_panel_widget.h"
#include "records/records.h"
#include "sim/sim_images.h"
#include "sim/sim_scenario.h"
#include "support/stored_loader_block.h"
#include "window_bench.h"
#include "zavuv/usb_topology_record.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

void BM_K2LongestUiGap(benchmark::State& state) {
    EnsureOffscreenApplication();
    const std::filesystem::path home = FreshProgramFolder("vorlane_bench_k2");
    std::string error;
    if (!sim::WriteSyntheticImages(home, {}, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    auto scenario = sim::LoadScenarioFile(home / "sim" / "demo.scenario", error);
    if (!scenario) {
        state.SkipWithError(error.c_str());
        return;
    }
    sim::ScopedSimFixture installed(scenario->Fixture());
    ResetMainGlobals();
    auto form = std::make_unique<TMainForm>();
    form->show();
    form->FormShow();
    form->OnTimer129();
    QElapsedTimer wait;
    wait.start();
    while ((!form->DiscoveryDone() || form->PassInProgress()) && wait.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    for (int k = 1; k < g_TotalPortCount; ++k)
        if (PortCheckBox[static_cast<std::size_t>(k)] != nullptr)
            PortCheckBox[static_cast<std::size_t>(k)]->setChecked(false);
    auto drive = scenario->Drive("ssd1");
    drive->SetTimeScale(1.0);
    const std::string text = testsupport::StoredSettingsText(home / "MPTOOL.ini", true);
    UiGap k2;
    double seconds = 0;
    for (auto _ : state) {
        drive->SetMode(sim::ControllerMode::RdtSort);
        if (!testsupport::LayStoredBlock(*drive, 0, 0, 0, text, testsupport::OnePartSysImage(0x22))) {
            state.SkipWithError("the stored block could not be laid");
            return;
        }
        QElapsedTimer total;
        total.start();
        k2 = LongestUiGap([&] { form->K2_BtnClick(); }, std::getenv("VORLANE_BENCH_GAPS") != nullptr ? 50 : 0);
        seconds = static_cast<double>(total.elapsed()) / 1000.0;
    }
    state.counters["longest_ui_gap_ms"] = k2.longestMs;
    state.counters["k2_seconds"] = seconds;
    state.counters["image_written"] =
        std::filesystem::exists(home / "MPTOOL.ini.bak") && AP_INIState.bToolMode == 0 ? 1 : 0;
    form.reset();
    std::filesystem::remove_all(home);
}
BENCHMARK(BM_K2LongestUiGap)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
