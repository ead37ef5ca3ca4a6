// The station file that keeps the last lot across a restart: a lot comes back as it was written
// (serials with any bytes), keys a later build adds are skipped, and whatever is no lot at its
// name (junk, a file over the bound, a link, a FIFO) is set aside with a message, never followed
// and never waited on. A save killed at any moment leaves the old file whole.
#include "app/last_lot_file.h"
#include "platform/paths.h"
#include "platform/whole_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::vector<app::LotPort> SampleLot() {
    return {
        {0, "usb:1-1.1", 0, "YW_000000001", {"VD1000000000000001"}},
        {2, "usb:1-1.3", 0, "", {"SER IAL=%\xff", "", "second"}},
        {127, "sata:8", 0, "A=B%C D", {}},
    };
}

void ExpectSameLot(const std::vector<app::LotPort>& got, const std::vector<app::LotPort>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].port, want[i].port);
        EXPECT_EQ(got[i].socket, want[i].socket);
        EXPECT_EQ(got[i].endSeq, 0u); // never kept: the start takes its own
        EXPECT_EQ(got[i].written, want[i].written);
        std::vector<std::string> before;
        for (const std::string& b : want[i].before)
            if (!b.empty())
                before.push_back(b);
        EXPECT_EQ(got[i].before, before);
    }
}

// What a folder holds, by name.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(LastLotFile, ALotComesBackAsWrittenNeverThroughALinkAndKeysItDoesNotKnowAreSkipped) {
    testsupport::TempDir dir;
    const fs::path file = dir.path() / app::kLastLotFile;
    std::vector<app::LotPort> lot = SampleLot();
    lot[0].endSeq = 77;
    std::string why;
    ASSERT_TRUE(app::WriteLastLot(file, lot, why)) << why;
    const std::string text = testsupport::ReadFile(file);
    EXPECT_NE(text.find("\r\n[LastLot]\r\nEnded=1\r\n[Port]\r\nPort=1\r\nSocket=usb:1-1.1\r\nWritten=YW_000000001\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Before=SER%20IAL%3D%25%FF\r\n"), std::string::npos) << text;
    app::LastLotRead read = app::ReadLastLot(file);
    EXPECT_EQ(read.told, "");
    ASSERT_TRUE(read.lot);
    ExpectSameLot(*read.lot, SampleLot());

    // A later build's keys and sections, LF line ends and comments read the same.
    std::string later = "# kept by a later build\n[LastLot]\nVersion=2\n[Port]\nPort=5\nSerials=A,B\nSocket=s5\n"
                        "Written=W5\n[Batch]\nEnd=9\n[Port]\nPort=6\nBefore=B6\n";
    const auto parsed = app::ParseLastLot(later, why);
    ASSERT_TRUE(parsed) << why;
    ExpectSameLot(*parsed, {{4, "s5", 0, "W5", {}}, {5, "", 0, "", {"B6"}}});
    // A link at the name when the lot is saved is replaced by the file; what it named stays.
    const fs::path elsewhere = dir.path() / "notes.txt";
    testsupport::WriteFile(elsewhere, "line notes\r\n");
    fs::remove(file);
    fs::create_symlink(elsewhere, file);
    ASSERT_TRUE(app::WriteLastLot(file, lot, why)) << why;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    EXPECT_EQ(testsupport::ReadFile(elsewhere), "line notes\r\n");
    EXPECT_EQ(testsupport::ReadFile(file), text);
    // An empty lot is a lot of no port.
    ASSERT_TRUE(app::ParseLastLot(app::LastLotText({}), why));
    EXPECT_TRUE(app::ParseLastLot(app::LastLotText({}), why)->empty());
}

