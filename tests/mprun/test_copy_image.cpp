// The copy-image batch: which scripts run, with which arguments, where the copy goes, what a
// failure skips, and how a stop or the time bound ends it.
#include "mprun/copy_image.h"
#include "platform/clock.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>

namespace {

using namespace mprun;
namespace fs = std::filesystem;

struct Recorder {
    std::vector<std::string> lines;
    std::string failOn;        // the script line that answers 1
    std::string cutOn;         // the script line during which the batch is cut
    std::function<void()> cut; // what cuts it
    int gone = -1;             // the port whose socket holds no disk after the jump
    int noPartition = -1;      // the port whose scripts left no partition
    int elsewhere = -1;        // the port whose mount is not on its own disk
    int busy = -1;             // the port whose partition cannot be unmounted
    std::string leftOn;        // the script line after which the runner ended processes it left
    bool leftUnended = false;  // ... and one of them could not be ended
    // Whether the port's socket no longer holds the drive that passed (asked with the lines so far).
    std::function<bool(int port)> left;
    // "turn 1", "failed 1", "ended 1"; the lines before it.
    std::vector<std::pair<std::string, std::size_t>> stages;
    std::map<int, std::string> failTexts; // what each failed port's line says
    std::atomic<int> jumps{0};
    std::atomic<unsigned> jumped{0}; // the ports jumped, one bit each
    std::map<int, std::string> held; // the ports whose folder under mnt/ stays mounted, with why

    CopyImageCalls Calls() {
        CopyImageCalls c;
        c.run = [this](const std::string& program, const std::vector<std::string>& args, const CopyImageControl& ctl) {
            std::string line = fs::path(program).filename().string();
            for (const std::string& a : args)
                line += " " + fs::path(a).filename().string();
            lines.push_back(line);
            CopyImageRunEnd end;
            end.leftOver = !leftOn.empty() && line.rfind(leftOn, 0) == 0;
            end.leftRunning = end.leftOver && leftUnended;
            if (!cutOn.empty() && line == cutOn) {
                cut();
                end.exitCode = ctl.Cut() != CopyImageCut::None ? -1 : 0;
                return end;
            }
            end.exitCode = line.rfind(failOn, 0) == 0 && !failOn.empty() ? 1 : 0;
            return end;
        };
        c.holdsPassedDrive = [this](int port, const CopyImageControl&) { return !left || !left(port); };
        c.progress = [this](int port, CopyImageStage stage, const std::string& text) {
            const char* name = stage == CopyImageStage::Turn     ? "turn "
                               : stage == CopyImageStage::Failed ? "failed "
                                                                 : "ended ";
            stages.emplace_back(name + std::to_string(port + 1), lines.size());
            if (stage == CopyImageStage::Failed)
                failTexts[port] = text;
        };
        c.jumpToSystem = [this](int port) {
            ++jumps;
            jumped |= 1u << port;
        };
        c.clearStaleMounts = [this] { return held; };
        c.isSystemMode = [](int port) { return port != 4; };
        c.diskOf = [this](int port) -> std::optional<CopyImageDisk> {
            if (port == gone)
                return std::nullopt;
            return CopyImageDisk{"/dev/sg" + std::to_string(port), "/dev/sd" + std::string(1, char('a' + port))};
        };
        c.mount = [this](int port, const CopyImageDisk& disk) -> CopyImageMount {
            if (port == noPartition)
                return {"", kCopyNoPartition};
            lines.push_back("mount " + fs::path(disk.node).filename().string());
            return {"/mnt/Port_" + std::to_string(port + 1), ""};
        };
        c.onPortDisk = [this](int port, const std::string&) { return port != elsewhere; };
        c.unmount = [this](int port, const std::string& folder) {
            lines.push_back("unmount " + fs::path(folder).filename().string());
            return port == busy ? "its partition stays mounted at " + folder + ": Device or resource busy"
                                : std::string();
        };
        return c;
    }
};

std::vector<CopyImagePort> Ports() {
    return {{0, 1}, {1, -1}, {4, 1}, {5, 1}};
}

std::vector<int> Sorted(std::vector<int> v) {
    std::sort(v.begin(), v.end());
    return v;
}

CopyImageControl Unbounded() {
    return CopyImageControl(UINT64_MAX);
}

// The scripts get the port's disk node; xcopy.sh gets the folder where the port's own new
// partition was mounted, which is unmounted after the copy and before set.txt.
TEST(CopyImageTest, PassedDrivesInSystemModeAreFormattedAndFilled) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "cre.txt", "old");
    Recorder r;
    const CopyImageOutcome out = RunCopyImageBatch(dir.path(), Ports(), r.Calls(), Unbounded());
    EXPECT_EQ(out.last, 0);
    EXPECT_EQ(r.jumps, 3);
    // Port 5 (index 4) is not in its system firmware after the jump: it is left out and fails.
    const std::vector<std::string> expected = {"diskf.sh sda",         "diskset.sh sda",      "diskf.sh sdf",
                                               "diskset.sh sdf",       "diskpart.sh cre.txt", "mount sda",
                                               "xcopy.sh copy Port_1", "unmount Port_1",      "mount sdf",
                                               "xcopy.sh copy Port_6", "unmount Port_6",      "diskpart.sh set.txt"};
    EXPECT_EQ(r.lines, expected);
    EXPECT_EQ(out.copied, (std::vector<int>{0, 5}));
    EXPECT_EQ(out.failed, (std::vector<int>{4}));
    EXPECT_FALSE(fs::exists(dir / "cre.txt"));
}

