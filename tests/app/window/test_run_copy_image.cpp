// Copy Image ticked: after the run the passed drives are brought into their system firmware,
// their disks handed to the program folder's scripts, and its copy/ folder copied onto the
// partition they left on each drive, which the program mounts itself. Each passed port gets its
// own outcome, and everything the run writes for the port after the batch carries it: the
// port's result line (its panel's caption), the daily log and its CopyImage cell, result.ini,
// the PASS/FAIL marker, the yield counters and the MES station log. STOP, the time bound and
// the window's close end a script that hangs, and lose no record.
#include "drive_swap_fixture.h"
#include "mprun/yield_file.h"
#include "platform/paths.h"
#include "program_environment.h"
#include "sim/sim_images.h"
#include "support/loader_bridge_drives.h"
#include "support/process_runs.h"
#include "support/temp_dir.h"
#include "support/unanswered_stdin.h"

#include <QListWidget>
#include <QProcess>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;

const char* const kDrives[] = {"d0", "d1", "d2"};

// A hanging script's children sleep far longer than any wait of these tests, so that one STOP,
// TimeOut or the close did not end is seen as still there. How soon they end it is a figure of
// bench/bench_copy_image_stop.cpp; a test's bound on it only catches a hang.
const std::string kHangingChild = "sleep 600";
constexpr qint64 kScriptEndsMs = 60000;

