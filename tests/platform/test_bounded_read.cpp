// Reading a file the program relies on: a regular file of its own name within a bound, never a
// link, a FIFO (no wait on a writer) or a folder.
#include "platform/bounded_read.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using Status = platform::RegularFileRead::Status;

TEST(BoundedRead, OnlyARegularFileWithinTheBoundIsRead) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "file", "12345");
    fs::create_symlink(dir / "file", dir / "link");
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::size_t max;
        Status status;
        const char* text;
    } const cases[] = {
        {"file", 5, Status::Read, "12345"},  {"file", 4, Status::TooLarge, ""},     {"missing", 5, Status::Missing, ""},
        {"link", 5, Status::NotRegular, ""}, {"folder", 5, Status::NotRegular, ""}, {"fifo", 5, Status::NotRegular, ""},
    };
    for (const Case& c : cases) {
        const platform::RegularFileRead r = platform::ReadRegularFile(dir / c.name, c.max);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.text, c.text) << c.name;
    }
}

// The settings files the operator may place as links (MPTOOL.ini) are read through a link to a
// regular file; a link to anything else, a device and a FIFO are still refused at once, without
// being opened, and each refusal reads as a message goes on after the file's name.
TEST(BoundedRead, LinksFollowedOnlyToARegularFileAndEachRefusalSaysWhy) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "file", "12345");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink(dir / "file", dir / "link");
    fs::create_symlink("/dev/zero", dir / "zero");
    fs::create_symlink(dir / "fifo", dir / "linked-fifo");
    fs::create_symlink(dir / "nothing", dir / "dangling");
    using platform::ReadLinks;
    struct Case {
        const char* name;
        ReadLinks links;
        Status status;
        const char* why;
    } const cases[] = {
        {"link", ReadLinks::Follow, Status::Read, ""},
        {"zero", ReadLinks::Refuse, Status::NotRegular, "is not a regular file"},
        {"zero", ReadLinks::Follow, Status::NotRegular, "is not a regular file"},
        {"linked-fifo", ReadLinks::Follow, Status::NotRegular, "is not a regular file"},
        {"fifo", ReadLinks::Follow, Status::NotRegular, "is not a regular file"},
        {"dangling", ReadLinks::Follow, Status::Missing, ""},
    };
    for (const Case& c : cases) {
        const platform::RegularFileRead r = platform::ReadRegularFile(dir / c.name, 5, c.links);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(platform::NotReadText(r, 5), c.why) << c.name;
    }
    EXPECT_EQ(platform::NotReadText(platform::ReadRegularFile(dir / "file", 4), 4), "is larger than 4 bytes");
    EXPECT_EQ(platform::NotReadText(platform::ReadRegularFile("/dev/zero", 5, ReadLinks::Follow), 5),
              "is not a regular file");
    EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
}

} // namespace
