#include "platform/named_lock.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class NamedLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        saved_ = old ? old : "";
        had_ = old != nullptr;
        setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    }
    void TearDown() override {
        if (had_)
            setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }
    testsupport::TempDir dir;
    std::string saved_;
    bool had_ = false;
};

// Two lock objects of one name stand for two processes: each has its own lock file handle.
TEST_F(NamedLockTest, SecondHolderIsKeptOutUntilRelease) {
    platform::NamedLock first("ZQUSBAcess");
    platform::NamedLock second("ZQUSBAcess");
    EXPECT_EQ(first.FilePath(), (dir.path() / "ZQUSBAcess").string());
    first.lock();
    EXPECT_TRUE(first.CrossProcess());
    EXPECT_FALSE(second.try_lock());
    first.unlock();
    EXPECT_TRUE(second.try_lock());
    EXPECT_FALSE(first.try_lock());
    second.unlock();
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "ZQUSBAcess"));
}

TEST_F(NamedLockTest, UnsafeNameStaysInTheLockFolder) {
    platform::NamedLock lock("../escape");
    EXPECT_EQ(std::filesystem::path(lock.FilePath()).parent_path(), dir.path());
}

// The program folder's lock: one file in the folder whatever the runtime folder, readable by
// the other operators who share the folder, so that their starts can take (and find) it.
TEST_F(NamedLockTest, FolderLockIsOneFileForEveryLoginSession) {
    testsupport::TempDir folder;
    platform::NamedLock first("ZQMP.lock", folder.path());
    ASSERT_TRUE(first.try_lock());
    EXPECT_EQ(first.OpenError(), 0);
    testsupport::TempDir otherSession;
    setenv("XDG_RUNTIME_DIR", otherSession.path().c_str(), 1);
    platform::NamedLock second("ZQMP.lock", folder.path());
    EXPECT_EQ(second.FilePath(), (folder.path() / "ZQMP.lock").string());
    EXPECT_FALSE(second.try_lock());
    const auto perms = std::filesystem::status(folder.path() / "ZQMP.lock").permissions();
    EXPECT_NE(perms & std::filesystem::perms::others_read, std::filesystem::perms::none);
    first.unlock();
    EXPECT_TRUE(second.try_lock());
    second.unlock();
}

// What stands in the lock file's place in the program folder and is no regular file is refused
// at once, with nothing opened that could wait: a FIFO (also one this user may only read,
// which a read-only open would wait on for a writer), a link, a folder.
TEST_F(NamedLockTest, FolderLockRefusesAnythingButARegularFileWithoutWaiting) {
    const struct {
        const char* what;
        std::function<void(const std::filesystem::path&)> plant;
        std::string reason;
    } cases[] = {
        {"FIFO", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, "not a regular file"},
        {"read-only FIFO", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0444), 0); }, "not a regular file"},
        {"link", [](const auto& p) { std::filesystem::create_symlink("/dev/null", p); }, std::strerror(ELOOP)},
        {"folder", [](const auto& p) { std::filesystem::create_directory(p); }, std::strerror(EISDIR)},
    };
    for (const auto& c : cases) {
        testsupport::TempDir folder;
        c.plant(folder.path() / "ZQMP.lock");
        platform::NamedLock lock("ZQMP.lock", folder.path());
        EXPECT_NE(lock.OpenError(), 0) << c.what;
        EXPECT_EQ(lock.OpenErrorText(), c.reason) << c.what;
        EXPECT_FALSE(lock.CrossProcess()) << c.what;
    }
}

// A lock file that another name links to (a hard link to a file of the same user) is locked as
// it is: its mode, which the linked file shares, stays.
TEST_F(NamedLockTest, FolderLockLeavesTheModeOfAHardLinkedFile) {
    testsupport::TempDir folder;
    const std::filesystem::path secret = dir.path() / "secret";
    testsupport::WriteFile(secret, "x");
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    ASSERT_EQ(::link(secret.c_str(), (folder.path() / "ZQMP.lock").c_str()), 0);
    platform::NamedLock lock("ZQMP.lock", folder.path());
    ASSERT_TRUE(lock.try_lock());
    struct stat st {};
    ASSERT_EQ(::stat(secret.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    lock.unlock();
}

} // namespace