// How often what occurs in text.
std::size_t Occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class RunCopyImageTest : public DriveSwapTest {
protected:
    // Drives d0, d1 and d2 on ports 1 to 3 carry their system firmware.
    RunCopyImageTest() {
        UseScenario(SystemFirmwareBridgeDrives(3), "h1");
        host_ = {true, 0u, false};
        SetKeys(Home() / "MPTOOL.ini",
                {{"EnCopyImage", "1"}, {"EnOutputAutoMPResult", "1"}, {"EnTenloweLogResult", "1"}});
        // The station's scripts reach the simulated disks through this stand-in: a format asks
        // for the disk's new partition, which is made on the drive the node names.
        agent_.setInterval(2);
        QObject::connect(&agent_, &QTimer::timeout, [this] { ServeFormats(); });
        agent_.start();
    }
    // The drive leaves the bus at the jump to its system firmware after the run and is not seen
    // again (its socket holds no disk: the batch leaves it out).
    void GoneAtTheJump(const char* drive) {
        sim::FaultRule gone;
        gone.match = sim::FaultMatchKind::VendorOpcode;
        gone.code = 0x83;
        gone.action = sim::FaultAction::Vanish;
        gone.skip = 1; // the run's own jump
        scenario_->Drive(drive)->AddFault(gone);
    }
    // A script of the program folder that checks and notes its arguments, asks on its standard
    // input when "ask-<name>" is there, then fails once when "fail-<name>" is there (its first
    // call) and waits for a stop when "hang-<name>" is there, with a child of its own in its
    // process group and one in a session of its own. diskf.sh has its disk's new partition made;
    // xcopy.sh copies its first argument's contents into its second, then leaves two processes
    // working in the mount folder when "leave-xcopy.sh" is there, and waits for a process from
    // outside to work in it when "hold-<mount folder's name>" is there; with "brief-xcopy.sh" it
    // leaves a child that ends as soon as the script has ended (the script's end closes the FIFO
    // the child reads), not after a time of its own that a loaded machine could stretch.
    void Script(const char* name) {
        const fs::path file = Home() / name;
        std::string body =
            "#!/bin/sh\nd=\"$(dirname \"$0\")\"\nn=\"$(basename \"$0\")\"\n"
            "echo \"$n $*\" >> \"$d/scripts.log\"\n"
            "if [ -e \"$d/ask-$n\" ]; then printf 'proceed? (y/N) ' >&2; read a; [ \"$a\" = y ] || exit 5; "
            "fi\n";
        const std::string script = name;
        if (script == "diskf.sh" || script == "diskset.sh")
            body += "case \"$1\" in /dev/*|sim:/dev/*) ;; *) echo \"$n: no disk node: $1\" >> \"$d/bad.log\"; "
                    "exit 9;; esac\n[ $# -eq 1 ] || exit 9\n";
        if (script == "diskf.sh")
            body += "b=\"$(basename \"$1\")\"\nmkdir -p \"$d/format\"\n"
                    "printf '%s' \"$1\" > \"$d/format/$b.new\" && mv \"$d/format/$b.new\" \"$d/format/$b.req\"\n"
                    "i=0\nwhile [ ! -e \"$d/format/$b.done\" ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n"
                    "rm -f \"$d/format/$b.done\"\n";
        if (script == "diskpart.sh")
            body += "[ $# -eq 1 ] && [ \"$(dirname \"$1\")\" = \"$d\" ] || exit 9\n";
        body += "if [ -e \"$d/fail-$n\" ]; then rm \"$d/fail-$n\"; exit 3; fi\n"
                "if [ -e \"$d/hang-$n\" ]; then setsid " +
                kHangingChild + " & echo $! > \"$d/session.pid\"\n  " + kHangingChild +
                " & echo $! > \"$d/hang.pid\"; wait; fi\n";
        if (script == "xcopy.sh")
            body += "[ $# -eq 2 ] && [ -d \"$2\" ] || exit 9\ncp -R \"$1\"/. \"$2\"/ || exit 4\n"
                    "if [ -e \"$d/leave-$n\" ]; then (cd \"$2\" && exec sleep 40) & echo $! >> \"$d/left.pids\"\n"
                    "  setsid sh -c 'cd \"$1\" && exec sleep 40' sh \"$2\" & echo $! >> \"$d/left.pids\"; fi\n"
                    "if [ -e \"$d/hold-$(basename \"$2\")\" ]; then echo \"$2\" > \"$d/hold.new\"; "
                    "mv \"$d/hold.new\" \"$d/hold.req\"\n"
                    "  while [ ! -e \"$d/hold.done\" ]; do sleep 0.02; done; fi\n"
                    "if [ -e \"$d/brief-$n\" ]; then rm -f \"$d/brief.fifo\"; mkfifo \"$d/brief.fifo\"\n"
                    "  cat \"$d/brief.fifo\" > /dev/null & exec 3> \"$d/brief.fifo\"; fi\n"
                    "if [ -e \"$d/orphan-$n\" ]; then kill -9 $PPID; fi\n";
        // "pause-<name of its last argument>": the script waits at its end for "go-<that name>".
        body += "for a; do :; done\na=\"$(basename \"$a\")\"\n"
                "if [ -e \"$d/pause-$a\" ]; then : > \"$d/paused-$a\"\n"
                "  while [ ! -e \"$d/go-$a\" ]; do sleep 0.02; done; fi\n"
                "exit 0\n";
        std::ofstream(file) << body;
        fs::permissions(file, fs::perms::owner_all);
    }
    void AllScripts() {
        for (const char* s : {"diskf.sh", "diskset.sh", "diskpart.sh", "xcopy.sh"})
            Script(s);
        fs::create_directories(Home() / "copy" / "sub");
        testsupport::WriteFile(Home() / "copy" / "image.txt", "image");
        testsupport::WriteFile(Home() / "copy" / "sub" / "part.bin", "part");
    }
    // The format's stand-in: the drive whose block node a request names gets one partition
    // (none for a drive in bare_), and the script goes on. A script writes its request whole
    // under another name and renames it, so a request is never read half written. A process from outside the batch
    // (a file manager's, a shell's) starts working in a mount folder a copy script names.
    void ServeFormats() {
        std::error_code ec;
        if (fs::exists(Home() / "hold.req", ec)) {
            const std::string folder = testsupport::ReadFile(Home() / "hold.req");
            holder_.setWorkingDirectory(QString::fromStdString(folder.substr(0, folder.find('\n'))));
            holder_.start("sleep", {"60"});
            EXPECT_TRUE(holder_.waitForStarted());
            fs::remove(Home() / "hold.req", ec);
            testsupport::WriteFile(Home() / "hold.done", "");
        }
        if (!fs::is_directory(Home() / "format", ec))
            return;
        for (const auto& e : fs::directory_iterator(Home() / "format", ec)) {
            if (e.path().extension() != ".req")
                continue;
            const std::string node = testsupport::ReadFile(e.path());
            for (const char* drive : kDrives)
                if (scenario_->Fixture().DiskNode(std::string("sim:") + drive) == node && !bare_.count(drive))
                    scenario_->Fixture().AddPartition(drive, 1, 2048, 8192, 0x83);
            fs::remove(e.path(), ec);
            testsupport::WriteFile(fs::path(e.path()).replace_extension(".done"), "");
        }
    }
    std::unique_ptr<TMainForm> CopyImageForm() {
        auto form = LineForm();
        TickOnly(*form, {"Bus Interface Test", "Copy Image"});
        QObject::connect(form.get(), &TMainForm::consoleLine, [this](const QString& l) { console_ << l; });
        return form;
    }
    // The block node of the disk on a port now.
    std::string BlockNodeOf(int port) {
        return scenario_->Fixture().DiskNode(scenario_->Fixture().DiskPathOf(Front(), port));
    }
    std::vector<std::string> Markers(const char* kind) const {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(Home() / "log"))
            if (e.path().filename().string().ends_with(std::string("_") + kind + ".log"))
                found.push_back(e.path().filename().string());
        return found;
    }
    // The files left in a folder where the program mounted a port's partition (none once it
    // was unmounted).
    std::size_t LeftInMountFolders() const {
        std::size_t n = 0;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(Home() / "mnt", ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            n += it->is_regular_file(ec) ? 1 : 0;
        return n;
    }
    // START, then the batch's script waiting in its hang (its child's pid).
    pid_t StartUntilHung(TMainForm& form) {
        form.findChild<QAbstractButton*>("ExecuteButton")->click();
        EXPECT_TRUE(ProcessUntil([&] { return fs::exists(Home() / "hang.pid"); }, kWholeRunMs));
        pid_t pid = 0;
        EXPECT_TRUE(ProcessUntil([&] {
            pid = static_cast<pid_t>(std::atoi(testsupport::ReadFile(Home() / "hang.pid").c_str()));
            return pid > 0;
        }));
        return pid;
    }
    // The process ids a script wrote into a file of the program folder, one a line.
    std::vector<pid_t> PidsIn(const char* file) const {
        std::vector<pid_t> pids;
        std::stringstream lines(testsupport::ReadFile(Home() / file));
        for (std::string l; std::getline(lines, l);)
            pids.push_back(static_cast<pid_t>(std::atoi(l.c_str())));
        return pids;
    }
    ~RunCopyImageTest() override {
        holder_.kill();
        holder_.waitForFinished();
    }
    QTimer agent_;
    QProcess holder_;
    std::set<std::string> bare_; // drives whose scripts leave no partition
};