// A lot kept at START is marked as not ended and names the serials START planned, which come
// back as planned; the run's end marks it ended. A file an earlier build wrote (no mark) reads as
// a lot that ended; a mark that is neither 0 nor 1 makes the file no lot.
TEST(LastLotFile, TheMarkTellsALotKeptAtStartFromOneThatEnded) {
    testsupport::TempDir dir;
    const fs::path file = dir.path() / app::kLastLotFile;
    std::vector<app::LotPort> lot = SampleLot();
    lot[0].planned = true;
    lot[2].planned = true;
    std::string why;
    ASSERT_TRUE(app::WriteLastLot(file, lot, why, false)) << why;
    const std::string text = testsupport::ReadFile(file);
    EXPECT_NE(text.find("[LastLot]\r\nEnded=0\r\n[Port]\r\nPort=1\r\nSocket=usb:1-1.1\r\nPlanned=YW_000000001\r\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Written="), std::string::npos) << text;
    app::LastLotRead read = app::ReadLastLot(file);
    ASSERT_TRUE(read.lot) << read.told;
    EXPECT_FALSE(read.ended);
    ExpectSameLot(*read.lot, SampleLot());
    EXPECT_EQ(std::vector<bool>({(*read.lot)[0].planned, (*read.lot)[1].planned, (*read.lot)[2].planned}),
              std::vector<bool>({true, false, true}));
    // The run's end writes what reached the drives, marked ended.
    lot[0].planned = lot[2].planned = false;
    ASSERT_TRUE(app::WriteLastLot(file, lot, why)) << why;
    read = app::ReadLastLot(file);
    ASSERT_TRUE(read.lot) << read.told;
    EXPECT_TRUE(read.ended);
    EXPECT_FALSE((*read.lot)[0].planned);

    const struct {
        const char* text;
        bool ended;
    } marks[] = {
        {"[LastLot]\r\n[Port]\r\nPort=1\r\nWritten=YW_1\r\n", true}, // an earlier build's file
        {"[LastLot]\r\nEnded=0\r\n", false},
        {"[LastLot]\nEnded=1\n[Port]\nPort=2\n", true},
        {"[LastLot]\r\n[Port]\r\nPort=1\r\nEnded=0\r\n", true}, // a port's key of that name is not the mark
        {"[LastLot]\r\n[Batch]\r\nEnded=0\r\n", true},          // nor a later section's
    };
    for (const auto& m : marks) {
        SCOPED_TRACE(m.text);
        bool ended = !m.ended;
        EXPECT_TRUE(app::ParseLastLot(m.text, why, &ended)) << why;
        EXPECT_EQ(ended, m.ended);
    }
    for (const char* bad : {"[LastLot]\r\nEnded=2\r\n", "[LastLot]\r\nEnded=\r\n", "[LastLot]\r\nEnded=01\r\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(app::ParseLastLot(bad, why));
        EXPECT_EQ(why, "line 2 says neither Ended=0 nor Ended=1");
    }

    // START's save that fails sets the older file aside as it is; with none there, nothing moves.
    const std::string ended = testsupport::ReadFile(file);
    const std::optional<fs::path> aside = app::SetLastLotAside(file);
    ASSERT_TRUE(aside && !aside->empty());
    EXPECT_EQ(aside->parent_path(), dir.path());
    EXPECT_EQ(testsupport::ReadFile(*aside), ended);
    EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
    EXPECT_EQ(app::SetLastLotAside(file), fs::path());
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{aside->filename().string()});
}