// A port whose folder under mnt/ stays mounted from an earlier batch (held busy) fails at the
// batch's start with that mount named, its drive may leave at once, and it gets no jump and no
// script; the other ports are copied. A held folder of a port outside the batch fails nothing.
TEST(CopyImageTest, APortWhoseMountFolderStaysMountedFailsAtTheStart) {
    testsupport::TempDir dir;
    Recorder r;
    const std::string why =
        "the mount at /line/mnt/Port_1 left by an earlier batch cannot be unmounted (Device or resource busy)";
    r.held = {{0, why}, {1, "port 2 is not in the batch"}};
    const CopyImageOutcome out = RunCopyImageBatch(dir.path(), Ports(), r.Calls(), Unbounded());
    EXPECT_EQ(out.copied, (std::vector<int>{5}));
    EXPECT_EQ(Sorted(out.failed), (std::vector<int>{0, 4}));
    EXPECT_EQ(out.why.at(0), why);
    EXPECT_EQ(out.why.count(1), 0u);
    EXPECT_EQ(r.jumped, (1u << 4) | (1u << 5));
    EXPECT_TRUE(std::none_of(r.lines.begin(), r.lines.end(),
                             [](const std::string& l) { return l.find("sda") != std::string::npos; }));
    const auto ended = std::find(r.stages.begin(), r.stages.end(), std::make_pair(std::string("ended 1"), 0ul));
    EXPECT_NE(ended, r.stages.end());
}

