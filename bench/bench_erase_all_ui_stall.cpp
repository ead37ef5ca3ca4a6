// The window's event loop while Erase All Data runs on a simulated drive of 2,000 MB whose
// device work takes its modelled time on the real clock (time scale 1): the erase waits ten
// seconds on the port's worker and polls the drive, while a 1 ms window timer measures the
// longest gap between two of its ticks, beside the same timer's longest gap in the idle window
// (the machine's own lateness). The target is a longest gap under 50 ms.
#include "app/discovery_pass.h"
#include "app/main_form.h"
#include "app/main_globals.h"
#include "platform/paths.h"
#include "settings/pages/prompts.h"
#include "sim/sim_scenario.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace {

constexpr char kDrive[] = "[root r]\nports = 1\nkind = usb2\n[hub h]\non = r:1\nports = 4\n"
                          "[drive d]\non = h:1\nmode = system\nsectors = 4096000\n"; // 2,000 MB

// One application object for every benchmark of the process.
void EnsureApplication() {
    if (QCoreApplication::instance() != nullptr)
        return;
    static int argc = 1;
    static char name[] = "vorlane_bench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
}

void BM_EraseAllDataLongestUiGap(benchmark::State& state) {
    EnsureApplication();
    const std::filesystem::path home = std::filesystem::temp_directory_path() / "vorlane_bench_erase_all";
    std::filesystem::remove_all(home);
    std::filesystem::copy(VORLANE_SAMPLE_DIR, home, std::filesystem::copy_options::recursive);
    platform::SetProgramDir(home);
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

    // The longest gap between ticks of a 1 ms window timer while run() runs; at: when that gap
    // ended, from the start.
    struct Gap {
        double longest = 0, at = 0;
    };
    const auto measure = [](const std::function<void()>& run) {
        Gap g;
        QElapsedTimer gap, total;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const double ms = static_cast<double>(gap.nsecsElapsed()) / 1e6;
            if (ms > g.longest)
                g = {ms, static_cast<double>(total.nsecsElapsed()) / 1e6};
            gap.restart();
        });
        total.start();
        gap.start();
        tick.start(1);
        run();
        tick.stop();
        return g;
    };
    // The same timer in the idle window for three seconds: the machine's own lateness.
    const Gap idle = measure([] {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    });
    Gap erase;
    double wallMs = 0;
    for (auto _ : state) {
        shown.clear();
        QElapsedTimer total;
        total.start();
        erase = measure([&] { form->EraseAllData_BtnClick(); });
        wallMs = static_cast<double>(total.nsecsElapsed()) / 1e6;
    }
    const double longest = erase.longest;
    state.counters["idle_longest_gap_ms"] = idle.longest;
    state.counters["longest_gap_ended_at_ms"] = erase.at;
    state.counters["longest_ui_gap_ms"] = longest;
    state.counters["erase_wall_ms"] = wallMs;
    state.counters["erase_done"] = shown.contains("Erase All Data Done") ? 1 : 0;
    settings::pages::SetPromptAnswerer(before);
    form.reset();
    std::filesystem::remove_all(home);
}
BENCHMARK(BM_EraseAllDataLongestUiGap)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
