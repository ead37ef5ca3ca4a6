#pragma once
// A line's hand on a thread of its own beside the program's own entry run in the test's process:
// it acts on the program's UI thread and waits for it.
#include "app/main_form.h"
#include "app/program_entry.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

// Runs fn on the program's UI thread and waits for it; false when the loop did not take it in time.
inline bool OnUi(const std::function<void()>& fn, std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return false;
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> f = done->get_future();
    QMetaObject::invokeMethod(
        app,
        [fn, done] {
            fn();
            done->set_value();
        },
        Qt::QueuedConnection);
    return f.wait_for(limit) == std::future_status::ready;
}

// The environment the line starts the program in (its program folder, a runtime folder of its
// own, no display, a scenario's simulated fixture), for its own entry run in this process.
inline void UseLineEnvironment(const std::filesystem::path& home, const std::filesystem::path& runtime,
                               const std::filesystem::path& scenario) {
    ::setenv("VORLANE_HOME", home.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("VORLANE_QUIET_TRACE", "1", 1);
    ::setenv("VORLANE_SIM", scenario.c_str(), 1);
}

// Waits until the window has done its start-up pass; false when the program ended first or the
// window was not ready by until.
inline bool WindowReady(const std::atomic<bool>& ended, std::chrono::steady_clock::time_point until) {
    bool ready = false;
    while (!ready && !ended && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (MainForm != nullptr)
            OnUi([&] { ready = MainForm->DiscoveryPasses() > 0 && !MainForm->PassInProgress(); },
                 std::chrono::milliseconds(5000));
    }
    return ready;
}

// The program's own entry as the line starts it (no switch), with the hand beside it: its exit
// code once the hand has ended too (ended tells the hand the program has).
inline int RunEntryBeside(std::thread& hand, std::atomic<bool>& ended) {
    std::string arg0 = VORLANE_EXE;
    char* argv[] = {arg0.data(), nullptr};
    int argc = 1;
    const int code = app::RunProgram(argc, argv);
    ended = true;
    hand.join();
    return code;
}
