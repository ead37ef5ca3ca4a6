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

} // namespace