TEST(LastLotFile, ATextThatIsNoLotIsRefusedNamingWhy) {
    const struct {
        const char* text;
        const char* why;
    } cases[] = {
        {"", "it does not begin with [LastLot]"},
        {"[Port]\r\nPort=1\r\n", "it does not begin with [LastLot]"},
        {"Port=1\r\n[LastLot]\r\n", "it does not begin with [LastLot]"},
        {"[LastLot]\r\n[Port]\r\nPort=0\r\n", "line 3 names no port of 1..128"},
        {"[LastLot]\r\n[Port]\r\nPort=129\r\n", "line 3 names no port of 1..128"},
        {"[LastLot]\r\n[Port]\r\nPort=1x\r\n", "line 3 names no port of 1..128"},
        {"[LastLot]\r\n[Port]\r\nPort=-1\r\n", "line 3 names no port of 1..128"},
        {"[LastLot]\r\n[Port]\r\nPort=1\r\n[Port]\r\nPort=1\r\n", "line 5 names port 1 a second time"},
        {"[LastLot]\r\n[Port]\r\nSocket=s\r\n[Port]\r\nPort=2\r\n", "the port section before line 4 names no port"},
        {"[LastLot]\r\n[Port]\r\nSocket=s\r\n", "the port section before line 4 names no port"},
        {"[LastLot]\r\n[Port]\r\nPort=1\r\nWritten=%4\r\n", "line 4 holds a broken %XX"},
        {"[LastLot]\r\n[Port]\r\nPort=1\r\nWritten=%G0\r\n", "line 4 holds a broken %XX"},
        {"[LastLot]\r\n[Port]\r\nPort=1\r\njunk\r\n", "line 4 is neither a section nor a key"},
        {"[LastLot]\r\n[Port]\r\nPort=1\r\n=x\r\n", "line 4 is neither a section nor a key"},
        {"[LastLot]\r\n[Port\r\n", "line 2 is no section"},
        {"[LastLot]\r\n[LastLot]\r\n", "line 2 repeats the header"},
        {"[LastLot]\r\n[Port]\rPort=1\r\n", "line 2 holds a NUL or a lone CR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string why;
        EXPECT_FALSE(app::ParseLastLot(c.text, why));
        EXPECT_EQ(why, c.why);
    }
    std::string why;
    EXPECT_FALSE(app::ParseLastLot(std::string("[LastLot]\r\n[Port]\r\nPort=1\r\nSocket=a\0b\r\n", 37), why));
    EXPECT_EQ(why, "line 4 holds a NUL or a lone CR");
}

// Junk, a file over the bound, a link (to a good lot file, to /dev/zero) and a FIFO at the
// file's name: none is read as a lot, none is followed or waited on; each is set aside as it is
// and told, and the next read finds no file.
TEST(LastLotFile, WhateverIsNoLotIsSetAsideWithAMessageNeverFollowed) {
    const struct {
        const char* what;
        std::function<void(const fs::path& file, const fs::path& good)> make;
        const char* why;
    } cases[] = {
        {"junk",
         [](const fs::path& f, const fs::path&) {
             testsupport::WriteFile(f, "\x7f"
                                       "ELF junk\r\n");
         },
         "it is no lot: it does not begin with [LastLot]"},
        {"a file over the bound",
         [](const fs::path& f, const fs::path&) {
             testsupport::WriteFile(f, "[LastLot]\r\n" + std::string(app::kLastLotMaxBytes, ';'));
         },
         "it is larger than 1048576 bytes"},
        {"a link to a good lot file", [](const fs::path& f, const fs::path& good) { fs::create_symlink(good, f); },
         "it is not a regular file"},
        {"a link to /dev/zero", [](const fs::path& f, const fs::path&) { fs::create_symlink("/dev/zero", f); },
         "it is not a regular file"},
        {"a FIFO", [](const fs::path& f, const fs::path&) { ASSERT_EQ(::mkfifo(f.c_str(), 0644), 0); },
         "it is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        const fs::path file = dir.path() / app::kLastLotFile;
        const fs::path good = dir.path() / "elsewhere.ini";
        std::string why;
        ASSERT_TRUE(app::WriteLastLot(good, SampleLot(), why)) << why;
        const std::string goodText = testsupport::ReadFile(good);
        c.make(file, good);
        const fs::file_status before = fs::symlink_status(file);
        const app::LastLotRead read = app::ReadLastLot(file);
        EXPECT_FALSE(read.lot);
        const std::string head =
            "The last lot's file " + file.string() + " is not used (" + c.why + "): it is kept as ";
        ASSERT_EQ(read.told.rfind(head, 0), 0u) << read.told;
        EXPECT_TRUE(read.told.ends_with("; the automatic start waits for START.")) << read.told;
        const std::string asideName = read.told.substr(head.size(), read.told.find(';', head.size()) - head.size());
        const fs::path aside(asideName);
        EXPECT_EQ(aside.parent_path(), dir.path());
        EXPECT_EQ(aside.filename().string().rfind("LastLot.ini.set-aside-", 0), 0u) << asideName;
        EXPECT_EQ(fs::symlink_status(aside).type(), before.type()); // moved as it is, never opened through
        EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
        EXPECT_EQ(testsupport::ReadFile(good), goodText); // a link's target untouched
        EXPECT_FALSE(app::ReadLastLot(file).lot);
        EXPECT_EQ(app::ReadLastLot(file).told, "");
        // The next save puts a regular file at the name again.
        ASSERT_TRUE(app::WriteLastLot(file, SampleLot(), why)) << why;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
        EXPECT_EQ(testsupport::ReadFile(good), goodText);
    }
}

// A save killed after its bytes are flushed, or at the rename's eve, leaves the old lot whole
// and readable; the work file it left is removed at the next start.
TEST(LastLotFile, ASaveKilledMidWayLeavesTheOldLotWhole) {
    for (const auto step : {platform::WholeFileStep::Written, platform::WholeFileStep::Named}) {
        SCOPED_TRACE(static_cast<int>(step));
        testsupport::TempDir dir;
        const fs::path file = dir.path() / app::kLastLotFile;
        std::string why;
        const std::vector<app::LotPort> old = {{1, "usb:old", 0, "OLD_0001", {}}};
        ASSERT_TRUE(app::WriteLastLot(file, old, why)) << why;
        const std::string oldText = testsupport::ReadFile(file);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::alarm(30);
            platform::SetProgramDir(dir.path());
            platform::SetWholeFileStepHookForTest([step](platform::WholeFileStep s, const fs::path&) {
                if (s == step)
                    ::kill(::getpid(), SIGKILL);
            });
            std::string w;
            app::WriteLastLot(file, SampleLot(), w);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        EXPECT_EQ(testsupport::ReadFile(file), oldText);
        const app::LastLotRead read = app::ReadLastLot(file);
        ASSERT_TRUE(read.lot) << read.told;
        ExpectSameLot(*read.lot, old);
        platform::RemoveDeadWorkFiles(dir.path());
        EXPECT_EQ(Names(dir.path()), std::vector<std::string>{app::kLastLotFile});
    }
}
