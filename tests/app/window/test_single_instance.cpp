// The program as a process: a second instance ends at once with 1 while the first runs; a
// later start gets past the guard.
#include "support/temp_dir.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

QProcess* Start(const fs::path& home, const fs::path& runtime, QObject* owner) {
    auto* p = new QProcess(owner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VORLANE_HOME", QString::fromStdString(home.string()));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("VORLANE_SIM", QString::fromStdString((home / "sim" / "demo.scenario").string()));
    p->setProcessEnvironment(env);
    p->setWorkingDirectory(QString::fromStdString(home.string()));
    p->start(VORLANE_EXE, {});
    return p;
}

} // namespace

TEST(SingleInstance, SecondProcessEndsWithOneWhileTheFirstRuns) {
    testsupport::TempDir home;
    testsupport::TempDir runtime;
    fs::permissions(runtime.path(), fs::perms::owner_all);
    fs::copy(VORLANE_SAMPLE_DIR, home.path(), fs::copy_options::recursive);
    QObject owner;

    QProcess* first = Start(home.path(), runtime.path(), &owner);
    ASSERT_TRUE(first->waitForStarted());
    // Its first line comes once it holds the guard.
    ASSERT_TRUE(first->waitForReadyRead(60000));
    EXPECT_TRUE(first->readLine().startsWith("Vorlane: program folder"));

    QProcess* second = Start(home.path(), runtime.path(), &owner);
    ASSERT_TRUE(second->waitForFinished(60000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 1);
    EXPECT_TRUE(second->readAllStandardOutput().isEmpty()); // silent

    first->kill();
    ASSERT_TRUE(first->waitForFinished(60000));

    // A later start passes the guard: a missing TMC.ini ends it with 2, after its window showed.
    fs::remove(home.path() / "TMC.ini");
    QProcess* later = Start(home.path(), runtime.path(), &owner);
    ASSERT_TRUE(later->waitForFinished(60000));
    EXPECT_EQ(later->exitCode(), 2);
    EXPECT_TRUE(later->readAllStandardOutput().contains("Vorlane: exit code 2"));
}

// The exit names the MES station logs' folder only when it is there.
TEST(SingleInstance, ExitNamesTheMesFolderOnlyWhenItExists) {
    testsupport::TempDir home;
    testsupport::TempDir runtime;
    fs::permissions(runtime.path(), fs::perms::owner_all);
    fs::copy(VORLANE_SAMPLE_DIR, home.path(), fs::copy_options::recursive);
    fs::remove(home.path() / "TMC.ini"); // the start ends at once, with 2
    QObject owner;
    for (const bool there : {false, true}) {
        if (there)
            fs::create_directories(home.path() / "MES_Log");
        QProcess* p = Start(home.path(), runtime.path(), &owner);
        ASSERT_TRUE(p->waitForFinished(60000));
        const QByteArray out = p->readAllStandardOutput();
        EXPECT_TRUE(out.contains("Vorlane: exit code 2")) << out.toStdString();
        EXPECT_EQ(out.contains("MES station logs: "), there) << out.toStdString();
    }
}
