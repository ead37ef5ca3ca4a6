#pragma once
// The environment the line starts the program in: its program folder, a runtime folder of its
// own, no display, and the simulated fixture of a scenario file.
#include "support/temp_dir.h"

#include <QProcessEnvironment>
#include <QString>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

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

// Sets keys of a program folder's MPTOOL.ini (each line "key=" must be there).
inline void SetIniKeys(const std::filesystem::path& ini, const std::vector<std::pair<std::string, std::string>>& keys) {
    std::string text = testsupport::ReadFile(ini);
    for (const auto& [key, value] : keys) {
        const std::size_t at = text.find("\n" + key + "=");
        ASSERT_NE(at, std::string::npos) << key;
        const std::size_t from = at + key.size() + 2;
        text.replace(from, text.find_first_of("\r\n", from) - from, value);
    }
    testsupport::WriteFile(ini, text);
}
