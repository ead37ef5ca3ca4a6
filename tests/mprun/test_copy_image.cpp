// The copy-image batch: which scripts run, with which arguments, and what a failure skips.
#include "mprun/copy_image.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace {

using namespace mprun;
namespace fs = std::filesystem;

struct Recorder {
    std::vector<std::string> lines;
    std::string failOn; // the script that answers 1
    std::atomic<int> jumps{0};

    CopyImageCalls Calls() {
        CopyImageCalls c;
        c.run = [this](const std::string& program, const std::vector<std::string>& args) {
            std::string line = fs::path(program).filename().string();
            for (const std::string& a : args)
                line += " " + fs::path(a).filename().string();
            lines.push_back(line);
            return line.rfind(failOn, 0) == 0 && !failOn.empty() ? 1 : 0;
        };
        c.jumpToSystem = [this](int) { ++jumps; };
        c.isSystemMode = [](int port) { return port != 4; };
        c.diskOf = [this](int port) -> std::optional<CopyImageDisk> {
            ++looks;
            if (port == gone)
                return std::nullopt;
            return CopyImageDisk{"/dev/sg" + std::to_string(port + 2), "/media/d" + std::to_string(port)};
        };
        c.diskNumber = [](const std::string& path) { return std::optional<int>(path.back() - '0'); };
        return c;
    }
    int gone = -1; // the port whose socket holds no disk after the jump
    std::atomic<int> looks{0};
};

std::vector<CopyImagePort> Ports() {
    return {{0, 1}, {1, -1}, {4, 1}, {5, 1}};
}

std::vector<int> Sorted(std::vector<int> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST(CopyImageTest, PassedDrivesInSystemModeAreFormattedAndFilled) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "cre.txt", "old");
    Recorder r;
    const CopyImageOutcome out = RunCopyImageBatch(dir.path(), Ports(), r.Calls());
    EXPECT_EQ(out.last, 0);
    EXPECT_EQ(r.jumps, 3);
    // Port 5 (index 4) is not in its system firmware after the jump: it is left out and fails.
    const std::vector<std::string> expected = {"diskf.sh 2 d0",    "diskset.sh d0 2",     "diskf.sh 7 d5",
                                               "diskset.sh d5 7",  "diskpart.sh cre.txt", "xcopy.sh copy d0",
                                               "xcopy.sh copy d5", "diskpart.sh set.txt"};
    EXPECT_EQ(r.lines, expected);
    EXPECT_EQ(out.copied, (std::vector<int>{0, 5}));
    EXPECT_EQ(out.failed, (std::vector<int>{4}));
    EXPECT_FALSE(fs::exists(dir / "cre.txt"));
}

// Each port's own step fails that port only; a partition script, run once for the station,
// fails every port still in the batch; a port whose socket holds no disk is left out and fails.
TEST(CopyImageTest, EachPortGetsItsOwnOutcome) {
    struct Case {
        const char* failOn;
        int gone;
        std::vector<int> copied, failed;
        const char* lastLine;
    };
    const Case cases[] = {
        {"diskset.sh d5", -1, {0}, {4, 5}, "diskpart.sh set.txt"},
        {"xcopy.sh copy d0", -1, {5}, {0, 4}, "diskpart.sh set.txt"},
        {"diskpart.sh cre", -1, {}, {0, 4, 5}, "diskpart.sh cre.txt"},
        {"diskpart.sh set", -1, {}, {0, 4, 5}, "diskpart.sh set.txt"},
        {"", 5, {0}, {4, 5}, "diskpart.sh set.txt"},
        {"diskf.sh", -1, {}, {0, 4, 5}, "diskf.sh 7 d5"}, // nothing formatted: no partition script
    };
    for (const Case& c : cases) {
        testsupport::TempDir dir;
        Recorder r;
        r.failOn = c.failOn;
        r.gone = c.gone;
        const CopyImageOutcome out = RunCopyImageBatch(dir.path(), Ports(), r.Calls());
        EXPECT_EQ(Sorted(out.copied), c.copied) << c.failOn << c.gone;
        EXPECT_EQ(Sorted(out.failed), c.failed) << c.failOn << c.gone;
        EXPECT_EQ(r.lines.back(), c.lastLine) << c.failOn << c.gone;
    }

    Recorder none; // no drive passed: nothing runs, the result stays 1
    testsupport::TempDir dir;
    const CopyImageOutcome out = RunCopyImageBatch(dir.path(), {{0, -1}}, none.Calls());
    EXPECT_EQ(out.last, 1);
    EXPECT_TRUE(none.lines.empty());
    EXPECT_TRUE(out.copied.empty() && out.failed.empty());
}

TEST(CopyImageTest, MissingFilesAreNamed) {
    testsupport::TempDir dir;
    EXPECT_EQ(CopyImageMissingFiles(dir.path()),
              (std::vector<std::string>{"diskf.sh", "diskset.sh", "diskpart.sh", "xcopy.sh", "copy/"}));
    for (const char* s : {"diskf.sh", "diskset.sh", "diskpart.sh"})
        testsupport::WriteFile(dir / s, "#!/bin/sh\n");
    fs::create_directory(dir / "xcopy.sh"); // a folder is no script
    fs::create_directory(dir / "copy");
    EXPECT_EQ(CopyImageMissingFiles(dir.path()), (std::vector<std::string>{"xcopy.sh"}));
}

} // namespace