constexpr const char* kCopyFail = "(I00) Copy Image Fail";

// Port 1's own format script fails, port 2's steps all run, port 3's drive does not come up in
// its system firmware: ports 1 and 3 fail on the Copy Image row everywhere, port 2 passes and
// its drive carries the copy.
TEST_F(RunCopyImageTest, EachPassedPortCarriesItsOwnCopyOutcome) {
    GoneAtTheJump("d2");
    AllScripts();
    testsupport::WriteFile(Home() / "fail-diskf.sh", "");
    const mprun::YieldCounters before = mprun::ReadYieldFile(Home() / "log" / mprun::kYieldFileName);
    auto form = CopyImageForm();
    ASSERT_EQ(AP_INIState.enTestItemIndex[20], 1);
    Start(*form);

    // Each port's steps on its own disk: the scripts get the two ports' disk nodes, xcopy.sh
    // the folder where port 2's new partition was mounted.
    const std::string log = testsupport::ReadFile(Home() / "scripts.log");
    const std::string n0 = BlockNodeOf(1), n1 = BlockNodeOf(2);
    ASSERT_NE(n0, n1);
    ASSERT_EQ(n1.rfind("sim:/dev/sd", 0), 0u) << n1;
    EXPECT_EQ(log, "diskf.sh " + n0 + "\ndiskf.sh " + n1 + "\ndiskset.sh " + n1 + "\ndiskpart.sh " +
                       (Home() / "cre.txt").string() + "\nxcopy.sh " + (Home() / "copy").string() + " " +
                       (Home() / "mnt" / "Port_2").string() + "\ndiskpart.sh " + (Home() / "set.txt").string() + "\n");
    EXPECT_FALSE(fs::exists(Home() / "bad.log"));
    const std::map<std::string, std::string> image = {{"image.txt", "image"}, {"sub/part.bin", "part"}};
    EXPECT_EQ(scenario_->Fixture().PartitionFiles("d1", 1), image);
    EXPECT_TRUE(scenario_->Fixture().PartitionFiles("d0", 1).empty());
    EXPECT_EQ(LeftInMountFolders(), 0u);

    // The records are the next discovery's by now: the run's end told each port's outcome.
    const bool passed[3] = {false, true, false};
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE("port " + std::to_string(p + 1));
        const std::string line = ResultLine(p);
        EXPECT_EQ(line.rfind(passed[p] ? "PASS" : "FAIL", 0), 0u) << line;
        EXPECT_EQ(line.find(kCopyFail) != std::string::npos, !passed[p]) << line;
    }
    EXPECT_EQ(DailyCells("CopyImage"),
              (std::map<std::string, std::string>{{"1", "Fail"}, {"2", "Pass"}, {"3", "Fail"}}));
    const std::map<std::string, std::string> codes = DailyCells("Free"); // a failed line's code
    EXPECT_EQ(codes.at("1"), "I00");
    EXPECT_EQ(codes.at("3"), "I00");
    const std::string ini = testsupport::ReadFile(Home() / "result.ini");
    EXPECT_EQ(Occurrences(ini, std::string("=") + kCopyFail), 2u) << ini;
    // Drives without a serial: the two failed ports' markers share one name.
    EXPECT_FALSE(Markers("FAIL").empty());
    EXPECT_EQ(Markers("PASS").size(), 1u);
    const mprun::YieldCounters after = mprun::ReadYieldFile(Home() / "log" / mprun::kYieldFileName);
    EXPECT_EQ(after.totalCount - before.totalCount, 3u);
    EXPECT_EQ(after.passCount - before.passCount, 1u);
    EXPECT_EQ(NewMesValues("Result"), (std::multiset<std::string>{"Fail", "Fail", "Pass"}));
    seen_.clear();
    EXPECT_EQ(NewMesValues("ErrorDesc"), (std::multiset<std::string>{"I00", "I00", ""}));
}

