// Whole-file saves: the new text replaces the old one in one step, and links follow the rule.
#include <gtest/gtest.h>

#include "platform/host_tag.h"
#include "platform/paths.h"
#include "platform/whole_file.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TEST(WholeFile, ReplacesKeepsModeAndFollowsOrReplacesLinks) {
    testsupport::TempDir dir;
    const fs::path file = dir.path() / "a.ini";
    testsupport::WriteFile(file, "old");
    ::chmod(file.c_str(), 0600);
    ASSERT_TRUE(platform::WriteFileWhole(file, "new text"));
    EXPECT_EQ(testsupport::ReadFile(file), "new text");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Follow: the file the link names is replaced, the link stays.
    const fs::path link = dir.path() / "link.ini";
    fs::create_symlink(file, link);
    ASSERT_TRUE(platform::WriteFileWhole(link, "through the link", platform::LinkRule::Follow));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(testsupport::ReadFile(file), "through the link");

    // Replace: the link itself becomes the new file; what it named is untouched.
    ASSERT_TRUE(platform::WriteFileWhole(link, "own file"));
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(testsupport::ReadFile(file), "through the link");

    // A folder in the way: nothing is written and no work file stays behind.
    fs::create_directory(dir.path() / "d");
    EXPECT_FALSE(platform::WriteFileWhole(dir.path() / "d", "x"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 3);
}

// A file that must not replace another: the first name is written, the same name again is
// refused with nothing written, and no work file stays either way.
TEST(WholeFile, NewFileNeverReplacesOne) {
    testsupport::TempDir dir;
    const fs::path file = dir.path() / "a.slog";
    EXPECT_EQ(platform::WriteNewFileWhole(file, "first"), platform::NewFileResult::Written);
    EXPECT_EQ(platform::WriteNewFileWhole(file, "second"), platform::NewFileResult::Exists);
    EXPECT_EQ(testsupport::ReadFile(file), "first");
    // A dangling link holds the name too.
    fs::create_symlink(dir.path() / "gone", dir.path() / "b.slog");
    EXPECT_EQ(platform::WriteNewFileWhole(dir.path() / "b.slog", "x"), platform::NewFileResult::Exists);
    EXPECT_FALSE(fs::exists(dir.path() / "gone"));
    EXPECT_EQ(platform::WriteNewFileWhole(dir.path() / "no" / "c.slog", "x"), platform::NewFileResult::Failed);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 2);
}

