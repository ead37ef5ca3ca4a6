// The remote-control socket as the program's start makes it: in the session's runtime folder,
// or without a usable one in a folder of the user's own in the temporary folder, never one
// that another user can hold or enter. A start that cannot listen says why on the console.
#include "app/remote_control_server.h"
#include "app/script_profile.h"
#include "window_fixture.h"

#include <QLocalSocket>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// An environment variable set (or unset) for the test's length.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

class RemoteControlFolderTest : public WindowTest {
protected:
    fs::path Folder() const { return tmp_.path() / ("vorlane-" + std::to_string(::geteuid())); }

    // The window's creation as the program's start runs it; its console lines.
    QStringList Start(std::unique_ptr<TMainForm>& form) {
        form = NewForm();
        QStringList lines;
        QObject::connect(form.get(), &TMainForm::consoleLine, [&lines](const QString& l) { lines << l; });
        form->FormCreate();
        return lines;
    }

    // A record sent as a controller sends it; the one-byte answer (empty: none).
    static QByteArray Send(const fs::path& socket) {
        ScriptProfile p;
        std::memset(&p, 255, sizeof p);
        p.ReservedRatio = -1;
        p.DefectRatio = -1;
        QByteArray msg("\x29\x07\x00\x00", 4);
        msg.append(reinterpret_cast<const char*>(&p), sizeof p);
        msg.append("N/A", 4); // with its NUL
        QLocalSocket s;
        s.connectToServer(QString::fromStdString(socket.string()));
        if (!s.waitForConnected(5000))
            return {};
        s.write(msg);
        s.flush();
        QByteArray answer;
        ProcessUntil([&] {
            answer += s.readAll();
            return !answer.isEmpty() || s.state() == QLocalSocket::UnconnectedState;
        });
        return answer + s.readAll();
    }

    testsupport::TempDir tmp_;
    testsupport::TempDir runtime_;
    ScopedEnv tmpdir_{"TMPDIR", tmp_.path().string()};
};

} // namespace

