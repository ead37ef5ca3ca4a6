// Whole-file saves: the new text replaces the old one in one step, and links follow the rule.
#include <gtest/gtest.h>

#include "platform/whole_file.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <sys/stat.h>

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

} // namespace