// The partition script cre.txt runs once for the station: its failure is every passed port's.
TEST_F(RunCopyImageTest, AFailedPartitionScriptFailsEveryPassedPort) {
    GoneAtTheJump("d2");
    AllScripts();
    testsupport::WriteFile(Home() / "fail-diskpart.sh", "");
    auto form = CopyImageForm();
    Start(*form);
    EXPECT_EQ(testsupport::ReadFile(Home() / "scripts.log").find("xcopy.sh"), std::string::npos);
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE("port " + std::to_string(p + 1));
        EXPECT_EQ(ResultLine(p).rfind(std::string("FAIL : ") + kCopyFail, 0), 0u) << ResultLine(p);
    }
    EXPECT_EQ(DailyCells("CopyImage"),
              (std::map<std::string, std::string>{{"1", "Fail"}, {"2", "Fail"}, {"3", "Fail"}}));
    EXPECT_FALSE(Markers("FAIL").empty());
    EXPECT_TRUE(Markers("PASS").empty());
    EXPECT_EQ(NewMesValues("ErrorDesc"), (std::multiset<std::string>{"I00", "I00", "I00"}));
}

// Three passed ports: each xcopy.sh gets its own port's mount, the copy lands on that drive's
// partition and on no other; a drive whose scripts leave no partition fails I00 and its
// xcopy.sh does not run.
TEST_F(RunCopyImageTest, EachCopyGoesOntoItsOwnPortsNewPartition) {
    AllScripts();
    bare_ = {"d1"};
    auto form = CopyImageForm();
    Start(*form);
    const std::string log = testsupport::ReadFile(Home() / "scripts.log");
    std::vector<std::string> formats, copies;
    std::stringstream lines(log);
    for (std::string l; std::getline(lines, l);) {
        if (l.rfind("diskf.sh ", 0) == 0)
            formats.push_back(l.substr(9));
        if (l.rfind("xcopy.sh ", 0) == 0)
            copies.push_back(l.substr(9));
    }
    EXPECT_EQ(formats, (std::vector<std::string>{BlockNodeOf(1), BlockNodeOf(2), BlockNodeOf(3)})) << log;
    const std::string from = (Home() / "copy").string() + " ";
    EXPECT_EQ(copies, (std::vector<std::string>{from + (Home() / "mnt" / "Port_1").string(),
                                                from + (Home() / "mnt" / "Port_3").string()}))
        << log;
    EXPECT_EQ(scenario_->Fixture().PartitionFiles("d0", 1).size(), 2u);
    EXPECT_TRUE(scenario_->Fixture().PartitionFiles("d1", 1).empty());
    EXPECT_EQ(scenario_->Fixture().PartitionFiles("d2", 1).size(), 2u);
    EXPECT_EQ(LeftInMountFolders(), 0u);
    EXPECT_EQ(ResultLine(0).rfind("PASS", 0), 0u) << ResultLine(0);
    EXPECT_NE(ResultLine(1).find(std::string(kCopyFail) + " (no partition of the port's disk to copy onto)"),
              std::string::npos)
        << ResultLine(1);
    EXPECT_EQ(ResultLine(2).rfind("PASS", 0), 0u) << ResultLine(2);
    EXPECT_EQ(DailyCells("CopyImage"),
              (std::map<std::string, std::string>{{"1", "Pass"}, {"2", "Fail"}, {"3", "Pass"}}));
}

// A copy script that hangs: STOP ends it and its children (one in its process group, one in a
// session of its own), the ports still in the batch fail I00 ("stopped"), their
// partitions are unmounted and START is enabled again.
TEST_F(RunCopyImageTest, StopEndsAHangingCopyScript) {
    AllScripts();
    testsupport::WriteFile(Home() / "hang-xcopy.sh", "");
    auto form = CopyImageForm();
    const pid_t child = StartUntilHung(*form);
    const pid_t session = PidsIn("session.pid").at(0);
    ASSERT_TRUE(testsupport::ProcessRuns(child));
    ASSERT_TRUE(testsupport::ProcessRuns(session));
    auto* stop = form->findChild<QAbstractButton*>("StopSpeedButton");
    ASSERT_NE(stop, nullptr);
    ASSERT_TRUE(stop->isEnabled());
    stop->click();
    ASSERT_TRUE(ProcessUntil([&] { return form->bRunInProgress == 0; }, kScriptEndsMs));
    ASSERT_TRUE(ProcessUntil([&] { return !form->PassInProgress(); }));
    EXPECT_TRUE(ProcessUntil([&] { return !testsupport::ProcessRuns(child) && !testsupport::ProcessRuns(session); },
                             kScriptEndsMs));
    EXPECT_TRUE(form->findChild<QAbstractButton*>("ExecuteButton")->isEnabled());
    for (int p = 0; p < 3; ++p)
        EXPECT_NE(ResultLine(p).find(std::string(kCopyFail) + " (stopped)"), std::string::npos) << ResultLine(p);
    EXPECT_EQ(DailyCells("CopyImage"),
              (std::map<std::string, std::string>{{"1", "Fail"}, {"2", "Fail"}, {"3", "Fail"}}));
    EXPECT_EQ(LeftInMountFolders(), 0u);
    // The copy that was cut left nothing on the drive's partition as copied: the run said so.
    EXPECT_EQ(testsupport::ReadFile(Home() / "scripts.log").find("set.txt"), std::string::npos);
}

