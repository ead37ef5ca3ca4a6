// The station file fails closed: a Station.ini that is there but cannot be read keeps the
// settings locked whatever password is typed, says so once at start, and the station tool
// writes the file for the account that runs the program.
#include <QAbstractButton>
#include <QProcess>
#include <functional>

#include "app/window/window_fixture.h"
#include "dialogs/about_form.h"
#include "dialogs/main_form_services.h"
#include "settings/pages/settings_password.h"
#include "settings/station_file.h"

#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
namespace pages = settings::pages;

namespace {

// This thread opens files as another account (its file-system ids; the process stays root).
class ScopedFileIds {
public:
    ScopedFileIds(uid_t uid, gid_t gid) {
        ::setfsgid(gid);
        ::setfsuid(uid);
    }
    ~ScopedFileIds() {
        ::setfsuid(0);
        ::setfsgid(0);
    }
    ScopedFileIds(const ScopedFileIds&) = delete;
    ScopedFileIds& operator=(const ScopedFileIds&) = delete;
};

// The engineering-mode switch as the About window reaches it.
struct EngineeringSwitch : MainFormServices {
    bool GodMode() const override { return on; }
    void SetEngineeringMode(bool value) override { on = value; }
    bool on = false;
};

class StationFileTest : public WindowTest {
protected:
    StationFileTest() {
        if (const passwd* p = ::getpwnam("nobody"))
            operator_ = {p->pw_uid, p->pw_gid};
    }
    // The program folder the operator's account owns, as a station is set up.
    void OwnedByOperator() {
        ::chown(Home().c_str(), operator_.uid, operator_.gid);
        for (const auto& e : fs::recursive_directory_iterator(Home()))
            ::lchown(e.path().c_str(), operator_.uid, operator_.gid);
    }
    // Answers every password prompt with text and clicks the lock button; true when unlocked.
    bool Unlock(TMainForm& form, const char* text) {
        const pages::ScopedPromptRecorder answer(pages::PromptAnswer{false, QString(text)});
        auto* button = form.findChild<QAbstractButton*>("LockSpeedButton");
        if (g_bSettingsUnlocked != 0)
            button->click(); // lock first
        button->click();
        return g_bSettingsUnlocked == 1 && !button->isChecked();
    }
    int RunTool(const QStringList& args, const QByteArray& input, QByteArray* out = nullptr, QByteArray* err = nullptr,
                std::function<void()> asUser = {}) {
        QProcess tool;
        if (asUser)
            tool.setChildProcessModifier(asUser);
        tool.start(VORLANE_STATION_TOOL, args);
        tool.write(input);
        tool.closeWriteChannel();
        EXPECT_TRUE(tool.waitForFinished(60000));
        if (out != nullptr)
            *out = tool.readAllStandardOutput();
        if (err != nullptr)
            *err = tool.readAllStandardError();
        return tool.exitCode();
    }
    struct Account {
        uid_t uid = 0;
        gid_t gid = 0;
    } operator_;
};

// Whatever makes it unreadable (its lines ending in lone CRs too), a Station.ini that is there keeps the settings
// locked at start (MPVersion=0 would leave them open) and through the lock's password prompt, for the built-in password
// and the station's own alike; engineering mode stays off; the start says so once, naming the file and the reason. The
// last case is the one a station set up with sudo had: the file root's 0600, the program run by the folder's owner.
TEST_F(StationFileTest, AStationFileThatCannotBeReadKeepsTheSettingsLocked) {
    const fs::path station = Home() / "Station.ini";
    const std::string hash = pages::MakeSettingsPasswordHash("line 7", "0123456789abcdef", 1000);
    struct Case {
        const char* reason;
        std::function<void()> make;
        bool asOperator;
    };
    const std::vector<Case> cases = {
        {"it is not a regular file", [&] { fs::create_directory(station); }, false},
        {"it is not a regular file", [&] { ASSERT_EQ(::mkfifo(station.c_str(), 0600), 0); }, false},
        {"it is a link, not a file of its own",
         [&] {
             testsupport::WriteFile(Home() / "elsewhere.ini", "[Station]\nSettingsPasswordHash=" + hash + "\n");
             fs::create_symlink(Home() / "elsewhere.ini", station);
         },
         false},
        // Read as one line, the hash would read empty and the built-in password would unlock.
        {"it has CR-only line ends: save it with CR LF or LF; nothing is read or written",
         [&] { testsupport::WriteFile(station, "[Station]\rSettingsPasswordHash=" + hash + "\r"); }, false},
        {"Permission denied",
         [&] {
             OwnedByOperator();
             testsupport::WriteFile(station, "[Station]\nSettingsPasswordHash=" + hash + "\n");
             fs::permissions(station, fs::perms::owner_read | fs::perms::owner_write);
             if (::geteuid() != 0) // the test's own file: no access bits at all
                 fs::permissions(station, fs::perms::none);
         },
         true},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.reason);
        ResetProgramState();
        notices_.clear();
        fs::remove_all(station);
        t.make();
        std::optional<ScopedFileIds> operatorFiles;
        if (t.asOperator && ::geteuid() == 0)
            operatorFiles.emplace(operator_.uid, operator_.gid);
        auto form = NewForm();
        const auto told = notices_.notices();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].caption, "Warning");
        EXPECT_TRUE(
            told[0].text.starts_with("The station file " + station.string() + " cannot be read (" + t.reason + ").\n"))
            << told[0].text;
        EXPECT_EQ(g_bSettingsUnlocked.load(), 0);
        EXPECT_TRUE(form->findChild<QAbstractButton*>("LockSpeedButton")->isChecked());
        EXPECT_FALSE(Unlock(*form, "kelpy"));
        EXPECT_FALSE(Unlock(*form, "line 7"));
        EXPECT_EQ(notices_.notices().size(), 1u); // told once

        EngineeringSwitch engineering;
        InstallServices(&engineering);
        {
            const pages::ScopedPromptRecorder answer(pages::PromptAnswer{false, QString("kelpy")});
            TAboutForm about;
            about.GodModeShapeMouseDown(true);
        }
        InstallServices(nullptr);
        EXPECT_FALSE(engineering.on);
    }
}

