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

} // namespace
