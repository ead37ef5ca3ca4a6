#pragma once
// The program as the line starts it (its own entry, the Release executable's main) on a copy of
// the demo's program folder, in a process of its own.
#include "program_environment.h"
#include "sim/sim_images.h"
#include "support/event_wait.h"
#include "support/temp_dir.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>

struct ProgramRun {
    int exitCode = -1;
    bool ended = false;
    std::string out;
};
// The program started as the line starts it; waitEnd waits for what the caller waits for (out
// gathers the output meanwhile) and says whether the program ended by itself. One still running
// then is closed as the operator closes it (SIGTERM) with close, and killed otherwise or when the
// close hangs.
inline ProgramRun RunProgramWith(const std::filesystem::path& home, const QStringList& args,
                                 const std::function<bool(QProcess&, QByteArray& out)>& waitEnd, bool close) {
    testsupport::TempDir runtime;
    std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
    QProcess program;
    program.setProcessEnvironment(ProgramEnvironment(home, runtime.path(), home / "sim" / "demo.scenario"));
    program.setWorkingDirectory(QString::fromStdString(home.string()));
    program.start(VORLANE_EXE, args);
    ProgramRun r;
    QByteArray out;
    r.ended = waitEnd(program, out);
    if (!r.ended && close) {
        program.terminate();
        program.waitForFinished(60000);
    }
    if (program.state() != QProcess::NotRunning) {
        program.kill();
        program.waitForFinished(10000);
    }
    r.exitCode = program.exitCode();
    out += program.readAllStandardOutput();
    r.out = QString::fromLocal8Bit(out).toStdString();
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

// The program started as the line starts it, killed after limitMs.
inline ProgramRun RunProgram(const std::filesystem::path& home, const QStringList& args, int limitMs) {
    return RunProgramWith(
        home, args, [limitMs](QProcess& program, QByteArray&) { return program.waitForFinished(limitMs); }, false);
}

// The program started as the line starts it until its output shows `shown` (at most limitMs, a
// bound only a start that hangs passes), then for thenMs more, then closed: what a start does by
// itself once it has come that far, however long its start took on a loaded machine.
inline ProgramRun RunProgramUntilShown(const std::filesystem::path& home, const QStringList& args,
                                       const std::string& shown, int thenMs,
                                       qint64 limitMs = testsupport::kProgramWaitMs) {
    return RunProgramWith(
        home, args,
        [&](QProcess& program, QByteArray& out) {
            QElapsedTimer clock;
            clock.start();
            while (!out.contains(shown.c_str()) && program.state() != QProcess::NotRunning &&
                   clock.elapsed() < limitMs) {
                program.waitForReadyRead(100);
                out += program.readAllStandardOutput();
            }
            return program.state() == QProcess::NotRunning || program.waitForFinished(thenMs);
        },
        true);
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
