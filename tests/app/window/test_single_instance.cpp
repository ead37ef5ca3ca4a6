// The program as a process: a second instance ends at once with 1 while the first runs,
// also when it starts from another login session on the same program folder; a later start
// gets past the guard.
#include "sim/sim_images.h"
#include "support/temp_dir.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

QProcess* Start(const fs::path& home, const fs::path& runtime, QObject* owner, const QStringList& args = {},
                const fs::path& scenario = {}) {
    auto* p = new QProcess(owner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VORLANE_HOME", QString::fromStdString(home.string()));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("VORLANE_SIM",
               QString::fromStdString((scenario.empty() ? home / "sim" / "demo.scenario" : scenario).string()));
    p->setProcessEnvironment(env);
    p->setWorkingDirectory(QString::fromStdString(home.string()));
    p->start(VORLANE_EXE, args);
    return p;
}

// A runtime folder of one login session (mode 0700, as the session manager makes it).
struct LoginSession {
    LoginSession() { fs::permissions(dir.path(), fs::perms::owner_all); }
    testsupport::TempDir dir;
};

} // namespace

TEST(SingleInstance, SecondProcessEndsWithOneWhileTheFirstRuns) {
    testsupport::TempDir home;
    LoginSession session;
    fs::copy(VORLANE_SAMPLE_DIR, home.path(), fs::copy_options::recursive);
    QObject owner;

    QProcess* first = Start(home.path(), session.dir.path(), &owner);
    ASSERT_TRUE(first->waitForStarted());
    // Its first line comes once it holds the guard.
    ASSERT_TRUE(first->waitForReadyRead(60000));
    EXPECT_TRUE(first->readLine().startsWith("Vorlane: program folder"));

    QProcess* second = Start(home.path(), session.dir.path(), &owner);
    ASSERT_TRUE(second->waitForFinished(60000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 1);
    EXPECT_TRUE(second->readAllStandardOutput().isEmpty()); // silent

    first->kill();
    ASSERT_TRUE(first->waitForFinished(60000));

    // A later start passes the guard: a missing TMC.ini ends it with 2, after its window showed.
    fs::remove(home.path() / "TMC.ini");
    QProcess* later = Start(home.path(), session.dir.path(), &owner);
    ASSERT_TRUE(later->waitForFinished(60000));
    EXPECT_EQ(later->exitCode(), 2);
    EXPECT_TRUE(later->readAllStandardOutput().contains("Vorlane: exit code 2"));
}

// Two operators logged in apart (each with a runtime folder of their own) start the program
// on one folder, whose settings hold the serial-number counter: the second start ends with 1
// and only the first run hands out serial numbers.
TEST(SingleInstance, OneProgramFolderRunsOnceWhateverTheLoginSession) {
    testsupport::TempDir home;
    LoginSession firstSession;
    LoginSession secondSession;
    fs::copy(VORLANE_SAMPLE_DIR, home.path(), fs::copy_options::recursive);
    std::string error;
    ASSERT_TRUE(sim::WriteSyntheticImages(home.path(), {}, error)) << error;
    // One drive whose run ends early (a CE that does not answer), after its serial was issued.
    const fs::path scenario = home.path() / "sim" / "one.scenario";
    testsupport::WriteFile(scenario, "[flash wbg]\nchannels = 2\nce = 2\nluns = 1\nplanes = 2\nblocks = 1980\n"
                                     "pages = 2304\npage-kb = 16\nendurance = 3000\n"
                                     "id = 0xA5 0x3C 0x98 0xB3 0x76 0xE2\n"
                                     "[root usb1]\nports = 2\nkind = usb2\n"
                                     "[drive ssd]\non = usb1:1\nfront = sata-bridge\nbridge = 7\nmode = loader\n"
                                     "flash = wbg\nserial = VD1000000000000009\nseed = 12\ndead-ce = 1:1\n");
    QObject owner;

    QProcess* first = Start(home.path(), firstSession.dir.path(), &owner, {"AutoExecuteQuit"}, scenario);
    ASSERT_TRUE(first->waitForStarted());
    ASSERT_TRUE(first->waitForReadyRead(60000));
    QString firstOutput = QString::fromUtf8(first->readLine());
    EXPECT_TRUE(firstOutput.startsWith("Vorlane: program folder"));

    QProcess* second = Start(home.path(), secondSession.dir.path(), &owner, {"AutoExecuteQuit"}, scenario);
    ASSERT_TRUE(second->waitForFinished(90000));
    ASSERT_TRUE(first->waitForFinished(90000));
    firstOutput += QString::fromUtf8(first->readAllStandardOutput());
    const QString secondOutput = QString::fromUtf8(second->readAllStandardOutput());

    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 1) << secondOutput.toStdString();
    EXPECT_TRUE(secondOutput.isEmpty());
    // One run, which took one number from the folder's counter (its drive never received it, so
    // no record names it).
    EXPECT_NE(firstOutput.indexOf("Port(1): FAIL "), -1) << firstOutput.toStdString();
    EXPECT_NE(testsupport::ReadFile(home.path() / "MPTOOL.ini").find("\nSerialNum=000000002"), std::string::npos);
}

