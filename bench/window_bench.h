#pragma once
// What the window benchmarks share: one offscreen application for the process, a fresh copy
// of the sample program folder, and the longest gap between the ticks of a 1 ms timer on the
// UI thread while something runs there.
#include "platform/paths.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <functional>

inline void EnsureOffscreenApplication() {
    if (QCoreApplication::instance() != nullptr)
        return;
    static int argc = 1;
    static char name[] = "vorlane_bench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
}

// A fresh copy of the sample folder under the temp folder, made the program's folder.
inline std::filesystem::path FreshProgramFolder(const char* name) {
    const std::filesystem::path home = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(home);
    std::filesystem::copy(VORLANE_SAMPLE_DIR, home, std::filesystem::copy_options::recursive);
    platform::SetProgramDir(home);
    return home;
}

struct UiGap {
    double longestMs = 0;
    double endedAtMs = 0; // when the longest gap ended, from the start
};

// The longest gap between two ticks while run() runs; the time from the last tick to run()'s
// return counts as a gap too. listAboveMs > 0 prints every longer gap with the time it ended.
inline UiGap LongestUiGap(const std::function<void()>& run, double listAboveMs = 0) {
    UiGap g;
    QElapsedTimer gap, total;
    const auto endGap = [&] {
        const double ms = static_cast<double>(gap.nsecsElapsed()) / 1e6;
        const double at = static_cast<double>(total.nsecsElapsed()) / 1e6;
        if (listAboveMs > 0 && ms > listAboveMs)
            std::fprintf(stderr, "gap %.0f ms ending at %.0f ms\n", ms, at);
        if (ms > g.longestMs)
            g = {ms, at};
        gap.restart();
    };
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, endGap);
    total.start();
    gap.start();
    tick.start(1);
    run();
    endGap();
    tick.stop();
    return g;
}