// The two steps: nothing is in place before Commit, and a save that is never committed leaves
// no work file. ModeRule::Set gives the mode whatever the old file had.
TEST(WholeFile, PreparedSaveLandsOnlyOnCommitAndModeCanBeSet) {
    testsupport::TempDir dir;
    const fs::path file = dir.path() / "DRVSSD.log";
    testsupport::WriteFile(file, "old");
    ::chmod(file.c_str(), 0644);
    {
        platform::WholeFileWrite write(file, "dropped");
        ASSERT_TRUE(write.Ready());
        EXPECT_EQ(testsupport::ReadFile(file), "old");
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
    platform::WholeFileWrite write(file, "new", platform::LinkRule::Replace, 0600, platform::ModeRule::Set);
    ASSERT_TRUE(write.Commit());
    EXPECT_FALSE(write.Commit());
    EXPECT_EQ(testsupport::ReadFile(file), "new");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Work files this program wrote on this machine for processes that ended go at the next
// start. Those of running processes, of another machine sharing the folder, and names of the
// same shape that the program did not write (a user's file, an engineer's dated backup, an
// older program's work file) stay.
TEST(WholeFile, OnlyThisMachinesDeadWorkFilesAreRemoved) {
    testsupport::TempDir dir;
    const pid_t dead = ::fork();
    ASSERT_GE(dead, 0);
    if (dead == 0)
        ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    const std::string tag = platform::HostTag();
    const std::string gone = std::to_string(dead);
    const std::string alive = std::to_string(::getppid());
    const std::vector<std::string> removed = {"MPTOOL.ini." + tag + "." + gone + ".0.tmp",
                                              "DRVSSD.log." + tag + "." + gone + ".12.tmp",
                                              "20250305_081234_SN1.slog." + tag + "." + gone + ".3.tmp"};
    const std::vector<std::string> kept = {"MPTOOL.ini." + tag + "." + alive + ".0.tmp",
                                           "MPTOOL.ini." + tag + "." + std::to_string(::getpid()) + ".0.tmp",
                                           "MPTOOL.ini." + gone + ".0.tmp",
                                           "DRVSSD.log.vorlane-otherhost-0123456789abcdef." + gone + ".0.tmp",
                                           "notes.2026.12.tmp",
                                           "run.4000000.1.tmp",
                                           "GDP.bin.20261213.0.tmp",
                                           "a." + tag + "." + gone + ".tmp",
                                           "a." + tag + ".x.0.tmp",
                                           "." + tag + "." + gone + ".0.tmp",
                                           "20250305_000.txt"};
    for (const auto& name : removed)
        testsupport::WriteFile(dir.path() / name, "x");
    for (const auto& name : kept)
        testsupport::WriteFile(dir.path() / name, "x");
    fs::create_directory(dir.path() / ("d." + tag + "." + gone + ".0.tmp"));
    const auto result = platform::RemoveDeadWorkFiles(dir.path());
    EXPECT_EQ(result.size(), removed.size());
    for (const auto& name : removed)
        EXPECT_FALSE(fs::exists(dir.path() / name)) << name;
    for (const auto& name : kept)
        EXPECT_TRUE(fs::exists(dir.path() / name)) << name;
    EXPECT_TRUE(fs::is_directory(dir.path() / ("d." + tag + "." + gone + ".0.tmp")));
    EXPECT_TRUE(platform::RemoveDeadWorkFiles(dir.path() / "missing").empty());
}

// A new file is never under another name; a file that is there is replaced from a work name
// that carries the machine's tag and the pid, in the program folder (here on the same file
// system), and a name too long for the system is cut at its front part, so the save still lands.
TEST(WholeFile, WorkNamesLieInTheProgramFolderAndCarryTheMachineAndTheProcess) {
    testsupport::TempDir dir;
    const fs::path home = dir.path() / "home";
    const fs::path folder = dir.path() / "results";
    fs::create_directories(home);
    fs::create_directories(folder);
    testsupport::ScopedWorkDir work(home);
    const auto names = [](const fs::path& f) {
        std::vector<std::string> all;
        for (const auto& entry : fs::directory_iterator(f))
            all.push_back(entry.path().filename().string());
        return all;
    };
    using Names = std::vector<std::string>;
    std::vector<std::pair<Names, Names>> seen; // the program folder's and the file's folder's names
    platform::SetWholeFileStepHookForTest(
        [&](platform::WholeFileStep, const fs::path&) { seen.emplace_back(names(home), names(folder)); });
    const std::string tail = "." + platform::HostTag() + "." + std::to_string(::getpid()) + ".0.tmp";
    for (const std::string& name : {std::string("DRVSSD.log"), std::string(250, 'n')}) {
        SCOPED_TRACE(name.size());
        seen.clear();
        ASSERT_TRUE(platform::WriteFileWhole(folder / name, "x"));
        ASSERT_TRUE(platform::WriteFileWhole(folder / name, "y"));
        EXPECT_EQ(testsupport::ReadFile(folder / name), "y");
        const std::vector<std::pair<Names, Names>> expected = {
            {{}, {}},                                              // new: written
            {{}, {name}},                                          // replacing: written
            {{name.substr(0, 255 - tail.size()) + tail}, {name}}}; // replacing: at the rename
        EXPECT_EQ(seen, expected);
        EXPECT_TRUE(names(home).empty());
        fs::remove(folder / name);
    }
    platform::SetWholeFileStepHookForTest({});
}

// Two programs on one machine share a folder: the work file of a save that goes on is never
// removed by the other's cleaning, as its name holds a running pid; once that program is
// killed, its work file goes.
TEST(WholeFile, AnotherProgramsLiveWorkFileStays) {
    testsupport::TempDir dir;
    const fs::path file = dir.path() / "20250305_081234_SN1.slog";
    testsupport::WriteFile(file, "old");
    for (const bool killed : {false, true}) {
        int go[2], stopped[2];
        ASSERT_EQ(::pipe(go), 0);
        ASSERT_EQ(::pipe(stopped), 0);
        const pid_t other = ::fork();
        ASSERT_GE(other, 0);
        if (other == 0) {
            platform::SetProgramDir(dir.path());
            platform::SetWholeFileStepHookForTest([&](platform::WholeFileStep step, const fs::path&) {
                char c = 's';
                if (step != platform::WholeFileStep::Named || ::write(stopped[1], &c, 1) != 1 ||
                    ::read(go[0], &c, 1) != 1)
                    return;
                if (c == 'k')
                    ::kill(::getpid(), SIGKILL);
            });
            ::_exit(platform::WriteFileWhole(file, "new") ? 0 : 1);
        }
        char c = 0;
        ASSERT_EQ(::read(stopped[0], &c, 1), 1);
        const auto WorkFiles = [&] {
            int n = 0;
            for (const auto& entry : fs::directory_iterator(dir.path()))
                n += entry.path().extension() == ".tmp" ? 1 : 0;
            return n;
        };
        ASSERT_EQ(WorkFiles(), 1);
        EXPECT_TRUE(platform::RemoveDeadWorkFiles(dir.path()).empty());
        c = killed ? 'k' : 'g';
        ASSERT_EQ(::write(go[1], &c, 1), 1);
        int status = 0;
        ::waitpid(other, &status, 0);
        EXPECT_EQ(killed ? WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL
                         : WIFEXITED(status) && WEXITSTATUS(status) == 0,
                  true)
            << status;
        EXPECT_EQ(platform::RemoveDeadWorkFiles(dir.path()).size(), killed ? 1u : 0u);
        EXPECT_EQ(WorkFiles(), 0);
        EXPECT_EQ(testsupport::ReadFile(file), "new");
        for (int fd : {go[0], go[1], stopped[0], stopped[1]})
            ::close(fd);
    }
}

// A save killed at each of its steps: a new file leaves nothing; a replaced one keeps its old
// bytes and leaves at most its work name in the program folder, which the next start removes.
TEST(WholeFile, AKilledSaveLeavesNothingBesideItsFile) {
    testsupport::TempDir dir;
    const fs::path folder = dir.path() / "Sorting_Log" / "0305_081234_Port01_SN1";
    fs::create_directories(folder);
    for (const bool replace : {false, true})
        for (const auto step : {platform::WholeFileStep::Written, platform::WholeFileStep::Named}) {
            SCOPED_TRACE(std::to_string(replace) + " " + std::to_string(static_cast<int>(step)));
            const fs::path file = folder / "SN1_TotalResult.ms1";
            fs::remove(file);
            if (replace)
                testsupport::WriteFile(file, "old");
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                platform::SetProgramDir(dir.path());
                platform::SetWholeFileStepHookForTest([step](platform::WholeFileStep s, const fs::path&) {
                    if (s == step)
                        ::kill(::getpid(), SIGKILL);
                });
                platform::WriteFileWhole(file, "new");
                ::_exit(0);
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
            // A new file never reaches the rename: it has no work name.
            EXPECT_EQ(killed, replace || step == platform::WholeFileStep::Written) << status;
            EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator{}),
                      fs::exists(file) ? 1 : 0);
            EXPECT_EQ(testsupport::ReadFile(file), replace ? "old" : (killed ? "" : "new"));
            platform::RemoveDeadWorkFiles(dir.path());
            EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
        }
}

} // namespace
