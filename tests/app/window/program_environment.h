#pragma once
// The environment the line starts the program in: its program folder, a runtime folder of its
// own, no display, and the simulated fixture of a scenario file.
#include <QProcessEnvironment>
#include <QString>
#include <filesystem>

inline QProcessEnvironment ProgramEnvironment(const std::filesystem::path& home, const std::filesystem::path& runtime,
                                              const std::filesystem::path& scenario) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VORLANE_HOME", QString::fromStdString(home.string()));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("VORLANE_QUIET_TRACE", "1");
    env.insert("VORLANE_SIM", QString::fromStdString(scenario.string()));
    return env;
}