// Each port's own step fails that port only; a partition script, run once for the station,
// fails every port still in the batch; a port whose socket holds no disk, whose scripts left
// no partition, or whose mount is not on its own disk fails and its xcopy.sh does not run; a
// failed copy is unmounted all the same, and a copy whose partition stays mounted fails.
TEST(CopyImageTest, EachPortGetsItsOwnOutcome) {
    static const std::string kStaysMounted6 = "its partition stays mounted at /mnt/Port_6: Device or resource busy";
    struct Case {
        const char* failOn;
        int gone, noPartition, elsewhere, busy;
        std::vector<int> copied, failed;
        const char* lastLine;
        std::string why5; // port index 5's reason, when it fails
    };
    const Case cases[] = {
        {"diskset.sh sdf", -1, -1, -1, -1, {0}, {4, 5}, "diskpart.sh set.txt", "its format script failed"},
        {"xcopy.sh copy Port_1", -1, -1, -1, -1, {5}, {0, 4}, "diskpart.sh set.txt", ""},
        {"diskpart.sh cre", -1, -1, -1, -1, {}, {0, 4, 5}, "diskpart.sh cre.txt", "the partition script failed"},
        {"diskpart.sh set", -1, -1, -1, -1, {}, {0, 4, 5}, "diskpart.sh set.txt", "the partition script failed"},
        {"", 5, -1, -1, -1, {0}, {4, 5}, "diskpart.sh set.txt", "its socket holds no disk"},
        {"", -1, 5, -1, -1, {0}, {4, 5}, "diskpart.sh set.txt", kCopyNoPartition},
        {"", -1, -1, 5, -1, {0}, {4, 5}, "diskpart.sh set.txt", kCopyNoPartition},
        {"diskf.sh", -1, -1, -1, -1, {}, {0, 4, 5}, "diskf.sh sdf", "its format script failed"}, // no partition script
        // A partition that stays mounted after the copy, or after the check found it on another
        // disk: the port fails with it and the next port is still copied.
        {"", -1, -1, -1, 0, {5}, {0, 4}, "diskpart.sh set.txt", ""},
        {"", -1, -1, 5, 5, {0}, {4, 5}, "diskpart.sh set.txt", kStaysMounted6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.failOn) + " " + std::to_string(c.gone) + std::to_string(c.noPartition) +
                     std::to_string(c.elsewhere) + std::to_string(c.busy));
        testsupport::TempDir dir;
        Recorder r;
        r.failOn = c.failOn;
        r.gone = c.gone;
        r.noPartition = c.noPartition;
        r.elsewhere = c.elsewhere;
        r.busy = c.busy;
        const CopyImageOutcome out = RunCopyImageBatch(dir.path(), Ports(), r.Calls(), Unbounded());
        EXPECT_EQ(Sorted(out.copied), c.copied);
        EXPECT_EQ(Sorted(out.failed), c.failed);
        EXPECT_EQ(r.lines.back(), c.lastLine);
        if (!c.why5.empty()) {
            EXPECT_EQ(out.why.at(5), c.why5);
        }
        if (c.busy >= 0) {
            EXPECT_EQ(out.why.at(c.busy).rfind("its partition stays mounted at", 0), 0u) << out.why.at(c.busy);
        }
        // Every mount is unmounted, and xcopy.sh never runs on a port that has no mount of its own.
        EXPECT_EQ(std::count_if(r.lines.begin(), r.lines.end(), [](auto& l) { return l.rfind("mount", 0) == 0; }),
                  std::count_if(r.lines.begin(), r.lines.end(), [](auto& l) { return l.rfind("unmount", 0) == 0; }));
        if (c.noPartition == 5 || c.elsewhere == 5 || c.gone == 5) {
            EXPECT_EQ(std::find(r.lines.begin(), r.lines.end(), "xcopy.sh copy Port_6"), r.lines.end());
        }
    }

    Recorder none; // no drive passed: nothing runs, the result stays 1
    testsupport::TempDir dir;
    const CopyImageOutcome out = RunCopyImageBatch(dir.path(), {{0, -1}}, none.Calls(), Unbounded());
    EXPECT_EQ(out.last, 1);
    EXPECT_TRUE(none.lines.empty());
    EXPECT_TRUE(out.copied.empty() && out.failed.empty());
}

// A stop or the time bound during a script: the batch ends there, the mount is taken away, and
// every port still in the batch fails with the reason; a port that failed before keeps its own.
TEST(CopyImageTest, AStopOrTheTimeBoundEndsTheBatch) {
    platform::VirtualClock clock(1000);
    platform::ScopedClock installed(clock);
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stop" : "time bound");
        testsupport::TempDir dir;
        CopyImageControl control(1000 + 60000);
        Recorder r;
        r.cutOn = "xcopy.sh copy Port_1";
        r.cut = [&] { stop ? control.Stop() : clock.Advance(60000); };
        const CopyImageOutcome out = RunCopyImageBatch(dir.path(), Ports(), r.Calls(), control);
        EXPECT_EQ(r.lines.back(), "unmount Port_1");
        EXPECT_TRUE(out.copied.empty());
        EXPECT_EQ(Sorted(out.failed), (std::vector<int>{0, 4, 5}));
        const char* why = stop ? kCopyStopped : kCopyTimedOut;
        EXPECT_EQ(out.why.at(0), why);
        EXPECT_EQ(out.why.at(5), why);
        EXPECT_EQ(out.why.at(4), "not in its system firmware after the jump");
    }
}

