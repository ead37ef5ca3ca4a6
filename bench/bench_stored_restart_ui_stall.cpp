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
#include "mprun/sys_image_head.h"
#include "platform/paths.h"
#include "records/records.h"
#include "sim/sim_drive.h"
#include "sim/sim_images.h"
#include "sim/sim_scenario.h"
#include "zavuv/usb_topology_record.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "vorlane_bench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

// The settings without comments and zero keys (so that they fit one page), test items off so
// that the START at the end stops at once.
std::string StoredText(const std::filesystem::path& ini) {
    std::ifstream in(ini, std::ios::binary);
    std::string line, out, section;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == ';' || line.ends_with("=0"))
            continue;
        if (line[0] == '[')
            section = line;
        else if (section == "[TestItems]" && line.starts_with("En") && line.ends_with("=1"))
            continue;
        out += line + "\n";
    }
    return out;
}

void LayBlock(sim::SimDrive& drive, const std::string& text, const std::vector<uint8_t>& image) {
    const std::size_t pb = drive.Config().geometry.PageBytes();
    const auto put = [&](int logical, std::vector<uint8_t> data) {
        data.resize(pb, 0);
        drive.WritePage({0, 0, 0, wPageMap[logical]}, data);
    };
    put(0, std::vector<uint8_t>(kLoaderBlocksSignature, kLoaderBlocksSignature + 16));
    put(10, std::vector<uint8_t>(text.begin(), text.end()));
    const auto count = static_cast<uint8_t>((image.size() + pb - 1) / pb);
    std::vector<uint8_t> header(pb, 0x5A);
    for (int i = 0; i < 4; ++i)
        header[static_cast<std::size_t>(i)] = static_cast<uint8_t>(image.size() >> (24 - 8 * i));
    header[4] = 12;
    header[5] = count;
    put(11, header);
    for (int i = 0; i < count; ++i) {
        std::vector<uint8_t> p(pb, 0x5A);
        const std::size_t from = static_cast<std::size_t>(i) * pb;
        std::copy(image.begin() + static_cast<long>(from),
                  image.begin() + static_cast<long>(std::min(image.size(), from + pb)), p.begin());
        put(12 + i, p);
    }
}

std::vector<uint8_t> Image() {
    std::vector<uint8_t> image = sim::SyntheticSystemImage();
    image.resize(std::min<std::size_t>(image.size(), 0x30000));
    mprun::SysBinHeaderParam h{};
    std::memcpy(&h, image.data(), sizeof h);
    h.bCodeCount = 1;
    h.SysBinCodeMap[0].dwLenth = static_cast<uint32_t>(image.size() - mprun::kSysCodeStart);
    std::memcpy(image.data(), &h, sizeof h);
    return image;
}

void BM_K2LongestUiGap(benchmark::State& state) {
    App();
    const std::filesystem::path home = std::filesystem::temp_directory_path() / "vorlane_bench_k2";
    std::filesystem::remove_all(home);
    std::filesystem::copy(VORLANE_SAMPLE_DIR, home, std::filesystem::copy_options::recursive);
    platform::SetProgramDir(home);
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
    const std::string text = StoredText(home / "MPTOOL.ini");
    double longest = 0;
    double seconds = 0;
    for (auto _ : state) {
        drive->SetMode(sim::ControllerMode::RdtSort);
        LayBlock(*drive, text, Image());
        QElapsedTimer gap;
        gap.start();
        QElapsedTimer total;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const double ms = static_cast<double>(gap.nsecsElapsed()) / 1e6;
            if (ms > 50 && std::getenv("VORLANE_BENCH_GAPS") != nullptr)
                std::fprintf(stderr, "gap %.0f ms ending at %lld ms\n", ms, static_cast<long long>(total.elapsed()));
            longest = std::max(longest, ms);
            gap.restart();
        });
        tick.start(1);
        total.start();
        gap.restart();
        form->K2_BtnClick();
        longest = std::max(longest, static_cast<double>(gap.nsecsElapsed()) / 1e6);
        seconds = static_cast<double>(total.elapsed()) / 1000.0;
        tick.stop();
    }
    state.counters["longest_ui_gap_ms"] = longest;
    state.counters["k2_seconds"] = seconds;
    state.counters["image_written"] =
        std::filesystem::exists(home / "MPTOOL.ini.bak") && AP_INIState.bToolMode == 0 ? 1 : 0;
    form.reset();
    std::filesystem::remove_all(home);
}
BENCHMARK(BM_K2LongestUiGap)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