// The batch as a whole is bounded by TimeOut from its start: past it the hanging script ends with
// its children and the ports still in the batch fail I00.
TEST_F(RunCopyImageTest, TheBatchEndsPastTimeOut) {
    AllScripts();
    testsupport::WriteFile(Home() / "hang-xcopy.sh", "");
    SetKeys(Home() / "MPTOOL.ini", {{"TimeOut", "2"}});
    auto form = CopyImageForm();
    const pid_t child = StartUntilHung(*form);
    const pid_t session = PidsIn("session.pid").at(0);
    clock_.Advance(2 * 60000);
    ASSERT_TRUE(ProcessUntil([&] { return form->bRunInProgress == 0; }, kScriptEndsMs));
    ASSERT_TRUE(ProcessUntil([&] { return !form->PassInProgress(); }));
    EXPECT_TRUE(ProcessUntil([&] { return !testsupport::ProcessRuns(child) && !testsupport::ProcessRuns(session); },
                             kScriptEndsMs));
    for (int p = 0; p < 3; ++p)
        EXPECT_NE(ResultLine(p).find(std::string(kCopyFail) + " (the copy batch ran past TimeOut)"), std::string::npos)
            << ResultLine(p);
    EXPECT_EQ(NewMesValues("ErrorDesc"), (std::multiset<std::string>{"I00", "I00", "I00"}));
}

// The window closed during the batch: the script ends with its children, and the daily log,
// result.ini, the yield counters and the MES station logs hold every port of the run.
TEST_F(RunCopyImageTest, ClosingTheWindowDuringTheBatchKeepsEveryRecord) {
    AllScripts();
    testsupport::WriteFile(Home() / "hang-diskpart.sh", "");
    const mprun::YieldCounters before = mprun::ReadYieldFile(Home() / "log" / mprun::kYieldFileName);
    auto form = CopyImageForm();
    const pid_t child = StartUntilHung(*form);
    const pid_t session = PidsIn("session.pid").at(0);
    const auto closed = std::chrono::steady_clock::now();
    form.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - closed, std::chrono::milliseconds(kScriptEndsMs));
    EXPECT_TRUE(ProcessUntil([&] { return !testsupport::ProcessRuns(child) && !testsupport::ProcessRuns(session); },
                             kScriptEndsMs));
    EXPECT_EQ(DailyCells("CopyImage"),
              (std::map<std::string, std::string>{{"1", "Fail"}, {"2", "Fail"}, {"3", "Fail"}}));
    const std::string ini = testsupport::ReadFile(Home() / "result.ini");
    EXPECT_EQ(Occurrences(ini, std::string("=") + kCopyFail), 3u) << ini;
    const mprun::YieldCounters after = mprun::ReadYieldFile(Home() / "log" / mprun::kYieldFileName);
    EXPECT_EQ(after.totalCount - before.totalCount, 3u);
    EXPECT_EQ(NewMesValues("ErrorDesc"), (std::multiset<std::string>{"I00", "I00", "I00"}));
}

