// The window's event loop during a discovery pass over 128 simulated drives: the longest
// time the UI thread spends in one step (the pass's preparation, one round of the event
// loop with the pass's results applied, the panels redrawn and the probes' answers shown).
// The device phase runs on the discovery thread; the target is a longest stall under 50 ms.
#include "app/discovery_pass.h"
#include "app/main_form.h"
#include "app/main_globals.h"
#include "sim/sim_scenario.h"
#include "window_bench.h"

#include <QElapsedTimer>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <filesystem>
#include <memory>
#include <string>

namespace {

std::string Drives128() {
    std::string s = "[root r]\nports = 8\nkind = usb2\n";
    for (int h = 1; h <= 8; ++h)
        s += "[hub h" + std::to_string(h) + "]\non = r:" + std::to_string(h) + "\nports = 16\n";
    for (int d = 0; d < 128; ++d)
        s += "[drive d" + std::to_string(d) + "]\non = h" + std::to_string(d / 16 + 1) + ":" +
             std::to_string(d % 16 + 1) + "\nfront = sata-bridge\nbridge = 7\nmode = loader\n";
    return s;
}

void BM_DiscoveryPassLongestUiStall(benchmark::State& state) {
    EnsureOffscreenApplication();
    const std::filesystem::path home = FreshProgramFolder("vorlane_bench_ui_stall");
    std::string error;
    auto scenario = sim::LoadScenario(Drives128(), error);
    if (!scenario) {
        state.SkipWithError(error.c_str());
        return;
    }
    sim::ScopedSimFixture installed(scenario->Fixture());
    ResetMainGlobals();
    auto form = std::make_unique<TMainForm>();
    form->show();
    form->FormShow();
    form->Timer129()->stop();
    double longest = 0;
    int connected = 0;
    for (auto _ : state) {
        const int passes = form->DiscoveryPasses();
        QElapsedTimer step;
        step.start();
        form->RefreshButtonClick();
        longest = std::max(longest, static_cast<double>(step.nsecsElapsed()) / 1e6);
        QElapsedTimer total;
        total.start();
        // Until the pass is applied and a while after, for the probes' redraws.
        qint64 doneAt = -1;
        while (total.elapsed() < 120000 && (doneAt < 0 || total.elapsed() - doneAt < 500)) {
            step.restart();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            longest = std::max(longest, static_cast<double>(step.nsecsElapsed()) / 1e6);
            if (doneAt < 0 && form->DiscoveryPasses() > passes && !form->PassInProgress())
                doneAt = total.elapsed();
        }
        connected = g_nPortConnectedNum;
    }
    state.counters["longest_ui_stall_ms"] = longest;
    state.counters["connected_ports"] = connected;
    form.reset();
    std::filesystem::remove_all(home);
}
BENCHMARK(BM_DiscoveryPassLongestUiStall)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
