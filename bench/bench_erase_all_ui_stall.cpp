// The window's event loop while Erase All Data runs on a simulated drive of 2,000 MB whose
// device work takes its modelled time on the real clock (time scale 1): the erase waits ten
// seconds on the port's worker and polls the drive, while a 1 ms window timer measures the
// longest gap between two of its ticks, beside the same timer's longest gap in the idle window
// (the machine's own lateness). The target is a longest gap under 50 ms.
#include "app/discovery_pass.h"
#include "app/main_form.h"
#include "app/main_globals.h"
#include "settings/pages/prompts.h"
#include "sim/sim_scenario.h"
#include "window_bench.h"

#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <filesystem>
#include <memory>
#include <string>

namespace {

constexpr char kDrive[] = "[root r]\nports = 1\nkind = usb2\n[hub h]\non = r:1\nports = 4\n"
                          "[drive d]\non = h:1\nmode = system\nsectors = 4096000\n"; // 2,000 MB

void BM_EraseAllDataLongestUiGap(benchmark::State& state) {
    EnsureOffscreenApplication();
    const std::filesystem::path home = FreshProgramFolder("vorlane_bench_erase_all");
    std::string error;
    auto scenario = sim::LoadScenario(kDrive, error);
    if (!scenario) {
        state.SkipWithError(error.c_str());
        return;
    }
    scenario->Drive("d")->SetTimeScale(1.0);
    sim::ScopedSimFixture installed(scenario->Fixture());
    ResetMainGlobals();
    QStringList shown;
    const settings::pages::PromptAnswerer before =
        settings::pages::SetPromptAnswerer([&](const settings::pages::PromptRequest& r) {
            if (r.kind == settings::pages::PromptRequest::Kind::Message)
                shown << r.text;
            return settings::pages::PromptAnswer{false, QStringLiteral("0")};
        });
    auto form = std::make_unique<TMainForm>();
    form->show();
    form->FormShow();
    form->Timer129()->stop();
    form->RefreshButtonClick();
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 60000 && (form->PassInProgress() || !form->DiscoveryDone()))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    // The timer in the idle window for three seconds: the machine's own lateness.
    const UiGap idle = LongestUiGap([] {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    });
    UiGap erase;
    double wallMs = 0;
    for (auto _ : state) {
        shown.clear();
        QElapsedTimer total;
        total.start();
        erase = LongestUiGap([&] { form->EraseAllData_BtnClick(); });
        wallMs = static_cast<double>(total.nsecsElapsed()) / 1e6;
    }
    state.counters["idle_longest_gap_ms"] = idle.longestMs;
    state.counters["longest_gap_ended_at_ms"] = erase.endedAtMs;
    state.counters["longest_ui_gap_ms"] = erase.longestMs;
    state.counters["erase_wall_ms"] = wallMs;
    state.counters["erase_done"] = shown.contains("Erase All Data Done") ? 1 : 0;
    settings::pages::SetPromptAnswerer(before);
    form.reset();
    std::filesystem::remove_all(home);
}
BENCHMARK(BM_EraseAllDataLongestUiGap)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