// xcopy.sh answers 0 but leaves a copy working in the background in the mount folder and a process
// in a session of its own there: both are ended with the script, before each partition is
// unmounted, and what the program had to end is no copy: every port fails I00 naming the script
// in its result line, the daily log, result.ini and its MES station log. A child that ended
// within the grace changes nothing; the runner lost without its report (nothing it left could
// be ended) fails the port too.
TEST_F(RunCopyImageTest, WhatTheCopyScriptLeftRunningIsEndedBeforeTheUnmountAndIsNoCopy) {
    AllScripts();
    testsupport::WriteFile(Home() / "leave-xcopy.sh", "");
    auto form = CopyImageForm();
    Start(*form);
    const std::vector<pid_t> left = PidsIn("left.pids");
    EXPECT_EQ(left.size(), 6u);
    for (const pid_t pid : left)
        EXPECT_FALSE(testsupport::ProcessRuns(pid)) << pid;
    const std::string why = std::string(kCopyFail) + " (xcopy.sh left processes running)";
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(ResultLine(p).rfind("FAIL", 0), 0u) << ResultLine(p);
    for (int p = 0; p < 3; ++p)
        EXPECT_NE(ResultLine(p).find(why), std::string::npos) << ResultLine(p);
    EXPECT_EQ(DailyCells("CopyImage"),
              (std::map<std::string, std::string>{{"1", "Fail"}, {"2", "Fail"}, {"3", "Fail"}}));
    const std::string ini = testsupport::ReadFile(Home() / "result.ini");
    EXPECT_EQ(Occurrences(ini, std::string("=") + kCopyFail), 3u) << ini;
    EXPECT_EQ(NewMesValues("ErrorDesc"), (std::multiset<std::string>{"I00", "I00", "I00"}));
    EXPECT_EQ(LeftInMountFolders(), 0u);
    // set.txt serves no port once none was copied.
    EXPECT_EQ(testsupport::ReadFile(Home() / "scripts.log").find("set.txt"), std::string::npos);

    struct Case {
        const char* mark;
        bool passes;
    };
    for (const Case& c : {Case{"brief-xcopy.sh", true}, Case{"orphan-xcopy.sh", false}}) {
        SCOPED_TRACE(c.mark);
        fs::remove(Home() / "leave-xcopy.sh");
        fs::remove(Home() / "brief-xcopy.sh");
        testsupport::WriteFile(Home() / c.mark, "");
        console_.clear();
        fs::remove_all(Home() / "MES_Log"); // this run's station logs alone
        seen_.clear();
        Start(*form);
        for (int p = 0; p < 3; ++p) {
            if (c.passes) {
                EXPECT_EQ(ResultLine(p).rfind("PASS", 0), 0u) << ResultLine(p);
            } else {
                EXPECT_NE(ResultLine(p).find(std::string(kCopyFail) +
                                             " (xcopy.sh left processes running (one could not be ended))"),
                          std::string::npos)
                    << ResultLine(p);
            }
        }
        EXPECT_EQ(NewMesValues("ErrorDesc"), c.passes ? (std::multiset<std::string>{"", "", ""})
                                                      : (std::multiset<std::string>{"I00", "I00", "I00"}));
        EXPECT_EQ(LeftInMountFolders(), 0u);
    }
}

