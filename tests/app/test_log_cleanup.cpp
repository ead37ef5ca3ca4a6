/*
 * Checks ClearLogFolder, which takes a folder and the home path and reports a refusal, a message
 * and the deleted files. It must refuse root and home however spelled or linked, and treat a
 * missing folder or a plain file as nothing to do. Inside a real folder it may delete only
 * writable regular .txt files, in any letter case, that are not hidden.
 */
#include "app/log_cleanup.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

void Touch(const fs::path& p) {
    // The temporary stream writes one byte and closes at the end of the statement, so the file
    // exists before the next call.
    std::ofstream(p) << "x";
}

TEST(LogCleanup, RefusesRootAndHomeAlsoThroughLinks) {
    testsupport::TempDir dir;
    const fs::path home = dir / "home";
    fs::create_directory(home);
    Touch(home / "a.txt");
    fs::create_directory_symlink("/", dir / "to_root");
    fs::create_directory_symlink(home, dir / "to_home");
    // Trailing separators and a "." component must not get the home folder past the check.
    for (const fs::path& p : {fs::path("/"), home, home / "", dir / "to_root", dir / "to_home", home / "." / ""}) {
        const LogCleanupResult r = ClearLogFolder(p.string(), home.string());
        EXPECT_TRUE(r.refused) << p;
        EXPECT_FALSE(r.message.empty());
        EXPECT_TRUE(r.deleted.empty());
    }
    EXPECT_TRUE(fs::exists(home / "a.txt"));
}

TEST(LogCleanup, MissingFolderOrFileDeletesNothing) {
    testsupport::TempDir dir;
    Touch(dir / "log.txt");
    for (const fs::path& p : {dir / "missing", dir / "log.txt"}) {
        const LogCleanupResult r = ClearLogFolder(p.string(), "");
        EXPECT_FALSE(r.refused);
        EXPECT_TRUE(r.deleted.empty());
    }
    EXPECT_TRUE(fs::exists(dir / "log.txt"));
}

TEST(LogCleanup, DeletesOnlyWritablePlainTextFiles) {
    testsupport::TempDir dir;
    const fs::path log = dir / "log";
    fs::create_directory(log);
    for (const char* name : {"a.txt", "B.TXT", "c.Txt", ".h.txt", "DRVSSD.log", "notes.txt.bak", "ro.txt"})
        Touch(log / name);
    ::chmod((log / "ro.txt").c_str(), 0444);
    fs::create_directory(log / "x.txt");
    Touch(dir / "outside.txt");
    // The link's name ends in .txt, but neither the link nor its target outside the folder may be
    // removed.
    fs::create_symlink(dir / "outside.txt", log / "link.txt");
    const LogCleanupResult r = ClearLogFolder(log.string() + "/", (dir / "home").string());
    EXPECT_FALSE(r.refused);
    EXPECT_EQ(r.deleted.size(), 3u);
    for (const char* gone : {"a.txt", "B.TXT", "c.Txt"})
        EXPECT_FALSE(fs::exists(log / gone)) << gone;
    for (const char* kept : {".h.txt", "DRVSSD.log", "notes.txt.bak", "ro.txt", "x.txt"})
        EXPECT_TRUE(fs::exists(log / kept)) << kept;
    EXPECT_TRUE(fs::is_symlink(log / "link.txt"));
    EXPECT_TRUE(fs::exists(dir / "outside.txt"));
}

} // namespace