// A Station.ini that an editor saved with a UTF-8 byte-order mark holds its [Station] section
// all the same: the station's password is in force (the built-in one is not), and its MES log
// root.
TEST_F(StationFileTest, AStationFileBehindAByteOrderMarkIsRead) {
    const std::string hash = pages::MakeSettingsPasswordHash("line 7", "0123456789abcdef", 1000);
    const fs::path mes = Home() / "mes-root";
    testsupport::WriteFile(Home() / "Station.ini", "\xEF\xBB\xBF[Station]\r\nSettingsPasswordHash=" + hash +
                                                       "\r\nMesLogRoot=" + mes.string() + "\r\n");
    auto form = NewForm();
    EXPECT_TRUE(notices_.notices().empty());
    EXPECT_FALSE(Unlock(*form, "kelpy"));
    EXPECT_TRUE(Unlock(*form, "line 7"));
    EXPECT_EQ(settings::ReadStationFile().Value("MesLogRoot"), mes.string());
}

// Only an absent file means the built-in default.
TEST_F(StationFileTest, OnlyAnAbsentStationFileMeansTheDefault) {
    auto form = NewForm();
    EXPECT_TRUE(notices_.notices().empty());
    EXPECT_TRUE(Unlock(*form, "kelpy"));
}

// The tool's use, and the folder checked before the password is asked (no input: a refused
// folder, not a missing password); a folder without MPTOOL.ini is no program folder. A folder must be named: without
// one nothing is asked or written, not even into the program folder of the tool's environment.
TEST_F(StationFileTest, StationToolHelpAndAMissingFolder) {
    QByteArray out, err;
    EXPECT_EQ(RunTool({"--help"}, "", &out), 0);
    EXPECT_TRUE(out.startsWith("usage: vorlane-station-password <program folder>\n")) << out.toStdString();
    EXPECT_NE(out.indexOf("as root (sudo), which gives the file to that account"), -1) << out.toStdString();
    const fs::path none = Home() / "no-such-folder";
    EXPECT_EQ(RunTool({QString::fromStdString(none.string())}, "", nullptr, &err), 2);
    EXPECT_EQ(err.toStdString(), "The program folder " + none.string() + " does not exist; nothing is written.\n");
    EXPECT_FALSE(fs::exists(none));
    // A folder that is not the program's (a typing slip): its Station.ini would be read by no
    // program.
    const fs::path other = Home() / "PARA";
    const auto before = std::distance(fs::directory_iterator(other), fs::directory_iterator());
    EXPECT_EQ(RunTool({QString::fromStdString(other.string())}, "line 9\nline 9\n", &out, &err), 2);
    EXPECT_EQ(err.toStdString(), "The folder " + other.string() +
                                     " holds no MPTOOL.ini: it is not a program folder; nothing is written.\n");
    EXPECT_TRUE(out.isEmpty()) << out.toStdString(); // refused before the password is asked
    EXPECT_FALSE(fs::exists(other / "Station.ini"));
    EXPECT_EQ(std::distance(fs::directory_iterator(other), fs::directory_iterator()), before);
    ::setenv("VORLANE_HOME", Home().c_str(), 1); // the program's folder where the tool runs
    const int named = RunTool({}, "line 9\nline 9\n", &out, &err);
    ::unsetenv("VORLANE_HOME");
    EXPECT_EQ(named, 1);
    EXPECT_TRUE(err.startsWith("Name the program folder whose Station.ini is written; nothing is written.\nusage: "))
        << err.toStdString();
    EXPECT_TRUE(out.isEmpty()) << out.toStdString(); // no password was asked
    EXPECT_FALSE(fs::exists(Home() / "Station.ini"));
}