// Port 3's worker is slower than the others and port 2's fails: port 2's gauge is at 100 at once,
// port 1's holds at 90 with "Copy Image to come" while port 3 works, through the batch (its copy,
// and set.txt that follows every copy), and both reach 100 once set.txt has ended.
TEST_F(RunCopyImageTest, APassedPortsGaugeHoldsAt90UntilItsCopyIsDone) {
    AllScripts();
    sim::FaultRule fail;
    fail.match = sim::FaultMatchKind::VendorOpcode;
    fail.code = 0x82;
    fail.action = sim::FaultAction::Fail;
    fail.times = 1;
    scenario_->Drive("d1")->AddFault(fail);
    HoldAt("d2", 0x82);
    for (const char* at : {"Port_1", "set.txt"})
        testsupport::WriteFile(Home() / (std::string("pause-") + at), "");
    auto form = CopyImageForm();
    const auto gauge = [](int port) { return PortCGuage[static_cast<std::size_t>(port)]->value(); };
    form->findChild<QAbstractButton*>("ExecuteButton")->click();
    ASSERT_TRUE(ProcessUntil([&] { return clock_.Waiting() == 1 && WorkDone(*form, 0) && WorkDone(*form, 1); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(gauge(0), 90);
    EXPECT_EQ(gauge(1), 100);
    EXPECT_LT(gauge(2), 90);
    EXPECT_TRUE(console_.contains("Port(1): Copy Image to come"));
    EXPECT_FALSE(console_.contains("Port(2): Copy Image to come"));
    clock_.Release();
    for (const char* at : {"Port_1", "set.txt"}) {
        SCOPED_TRACE(at);
        ASSERT_TRUE(ProcessUntil([&] { return fs::exists(Home() / (std::string("paused-") + at)); }, kWholeRunMs));
        EXPECT_EQ(gauge(0), 90);
        EXPECT_EQ(gauge(1), 100);
        EXPECT_EQ(gauge(2), 90);
        EXPECT_TRUE(console_.contains("Port(1): Copy Image ..."));
        EXPECT_TRUE(console_.contains("Port(3): Copy Image ..."));
        EXPECT_EQ(form->bRunInProgress, 1);
        testsupport::WriteFile(Home() / (std::string("go-") + at), "");
    }
    ASSERT_TRUE(ProcessUntil([&] { return form->bRunInProgress == 0; }, kWholeRunMs));
    QCoreApplication::processEvents();
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(gauge(p), 100) << p;
    EXPECT_EQ(ResultLine(0).rfind("PASS", 0), 0u) << ResultLine(0);
    EXPECT_EQ(ResultLine(1).rfind("FAIL", 0), 0u) << ResultLine(1);
    EXPECT_EQ(ResultLine(2).rfind("PASS", 0), 0u) << ResultLine(2);
    EXPECT_EQ(DailyCells("CopyImage"),
              (std::map<std::string, std::string>{{"1", "Pass"}, {"2", "----"}, {"3", "Pass"}}));
}

// A process from outside the batch (a file manager, a shell) works in port 1's mount folder: the
// partition stays mounted and port 1 fails I00 saying where; the next ports are still copied.
TEST_F(RunCopyImageTest, APartitionHeldFromOutsideStaysMountedAndFailsItsPort) {
    AllScripts();
    testsupport::WriteFile(Home() / "hold-Port_1", "");
    auto form = CopyImageForm();
    Start(*form);
    const std::string folder = (Home() / "mnt" / "Port_1").string();
    EXPECT_NE(ResultLine(0).find(std::string(kCopyFail) + " (its partition stays mounted at " + folder +
                                 ": Device or resource busy)"),
              std::string::npos)
        << ResultLine(0);
    EXPECT_EQ(ResultLine(1).rfind("PASS", 0), 0u) << ResultLine(1);
    EXPECT_EQ(ResultLine(2).rfind("PASS", 0), 0u) << ResultLine(2);
    EXPECT_EQ(DailyCells("CopyImage"),
              (std::map<std::string, std::string>{{"1", "Fail"}, {"2", "Pass"}, {"3", "Pass"}}));
    EXPECT_EQ(scenario_->Fixture().PartitionFiles("d1", 1).size(), 2u);
    EXPECT_EQ(scenario_->Fixture().PartitionFiles("d2", 1).size(), 2u);
    EXPECT_TRUE(fs::exists(Home() / "mnt" / "Port_1" / "image.txt")); // still mounted
}

// The program folder named through a link, relatively or with a doubled separator: the mount, the
// check and the unmount name the folder as the kernel's mount table does, and every passed drive
// is copied.
TEST_F(RunCopyImageTest, AProgramFolderNamedThroughALinkRelativelyOrWithADoubledSlashIsCopiedOnto) {
    AllScripts();
    testsupport::TempDir links;
    fs::create_directory_symlink(Home(), links / "line");
    const std::pair<const char*, std::string> names[] = {
        {"link", (links / "line").string()},
        {"relative", "../" + Home().filename().string()}, // the program starts in its folder
        {"doubled slash", Home().parent_path().string() + "//" + Home().filename().string()},
    };
    // The program folder as the environment names it, as long as it lives.
    struct NamedHome {
        NamedHome(const std::string& name, const fs::path& home) : home_(home) {
            ::setenv("VORLANE_HOME", name.c_str(), 1);
            platform::SetProgramDir({});
        }
        ~NamedHome() {
            ::unsetenv("VORLANE_HOME");
            platform::SetProgramDir(home_);
        }
        fs::path home_;
    };
    auto form = CopyImageForm();
    for (const auto& [how, name] : names) {
        SCOPED_TRACE(how);
        console_.clear();
        {
            NamedHome named(name, Home());
            ASSERT_EQ(platform::ProgramDir(), fs::absolute(name));
            Start(*form);
        }
        for (int p = 0; p < 3; ++p)
            EXPECT_EQ(ResultLine(p).rfind("PASS", 0), 0u) << ResultLine(p);
        for (const char* drive : kDrives)
            EXPECT_EQ(scenario_->Fixture().PartitionFiles(drive, 1).size(), 2u) << drive;
        EXPECT_EQ(LeftInMountFolders(), 0u);
    }
}

// A format script that asks on its standard input gets no answer: it ends at once, every passed
// drive fails I00 and no copy runs.
TEST_F(RunCopyImageTest, AScriptThatAsksOnStandardInputFailsAtOnce) {
    AllScripts();
    testsupport::WriteFile(Home() / "ask-diskf.sh", "");
    auto form = CopyImageForm();
    testsupport::UnansweredStdin unanswered; // the program's own, which no script gets
    Start(*form);
    for (int p = 0; p < 3; ++p)
        EXPECT_NE(ResultLine(p).find(std::string(kCopyFail) + " (its format script failed)"), std::string::npos)
            << ResultLine(p);
    EXPECT_EQ(testsupport::ReadFile(Home() / "scripts.log").find("xcopy.sh"), std::string::npos);
}

// A program folder without a script or copy/ is refused at START with what is missing; no drive
// is run.
TEST_F(RunCopyImageTest, AFolderWithoutTheScriptsIsRefusedAtStart) {
    Script("diskf.sh");
    Script("diskset.sh");
    Script("diskpart.sh");
    auto form = CopyImageForm();
    const std::size_t from = prompts_.Texts().size();
    Start(*form);
    EXPECT_EQ(Told(from), (std::vector<std::string>{"Copy Image needs xcopy.sh, copy/ in the program folder " +
                                                    Home().string() + "!"}));
    EXPECT_TRUE(DailyLogLines().empty());
    EXPECT_FALSE(fs::exists(Home() / "scripts.log"));
}

// The program as a line starts it (AutoExecuteQuit), from a program folder whose name holds
// blanks and shell characters, named relatively to the folder the program starts in, with Copy
// Image ticked and its partition script hanging: a
// SIGTERM ends the script with its children and the program, and the daily log, result.ini and
// the MES station logs hold every port, failed on the Copy Image row.
TEST(CopyImageProgram, SigtermDuringTheBatchKeepsEveryRecord) {
    testsupport::TempDir top;
    testsupport::TempDir runtime;
    fs::permissions(runtime.path(), fs::perms::owner_all);
    const fs::path home = top / "line 1 $(x) 'a';b";
    fs::copy(VORLANE_SAMPLE_DIR, home, fs::copy_options::recursive);
    std::string error;
    ASSERT_TRUE(sim::WriteSyntheticImages(home, {}, error)) << error;
    std::string scenario = SystemFirmwareBridgeDrives(3);
    testsupport::WriteFile(home / "station.scenario", scenario);
    ASSERT_NO_FATAL_FAILURE(SetIniKeys(home / "MPTOOL.ini", {{"EnFlashModule", "0"},
                                                             {"EnFlashTest", "0"},
                                                             {"EnPreFormat", "0"},
                                                             {"EnDownload", "0"},
                                                             {"EnCheckTables", "0"},
                                                             {"EnSataTest", "1"},
                                                             {"EnCopyImage", "1"},
                                                             {"EnOutputAutoMPResult", "1"}}));
    // Scripts that check their arguments; the partition script hangs with a child of its own.
    const std::string check =
        "#!/bin/sh\nd=\"$(dirname \"$0\")\"\necho \"$(basename \"$0\") $*\" >> \"$d/scripts.log\"\n";
    testsupport::WriteFile(home / "diskf.sh", check + "[ $# -eq 1 ] && [ -n \"$1\" ] || exit 9\n");
    testsupport::WriteFile(home / "diskset.sh", check + "[ $# -eq 1 ] && [ -n \"$1\" ] || exit 9\n");
    testsupport::WriteFile(home / "diskpart.sh", check +
                                                     "[ \"$1\" = \"$d/cre.txt\" ] || exit 9\n"
                                                     "setsid " +
                                                     kHangingChild + " & echo $! > \"$d/session.pid\"\n" +
                                                     kHangingChild + " & echo $! > \"$d/hang.pid\"; wait\n");
    testsupport::WriteFile(home / "xcopy.sh", check);
    for (const char* s : {"diskf.sh", "diskset.sh", "diskpart.sh", "xcopy.sh"})
        fs::permissions(home / s, fs::perms::owner_all);
    fs::create_directories(home / "copy");
    testsupport::WriteFile(home / "copy" / "image.txt", "image");

    QProcess program;
    // The program folder named relatively to the folder the program starts in.
    program.setProcessEnvironment(ProgramEnvironment(home.filename(), runtime.path(), home / "station.scenario"));
    program.setWorkingDirectory(QString::fromStdString(top.path().string()));
    program.start(VORLANE_EXE, {"AutoExecuteQuit"});
    ASSERT_TRUE(program.waitForStarted());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kProgramWaitMs);
    pid_t child = 0;
    while (child <= 0 && std::chrono::steady_clock::now() < deadline && program.state() == QProcess::Running) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        child = static_cast<pid_t>(std::atoi(testsupport::ReadFile(home / "hang.pid").c_str()));
    }
    ASSERT_GT(child, 0) << program.readAllStandardOutput().toStdString();
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(kScriptEndsMs));
    const std::string out = program.readAllStandardOutput().toStdString();
    const std::string log = testsupport::ReadFile(home / "scripts.log");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 7) << log; // 3 x (diskf, diskset), cre.txt
    EXPECT_EQ(log.find("xcopy.sh"), std::string::npos) << log;

    std::size_t lines = 0;
    for (const auto& e : fs::directory_iterator(home / "log")) {
        const std::string text = testsupport::ReadFile(e.path());
        if (text.find("StartTime") != std::string::npos)
            lines += static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) - 1;
    }
    EXPECT_EQ(lines, 3u) << out;
    const std::string result = testsupport::ReadFile(home / "result.ini");
    EXPECT_EQ(std::count(result.begin(), result.end(), '='), 3) << result;
    EXPECT_EQ(Occurrences(result, std::string("=") + kCopyFail), 3u) << result;
    std::size_t mes = 0;
    for (const auto& e : fs::directory_iterator(home / "MES_Log"))
        mes += testsupport::ReadFile(e.path()).find("\nErrorDesc=I00") != std::string::npos ? 1 : 0;
    EXPECT_EQ(mes, 3u);
    // The script's children, in its group and in a session of its own, are gone.
    const pid_t session = static_cast<pid_t>(std::atoi(testsupport::ReadFile(home / "session.pid").c_str()));
    ASSERT_GT(session, 0);
    for (const pid_t pid : {child, session}) {
        const std::string stat = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/stat");
        EXPECT_TRUE(stat.empty() || stat.find(") Z") != std::string::npos) << stat;
    }
}

} // namespace