// A script after which the runner had to end processes it left (or could not end one) fails
// its port, or every port a station script ran for, whatever it answered; the mount is still
// taken away, and the other ports go on.
TEST(CopyImageTest, AScriptThatLeftProcessesRunningFailsItsPorts) {
    struct Case {
        const char* leftOn;
        bool unended;
        std::vector<int> copied, failed;
        std::map<int, std::string> why;
        const char* notRun; // a line that must not follow
    };
    const std::string xcopy = "xcopy.sh left processes running";
    const std::string part = "diskpart.sh left processes running";
    const Case cases[] = {
        {"xcopy.sh copy Port_1", false, {5}, {0, 4}, {{0, xcopy}}, ""},
        {"xcopy.sh copy Port_6", true, {0}, {4, 5}, {{5, xcopy + " (one could not be ended)"}}, ""},
        {"diskf.sh sda", false, {5}, {0, 4}, {{0, "diskf.sh left processes running"}}, "diskset.sh sda"},
        {"diskset.sh sdf", false, {0}, {4, 5}, {{5, "diskset.sh left processes running"}}, "mount sdf"},
        {"diskpart.sh cre", false, {}, {0, 4, 5}, {{0, part}, {5, part}}, "mount sda"},
        {"diskpart.sh set", false, {}, {0, 4, 5}, {{0, part}, {5, part}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.leftOn);
        testsupport::TempDir dir;
        Recorder r;
        r.leftOn = c.leftOn;
        r.leftUnended = c.unended;
        const CopyImageOutcome out = RunCopyImageBatch(dir.path(), Ports(), r.Calls(), Unbounded());
        EXPECT_EQ(Sorted(out.copied), c.copied);
        EXPECT_EQ(Sorted(out.failed), c.failed);
        for (const auto& [port, why] : c.why)
            EXPECT_EQ(out.why.at(port), why) << port;
        if (*c.notRun != '\0') {
            EXPECT_EQ(std::find(r.lines.begin(), r.lines.end(), c.notRun), r.lines.end());
        }
        EXPECT_EQ(std::count_if(r.lines.begin(), r.lines.end(), [](auto& l) { return l.rfind("mount", 0) == 0; }),
                  std::count_if(r.lines.begin(), r.lines.end(), [](auto& l) { return l.rfind("unmount", 0) == 0; }));
    }
}

// A drive that left is asked for before its own diskf.sh and before each station script: the
// script does not run, the port that left fails as such and every other port it would have
// served fails naming that port.
TEST(CopyImageTest, NoStationScriptStartsWithADriveThatLeft) {
    const auto after = [](Recorder& r, int port, const std::string& line) {
        r.left = [&r, port, line](int p) {
            return p == port && std::find(r.lines.begin(), r.lines.end(), line) != r.lines.end();
        };
    };
    const std::string notRun = "the station's partition script did not run: port ";
    struct Case {
        const char* name;
        int port;
        const char* after;  // the line after which the port's drive is gone
        const char* notRun; // the script that must not run
        std::vector<int> copied, failed;
        int other;          // the other port that fails naming the one that left (-1: none)
        const char* failOn; // a script line that fails
        const char* why;    // the reason of the port that left
    };
    const Case cases[] = {
        {"before its diskf.sh", 5, "diskset.sh sda", "diskf.sh sdf", {0}, {4, 5}, -1, "", kCopyDriveLeft},
        {"before cre.txt", 0, "diskset.sh sdf", "diskpart.sh cre.txt", {}, {0, 4, 5}, 5, "", kCopyDriveLeft},
        {"before set.txt", 5, "unmount Port_6", "diskpart.sh set.txt", {}, {0, 4, 5}, 0, "", kCopyDriveLeft},
        // A port out of the batch whose node diskf.sh or diskset.sh was given holds the station
        // script all the same: the script may name its node.
        {"failed, then gone before cre.txt",
         5,
         "diskset.sh sdf",
         "diskpart.sh cre.txt",
         {},
         {0, 4, 5},
         0,
         "diskset.sh sdf",
         "its format script failed"},
        {"copy failed, then gone before set.txt",
         0,
         "unmount Port_6",
         "diskpart.sh set.txt",
         {},
         {0, 4, 5},
         5,
         "xcopy.sh copy Port_1",
         "its copy failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        Recorder r;
        after(r, c.port, c.after);
        r.failOn = c.failOn;
        const CopyImageOutcome out = RunCopyImageBatch(dir.path(), Ports(), r.Calls(), Unbounded());
        EXPECT_EQ(std::find(r.lines.begin(), r.lines.end(), c.notRun), r.lines.end());
        EXPECT_EQ(Sorted(out.copied), c.copied);
        EXPECT_EQ(out.failed.size(), c.failed.size()); // each port fails once
        EXPECT_EQ(Sorted(out.failed), c.failed);
        EXPECT_EQ(out.why.at(c.port), c.why);
        if (c.other >= 0) {
            EXPECT_EQ(out.why.at(c.other), notRun + std::to_string(c.port + 1) + "'s drive left");
        }
    }
}

// Each passed port's turn begins with the batch. A failure is told at once, but the port's turn
// (its drive may leave) ends only once no station script still to run may name its disk: cre.txt
// for a port diskf.sh was given its node for, set.txt for one diskset.sh was given it for; a port
// no script may name ends with its failure, a copied one once set.txt has ended, and every port
// once the batch ends, whichever way.
TEST(CopyImageTest, AFailedPortsTurnEndsOnceNoStationScriptToComeMayNameItsDisk) {
    const std::vector<CopyImagePort> ports = {{0, 1}, {1, -1}, {4, 1}, {5, 1}, {6, 1}};
    // Each port's stages: the line after which it failed ("" none, "-" before any line) and the
    // line after which its turn ended ("end": the batch's last line).
    struct Port {
        const char* failedAfter;
        const char* endedAfter;
        const char* heldFor; // what its failure's text says is still to run ("" nothing)
    };
    struct Case {
        const char* name;
        const char* failOn;
        const char* leftOn;
        const char* goneAfter; // port 6's drive leaves after this line
        std::map<int, Port> stages;
    };
    const char* five = "diskset.sh sda"; // port 5 is not in its system firmware: it fails at once
    const Case cases[] = {
        {"copied",
         "",
         "",
         "",
         {{0, {"", "end", ""}}, {4, {five, five, ""}}, {5, {"", "end", ""}}, {6, {"", "end", ""}}}},
        {"diskf.sh fails",
         "diskf.sh sdf",
         "",
         "",
         {{4, {five, five, ""}}, {5, {"diskf.sh sdf", "diskpart.sh cre.txt", "cre.txt"}}, {6, {"", "end", ""}}}},
        {"diskf.sh leaves processes",
         "",
         "diskf.sh sdf",
         "",
         {{5, {"diskf.sh sdf", "diskpart.sh cre.txt", "cre.txt"}}, {6, {"", "end", ""}}}},
        {"diskset.sh fails",
         "diskset.sh sdf",
         "",
         "",
         {{5, {"diskset.sh sdf", "end", "set.txt"}}, {0, {"", "end", ""}}}},
        {"xcopy.sh fails",
         "xcopy.sh copy Port_6",
         "",
         "",
         {{5, {"unmount Port_6", "end", "set.txt"}}, {6, {"", "end", ""}}}},
        // No port formatted: cre.txt will not run, and every port's turn ends with the last format.
        {"every diskf.sh fails",
         "diskf.sh",
         "",
         "",
         {{0, {"diskf.sh sda", "end", "cre.txt"}},
          {5, {"diskf.sh sdf", "end", "cre.txt"}},
          {6, {"diskf.sh sdg", "end", "cre.txt"}}}},
        {"cre.txt fails",
         "diskpart.sh cre",
         "",
         "",
         {{0, {"diskpart.sh cre.txt", "end", ""}}, {5, {"diskpart.sh cre.txt", "end", ""}}}},
        // Port 6's drive leaves after its diskf.sh: cre.txt does not run, no other port waits for it.
        {"a drive left after its diskf.sh",
         "",
         "",
         "diskf.sh sdf",
         {{5, {"diskf.sh sdf", "end", ""}}, {0, {"diskset.sh sdg", "end", ""}}, {6, {"diskset.sh sdg", "end", ""}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        Recorder r;
        r.failOn = c.failOn;
        r.leftOn = c.leftOn;
        if (*c.goneAfter != '\0')
            r.left = [&r, &c](int p) {
                return p == 5 && std::find(r.lines.begin(), r.lines.end(), c.goneAfter) != r.lines.end();
            };
        RunCopyImageBatch(dir.path(), ports, r.Calls(), Unbounded());
        const auto after = [&r](const std::string& line) {
            if (line == "end")
                return r.lines.size();
            return static_cast<std::size_t>(std::find(r.lines.begin(), r.lines.end(), line) - r.lines.begin()) + 1;
        };
        const auto stage = [&r](const std::string& name) -> std::optional<std::size_t> {
            const auto it = std::find_if(r.stages.begin(), r.stages.end(), [&](auto& s) { return s.first == name; });
            if (it == r.stages.end())
                return std::nullopt;
            // Told once only.
            EXPECT_EQ(std::count_if(r.stages.begin(), r.stages.end(), [&](auto& s) { return s.first == name; }), 1)
                << name;
            return it->second;
        };
        for (int port : {0, 4, 5, 6}) {
            SCOPED_TRACE("port " + std::to_string(port + 1));
            const std::string n = std::to_string(port + 1);
            EXPECT_EQ(stage("turn " + n), std::optional<std::size_t>(0));
            const auto expected = c.stages.find(port);
            if (expected == c.stages.end())
                continue;
            const Port& e = expected->second;
            if (*e.failedAfter == '\0') {
                EXPECT_EQ(stage("failed " + n), std::nullopt);
            } else {
                EXPECT_EQ(stage("failed " + n), after(e.failedAfter));
                const std::string text = r.failTexts[port];
                EXPECT_EQ(text.rfind("Copy Image Fail (", 0), 0u) << text;
                EXPECT_EQ(text.find("keep the drive in until its gauge reads 100 (") != std::string::npos,
                          *e.heldFor != '\0')
                    << text;
                if (*e.heldFor != '\0') {
                    EXPECT_NE(text.find(std::string("(") + e.heldFor + " is still to run)"), std::string::npos) << text;
                }
            }
            EXPECT_EQ(stage("ended " + n), after(e.endedAfter));
            // The failure is told before the turn ends.
            if (*e.failedAfter != '\0') {
                const auto f =
                    std::find_if(r.stages.begin(), r.stages.end(), [&](auto& s) { return s.first == "failed " + n; });
                const auto d =
                    std::find_if(r.stages.begin(), r.stages.end(), [&](auto& s) { return s.first == "ended " + n; });
                EXPECT_LT(f, d);
            }
        }
    }

    // Cut during a copy: every port's turn ends with the batch, none is held for set.txt.
    testsupport::TempDir dir;
    CopyImageControl control(UINT64_MAX);
    Recorder r;
    r.failOn = "diskset.sh sdf";
    r.cutOn = "xcopy.sh copy Port_7";
    r.cut = [&] { control.Stop(); };
    RunCopyImageBatch(dir.path(), ports, r.Calls(), control);
    EXPECT_EQ(r.lines.back(), "unmount Port_7");
    for (const char* port : {"1", "6", "7"})
        EXPECT_NE(
            std::find(r.stages.begin(), r.stages.end(), std::make_pair(std::string("ended ") + port, r.lines.size())),
            r.stages.end())
            << port;
    EXPECT_EQ(r.failTexts[0], "Copy Image Fail (stopped)");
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