// Without the folder's lock the program does not start: a link planted in the lock file's
// place is not followed, and a FIFO (one this user may only read included) is refused without
// waiting for a writer; each ends with 2 after its message, and a start in the same login
// session afterwards gets past the session's guard.
TEST(SingleInstance, AFolderLockThatCannotBeTakenEndsTheStart) {
    const struct {
        const char* what;
        std::function<void(const fs::path&, const fs::path&)> plant;
        const char* reason;
    } cases[] = {
        {"link", [](const fs::path& home, const fs::path& lock) { fs::create_symlink(home / "MPTOOL.ini", lock); },
         nullptr},
        {"FIFO", [](const fs::path&, const fs::path& lock) { ASSERT_EQ(::mkfifo(lock.c_str(), 0444), 0); },
         " (not a regular file)"},
    };
    for (const auto& c : cases) {
        testsupport::TempDir home;
        LoginSession session;
        fs::copy(VORLANE_SAMPLE_DIR, home.path(), fs::copy_options::recursive);
        const fs::path lock = home.path() / "ZQMP.lock";
        c.plant(home.path(), lock);
        QObject owner;
        for (int start = 0; start < 2; ++start) {
            QProcess* p = Start(home.path(), session.dir.path(), &owner);
            ASSERT_TRUE(p->waitForFinished(60000)) << c.what;
            EXPECT_EQ(p->exitCode(), 2) << c.what;
            const QString out = QString::fromUtf8(p->readAllStandardOutput());
            const QString text = "Error: Cannot lock the program folder: " + QString::fromStdString(lock.string());
            EXPECT_TRUE(out.startsWith(text + (c.reason ? c.reason : ""))) << c.what << ": " << out.toStdString();
        }
        EXPECT_EQ(fs::symlink_status(lock).type(), c.reason ? fs::file_type::fifo : fs::file_type::symlink);
    }
}

// The exit names the MES station logs' folder only when it is there.
TEST(SingleInstance, ExitNamesTheMesFolderOnlyWhenItExists) {
    testsupport::TempDir home;
    LoginSession session;
    fs::copy(VORLANE_SAMPLE_DIR, home.path(), fs::copy_options::recursive);
    fs::remove(home.path() / "TMC.ini"); // the start ends at once, with 2
    QObject owner;
    for (const bool there : {false, true}) {
        if (there)
            fs::create_directories(home.path() / "MES_Log");
        QProcess* p = Start(home.path(), session.dir.path(), &owner);
        ASSERT_TRUE(p->waitForFinished(60000));
        const QByteArray out = p->readAllStandardOutput();
        EXPECT_TRUE(out.contains("Vorlane: exit code 2")) << out.toStdString();
        EXPECT_EQ(out.contains("MES station logs: "), there) << out.toStdString();
    }
}
