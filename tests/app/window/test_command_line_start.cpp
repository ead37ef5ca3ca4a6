// The program started as a supervising script starts it: the command line's test-item
// switches decide what the run does on the drives, not the items MPTOOL.ini ticks.
#include "sim/sim_images.h"
#include "support/event_wait.h"
#include "support/temp_dir.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>

namespace fs = std::filesystem;

// The sample settings tick Flash Module Test, Flash Interface Test, Preformat, Download and
// Check Tables; list item 6 is R/W Test. "ClearInitFunc InitFunc6" runs R/W Test alone: no
// Download, so no serial number goes out and the counter stays. The close saves the items the
// run did, so a plain start on the same folder afterwards runs R/W Test alone too.
TEST(CommandLineStart, ClearInitFuncAndInitFunc6RunTheReadWriteTestOnly) {
    testsupport::TempDir home;
    testsupport::TempDir runtime;
    fs::permissions(runtime.path(), fs::perms::owner_all);
    fs::copy(VORLANE_SAMPLE_DIR, home.path(), fs::copy_options::recursive);
    std::string error;
    ASSERT_TRUE(sim::WriteSyntheticImages(home.path(), {}, error)) << error;
    const std::string sample = testsupport::ReadFile(home.path() / "MPTOOL.ini");
    ASSERT_EQ(testsupport::IniKeyValue(sample, "EnDownload"), "1");
    ASSERT_EQ(testsupport::IniKeyValue(sample, "EnFlashModule"), "1");
    ASSERT_EQ(testsupport::IniKeyValue(sample, "EnRWTest"), "0");

    const auto run = [&](const QStringList& switches) {
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VORLANE_HOME", QString::fromStdString(home.path().string()));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.path().string()));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("VORLANE_QUIET_TRACE", "1");
        env.insert("VORLANE_SIM", QString::fromStdString((home.path() / "sim" / "demo.scenario").string()));
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(QString::fromStdString(home.path().string()));
        program.start(VORLANE_EXE, switches);
        EXPECT_TRUE(program.waitForFinished(testsupport::kProgramWaitMs));
        const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
        EXPECT_EQ(program.exitCode(), 0) << out.toStdString();

        // Each port that ran: the items its worker went through, as its panel showed them.
        std::map<int, QStringList> items;
        std::map<int, bool> result;
        const QRegularExpression portLine("^Port\\((\\d+)\\): (.*)$");
        for (const QString& line : out.split('\n')) {
            const QRegularExpressionMatch m = portLine.match(line);
            if (!m.hasMatch())
                continue;
            const int port = m.captured(1).toInt();
            const QString text = m.captured(2);
            if (text.startsWith("PASS ") || text.startsWith("FAIL "))
                result[port] = true;
            else
                items[port] << text;
        }
        EXPECT_EQ(result.size(), 3u) << out.toStdString();
        for (const auto& [port, ran] : result)
            EXPECT_EQ(items[port], QStringList{"R/W Test"}) << "Port(" << port << ")\n" << out.toStdString();
    };
    for (const QStringList& switches :
         {QStringList{"ClearInitFunc", "InitFunc6", "AutoExecuteQuit"}, QStringList{"AutoExecuteQuit"}}) {
        SCOPED_TRACE(switches.join(' ').toStdString());
        run(switches);
        // The close saved the items the run did; the serial-number counter did not move.
        const std::string saved = testsupport::ReadFile(home.path() / "MPTOOL.ini");
        EXPECT_EQ(testsupport::IniKeyValue(saved, "EnRWTest"), "1");
        EXPECT_EQ(testsupport::IniKeyValue(saved, "EnFlashModule"), "0");
        EXPECT_EQ(testsupport::IniKeyValue(saved, "EnDownload"), "0");
        EXPECT_EQ(testsupport::IniKeyValue(saved, "EnPreFormat"), "0");
        EXPECT_EQ(testsupport::IniKeyValue(saved, "SerialNum"), testsupport::IniKeyValue(sample, "SerialNum"));
    }
}
