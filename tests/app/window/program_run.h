#pragma once
// The program as the line starts it (its own entry, the Release executable's main) on a copy of
// the demo's program folder, in a process of its own.
#include "program_environment.h"
#include "sim/sim_images.h"
#include "support/temp_dir.h"

#include <QProcess>
#include <QStringList>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

// The program started as the line starts it, ended after at most limitMs (killed then; closed as
// the operator closes it, by SIGTERM, with closeAtLimit).
struct ProgramRun {
    int exitCode = -1;
    bool ended = false;
    std::string out;
};
inline ProgramRun RunProgram(const std::filesystem::path& home, const QStringList& args, int limitMs,
                             bool closeAtLimit = false) {
    testsupport::TempDir runtime;
    std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
    QProcess program;
    program.setProcessEnvironment(ProgramEnvironment(home, runtime.path(), home / "sim" / "demo.scenario"));
    program.setWorkingDirectory(QString::fromStdString(home.string()));
    program.start(VORLANE_EXE, args);
    ProgramRun r;
    r.ended = program.waitForFinished(limitMs);
    if (!r.ended && closeAtLimit) {
        program.terminate();
        program.waitForFinished(60000);
    }
    if (program.state() != QProcess::NotRunning) {
        program.kill();
        program.waitForFinished(10000);
    }
    r.exitCode = program.exitCode();
    r.out = QString::fromLocal8Bit(program.readAllStandardOutput()).toStdString();
    return r;
}

// The rows of the daily result logs in a log folder ("YYYYMMDD_NNN.txt": its lines that begin
// with a row's number).
inline std::size_t DailyRows(const std::filesystem::path& logFolder) {
    std::size_t rows = 0;
    if (!std::filesystem::is_directory(logFolder))
        return 0;
    for (const auto& e : std::filesystem::directory_iterator(logFolder))
        if (const std::string name = e.path().filename().string();
            name.size() > 8 && name[8] == '_' && name.ends_with(".txt")) {
            const std::string text = testsupport::ReadFile(e.path());
            for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
                rows += text[at] >= '0' && text[at] <= '9' ? 1 : 0;
                if (text.find('\n', at) == std::string::npos)
                    break;
            }
        }
    return rows;
}

// A program folder copied from sample/, with the demo's images.
struct ProgramFolder {
    ProgramFolder() {
        std::filesystem::copy(VORLANE_SAMPLE_DIR, home.path(), std::filesystem::copy_options::recursive);
        std::string error;
        EXPECT_TRUE(sim::WriteSyntheticImages(home.path(), {}, error)) << error;
    }
    testsupport::TempDir home;
};