// No XDG_RUNTIME_DIR, or one that others may enter: the socket goes into vorlane-<uid> in
// TMPDIR, made 0700, and takes a controller's record.
TEST_F(RemoteControlFolderTest, WithoutAUsableRuntimeFolderListensInAFolderOfItsOwn) {
    fs::permissions(runtime_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
    for (const std::optional<std::string>& runtime : {std::optional<std::string>{}, {runtime_.path().string()}}) {
        SCOPED_TRACE(runtime.value_or("unset"));
        ScopedEnv xdg("XDG_RUNTIME_DIR", runtime);
        fs::remove_all(Folder());
        std::unique_ptr<TMainForm> form;
        const QStringList lines = Start(form);
        EXPECT_FALSE(lines.join("\n").contains("Remote control")) << lines.join("\n").toStdString();
        struct stat st {};
        ASSERT_EQ(::lstat(Folder().c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_EQ(st.st_uid, ::geteuid());
        const fs::path socket = Folder() / "vorlane-remote.sock";
        ASSERT_EQ(::lstat(socket.c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(Send(socket).size(), 1);
        EXPECT_FALSE(fs::exists(runtime_.path() / "vorlane-remote.sock"));
    }
    // A runtime folder of the user's alone is used as it is.
    fs::permissions(runtime_.path(), fs::perms::owner_all);
    ScopedEnv xdg("XDG_RUNTIME_DIR", runtime_.path().string());
    std::unique_ptr<TMainForm> form;
    Start(form);
    EXPECT_EQ(Send(runtime_.path() / "vorlane-remote.sock").size(), 1);
}

// The folder's name held by another user, open to others, a link or a file: no socket, the
// folder left as it was, and the reason on the console (and in the trace). So is a listen that
// fails on its own (a socket path longer than the system takes).
TEST_F(RemoteControlFolderTest, AFolderAnotherUserCouldUseIsRefusedAndTold) {
    ScopedEnv xdg("XDG_RUNTIME_DIR", std::nullopt);
    const fs::path mine = tmp_.path() / "mine";
    fs::create_directory(mine);
    fs::permissions(mine, fs::perms::owner_all);
    struct Case {
        const char* name;
        std::function<bool()> make; // false: cannot be made here (chown needs root)
        std::string reason;
    };
    const Case cases[] = {
        {"another user's",
         [this] { return fs::create_directory(Folder()) && ::chown(Folder().c_str(), 4242, 4242) == 0; },
         "belongs to another user (uid 4242)"},
        {"open to others",
         [this] {
             fs::create_directory(Folder());
             return ::chmod(Folder().c_str(), 0777) == 0;
         },
         "is open to other users (mode 0777)"},
        {"a link to a folder of the user's", [&] { return ::symlink(mine.c_str(), Folder().c_str()) == 0; },
         "is a link or not a folder"},
        {"a file", [this] { return (testsupport::WriteFile(Folder(), "x"), true); }, "is a link or not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Folder());
        if (!c.make()) {
            std::cout << "not tried: " << c.name << " (needs root)" << std::endl;
            continue;
        }
        struct stat before {};
        ASSERT_EQ(::lstat(Folder().c_str(), &before), 0);
        std::unique_ptr<TMainForm> form;
        const QStringList lines = Start(form);
        EXPECT_TRUE(lines.contains(
            QString::fromStdString("Remote control: cannot listen: " + Folder().string() + " " + c.reason)))
            << lines.join("\n").toStdString();
        struct stat after {};
        ASSERT_EQ(::lstat(Folder().c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        std::error_code ec;
        EXPECT_FALSE(fs::exists(Folder() / "vorlane-remote.sock", ec));
        EXPECT_FALSE(fs::exists(mine / "vorlane-remote.sock"));
    }
    fs::remove_all(Folder());
    const fs::path deep = tmp_.path() / std::string(100, 'd');
    fs::create_directory(deep);
    ScopedEnv longTmp("TMPDIR", deep.string());
    std::unique_ptr<TMainForm> form;
    const QStringList lines = Start(form);
    const std::string socket = (deep / ("vorlane-" + std::to_string(::geteuid())) / "vorlane-remote.sock").string();
    EXPECT_EQ(lines.size(), 1) << lines.join("\n").toStdString();
    EXPECT_TRUE(lines.value(0).startsWith(QString::fromStdString("Remote control: cannot listen: " + socket + ": ")))
        << lines.join("\n").toStdString();
}

// Another program of the same user already listens on the socket (a station on another program
// folder): the start leaves that socket alone and says so; the other keeps its controller. Once
// the other has gone, a start listens there.
TEST_F(RemoteControlFolderTest, ASocketAnotherLiveProgramListensOnIsNotTakenOver) {
    ScopedEnv xdg("XDG_RUNTIME_DIR", std::nullopt);
    fs::remove_all(Folder());
    fs::create_directory(Folder());
    fs::permissions(Folder(), fs::perms::owner_all);
    const fs::path socket = Folder() / "vorlane-remote.sock";
    int otherMessages = 0;
    auto other = std::make_unique<RemoteControlServer>([&otherMessages](std::span<const uint8_t>) {
        ++otherMessages;
        return uint8_t{0};
    });
    ASSERT_TRUE(other->Listen(QString::fromStdString(socket.string()))) << other->Error().toStdString();
    {
        std::unique_ptr<TMainForm> form;
        const QStringList lines = Start(form);
        EXPECT_TRUE(lines.contains(QString::fromStdString("Remote control: cannot listen: " + socket.string() +
                                                          ": another program of this user listens on it")))
            << lines.join("\n").toStdString();
        EXPECT_EQ(Send(socket).size(), 1);
        EXPECT_EQ(otherMessages, 1);
    }
    other.reset();
    std::unique_ptr<TMainForm> form;
    const QStringList lines = Start(form);
    EXPECT_FALSE(lines.join("\n").contains("Remote control")) << lines.join("\n").toStdString();
    EXPECT_EQ(Send(socket).size(), 1);
    EXPECT_EQ(otherMessages, 1);
}
