#include "platform/named_lock.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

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

} // namespace