// Run with sudo on the operator's program folder, the tool gives Station.ini to the operator:
// the operator's program reads it and the new password unlocks, the default does not. Run by
// an account that neither owns the folder nor is root, it refuses before asking and names the
// account to use.
TEST_F(StationFileTest, StationToolWritesTheFileForTheProgramFoldersOwner) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, as the station's administrator";
    const fs::path station = Home() / "Station.ini";
    OwnedByOperator();
    QByteArray out;
    ASSERT_EQ(RunTool({QString::fromStdString(Home().string())}, "line 9\nline 9\n", &out), 0);
    const std::string name = ::getpwuid(operator_.uid)->pw_name;
    EXPECT_EQ(out.toStdString(), "The settings password of this station is set in " + station.string() + " (owner " +
                                     name + ", readable by it only).\n");
    struct stat st {};
    ASSERT_EQ(::lstat(station.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, operator_.uid);
    EXPECT_EQ(st.st_gid, operator_.gid);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    {
        const ScopedFileIds operatorFiles(operator_.uid, operator_.gid);
        auto form = NewForm();
        EXPECT_TRUE(notices_.notices().empty());
        EXPECT_FALSE(Unlock(*form, "kelpy"));
        EXPECT_TRUE(Unlock(*form, "line 9"));
    }

    // A folder of root's, the tool run by the operator's account.
    const fs::path rootFolder = Home() / "root-station";
    fs::create_directory(rootFolder);
    fs::copy_file(Home() / "MPTOOL.ini", rootFolder / "MPTOOL.ini");
    ::chown(rootFolder.c_str(), 0, 0);
    QByteArray err;
    const uid_t uid = operator_.uid;
    const gid_t gid = operator_.gid;
    EXPECT_EQ(RunTool({QString::fromStdString(rootFolder.string())}, "line 9\nline 9\n", nullptr, &err,
                      [uid, gid] {
                          if (::setgid(gid) != 0 || ::setuid(uid) != 0)
                              ::_exit(99);
                      }),
              2);
    EXPECT_EQ(err.toStdString(), "The program folder " + rootFolder.string() +
                                     " belongs to root, the account that runs the program: run "
                                     "vorlane-station-password as root (or with sudo), so that the program can read "
                                     "Station.ini; nothing is written.\n");
    EXPECT_FALSE(fs::exists(rootFolder / "Station.ini"));
}

} // namespace
