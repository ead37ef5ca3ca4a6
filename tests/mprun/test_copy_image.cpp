// The copy-image batch: which scripts run, with which arguments, and what a failure skips.
#include "mprun/copy_image.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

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

TEST(CopyImageTest, PassedDrivesInSystemModeAreFormattedAndFilled) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "cre.txt", "old");
    Recorder r;
    EXPECT_EQ(RunCopyImageBatch(dir.path(), Ports(), r.Calls()), 0);
    EXPECT_EQ(r.jumps, 3);
    const std::vector<std::string> expected = {"diskf.sh 2 d0",    "diskset.sh d0 2",     "diskf.sh 7 d5",
                                               "diskset.sh d5 7",  "diskpart.sh cre.txt", "xcopy.sh copy d0",
                                               "xcopy.sh copy d4", "xcopy.sh copy d5",    "diskpart.sh set.txt"};
    EXPECT_EQ(r.lines, expected);
    EXPECT_FALSE(fs::exists(dir / "cre.txt"));
}

TEST(CopyImageTest, FailedStepSkipsWhatDependsOnIt) {
    testsupport::TempDir dir;
    Recorder r;
    r.failOn = "diskset.sh d5";
    EXPECT_EQ(RunCopyImageBatch(dir.path(), Ports(), r.Calls()), 1);
    EXPECT_EQ(r.lines.back(), "diskset.sh d5 7");

    Recorder none; // no drive passed: nothing runs, the result stays 1
    std::vector<CopyImagePort> failed = {{0, -1}};
    EXPECT_EQ(RunCopyImageBatch(dir.path(), failed, none.Calls()), 1);
    EXPECT_TRUE(none.lines.empty());
}

// A port whose socket holds no disk after the jump gets no script of its own; the others run.
TEST(CopyImageTest, APortWithoutItsDiskAfterTheJumpIsLeftOut) {
    testsupport::TempDir dir;
    Recorder r;
    r.gone = 5;
    EXPECT_EQ(RunCopyImageBatch(dir.path(), {{0, 1}, {5, 1}}, r.Calls()), 1);
    EXPECT_EQ(r.lines, (std::vector<std::string>{"diskf.sh 2 d0", "diskset.sh d0 2"}));
}

} // namespace
