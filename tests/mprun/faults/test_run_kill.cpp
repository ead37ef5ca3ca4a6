// A program killed (SIGKILL) while it runs whole runs on simulated drives: mid-run, while it
// writes the run's result files, the yield counters or the settings. The files it leaves
// hold every line of the runs before, and result.ini, MPTOOL.ini and DRVSSD.log are each
// one whole version.
#include "fault_run_fixture.h"
#include "platform/whole_file.h"
#include "records/switches.h"
#include "settings/mptool_ini.h"
#include "support/source_tree.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace fault_test;
namespace fs = std::filesystem;

constexpr int kDrives = 8;
constexpr int kDramFaultPort = 5;

// "[Section]" and "key" of every line, in order, with the value of one key.
struct IniShape {
    std::vector<std::string> keys;
    std::string value;
};
IniShape Shape(const std::string& text, const std::string& key) {
    IniShape shape;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t eq = line.find('=');
        shape.keys.push_back(eq == std::string::npos ? line : line.substr(0, eq));
        if (eq != std::string::npos && line.substr(0, eq) == key)
            shape.value = line.substr(eq + 1);
    }
    return shape;
}

class KillRunTest : public FaultRunTest {
protected:
    KillRunTest() {
        // The settings file as the program loaded it; the records the runs use stay the test's.
        const AP_INIState_T ini = AP_INIState;
        const AP_FwSet_T fw = AP_FwSet;
        const AP_RDT_Param_T rdt = AP_RDT_Param;
        const uint8_t efuse = EnCheckefuse.load();
        fs::copy_file(testsupport::SourceRoot() / "sample" / "MPTOOL.ini", iniPath);
        EXPECT_TRUE(ReadMPToolIni(iniPath.c_str()));
        AP_INIState = ini;
        AP_FwSet = fw;
        AP_RDT_Param = rdt;
        EnCheckefuse = efuse;
        request.autoSaveIni = true;
    }

    // The child: runs until it is killed, telling the parent where it is.
    [[noreturn]] void RunForEver(int fd) {
        const auto tell = [fd](char c) {
            if (::write(fd, &c, 1) != 1)
                ::_exit(3);
        };
        faults.onCaption = [&](int port, const std::string& text) {
            if (port == 0 && text == "Dram Test")
                tell('c');
        };
        files.beforeFiles = [&] { tell('f'); };
        yieldWindow.beforeYield = [&] { tell('y'); };
        int run = 0;
        yieldWindow.saveSettings = [&] {
            tell('s');
            AP_INIState.MPVersion = run;
            SaveMPToolIni(iniPath.c_str());
        };
        // A child that was to be killed long before ends by itself: the parent fails, never hangs.
        while (++run <= 20) {
            if (!StartRun())
                ::_exit(2);
            tell('e');
        }
        ::_exit(5);
    }

    // Forks a child that runs, kills it right after the n-th signal `at`, and returns the
    // number of runs the child finished (its end signals, also those after `at`).
    // at 0: the child is not killed but dies by itself (of `death`).
    int KillAt(char at, int n, const std::function<void()>& inChild = {}, int death = SIGKILL) {
        int pipeFds[2];
        EXPECT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        if (child < 0) {
            ADD_FAILURE() << "fork failed";
            return -1;
        }
        if (child == 0) {
            ::close(pipeFds[0]);
            if (inChild)
                inChild();
            RunForEver(pipeFds[1]);
        }
        ::close(pipeFds[1]);
        int seen = 0, ends = 0;
        char c = 0;
        while ((at == 0 || seen < n) && ::read(pipeFds[0], &c, 1) == 1) {
            seen += c == at ? 1 : 0;
            ends += c == 'e' ? 1 : 0;
        }
        if (at != 0)
            ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        while (::read(pipeFds[0], &c, 1) == 1)
            ends += c == 'e' ? 1 : 0;
        ::close(pipeFds[0]);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == death) << "the child's end: " << status;
        if (at != 0) {
            EXPECT_EQ(seen, n);
        }
        return ends;
    }

    // The files after a kill: `runs` runs finished, the next one may have written some of its
    // files before it died. The yield counters count exactly the daily log's lines.
    void ExpectWholeFiles(int runs, const std::string& where) {
        SCOPED_TRACE(where);
        ASSERT_GE(runs, 1);
        // The daily log: the header, then whole lines of whole runs (a run's lines are written
        // one by one, so the last run may have left fewer).
        const std::string text = DailyLogText();
        ASSERT_GE(text.size(), 2u);
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
        const std::vector<std::string> lines = SplitCrLf(text);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), mprun::DailyLogHeader(ResultSettings()).substr(0, lines.front().size()));
        const int portLines = static_cast<int>(lines.size()) - 1;
        EXPECT_GE(portLines, runs * kDrives);
        EXPECT_LE(portLines, (runs + 1) * kDrives);
        for (int i = 0; i < portLines; ++i) {
            const int port = i % kDrives;
            const std::vector<std::string> cells = Cells(lines[static_cast<std::size_t>(i) + 1]);
            ASSERT_EQ(cells.size(), 6 + std::size(kRunItems) + (port == kDramFaultPort ? 2 : 1)) << i;
            EXPECT_EQ(cells[1], "00000" + std::to_string(port + 1)) << i;
            EXPECT_EQ(cells.back(), port == kDramFaultPort ? CodeOf(5) : "Pass") << i;
        }
        // result.ini: one run's ports, as every run leaves it.
        std::string ini = "[Result]\r\n";
        for (int p = 0; p < kDrives; ++p)
            ini +=
                "/dev/sg" + std::to_string(p + 2) + (p == kDramFaultPort ? "=(H00) Dram Test Fail\r\n" : "=Pass\t\r\n");
        EXPECT_EQ(testsupport::ReadFile(dir / "result.ini"), ini);
        // DRVSSD.log: the counters of the finished runs, or of one more.
        const std::string yieldText = testsupport::ReadFile(logFolder / "DRVSSD.log");
        const mprun::YieldCounters yield = mprun::ReadYieldFile(logFolder / "DRVSSD.log");
        EXPECT_NE(yieldText.find("NumberOfPass="), std::string::npos) << yieldText;
        const uint32_t counted = yield.totalCount / kDrives;
        EXPECT_EQ(yield.totalCount % kDrives, 0u) << yieldText;
        EXPECT_TRUE(counted == static_cast<uint32_t>(runs) || counted == static_cast<uint32_t>(runs) + 1) << yieldText;
        EXPECT_EQ(yield.passCount, counted * (kDrives - 1)) << yieldText;
        EXPECT_EQ(yield.totalCount, static_cast<uint32_t>(portLines)) << yieldText;
        // MPTOOL.ini: every line of the loaded file in its place, saved by a finished run or
        // by the next one.
        AP_INIState.MPVersion = 0;
        const std::string reference = (dir / "reference.ini").string();
        ASSERT_TRUE(SaveMPToolIni(reference.c_str()));
        const IniShape saved = Shape(testsupport::ReadFile(iniPath), "MPVersion");
        EXPECT_EQ(saved.keys, Shape(testsupport::ReadFile(reference), "MPVersion").keys);
        EXPECT_TRUE(saved.value == std::to_string(runs) || saved.value == std::to_string(runs + 1)) << saved.value;
    }

    // The one daily log of the folder.
    std::string DailyLogText() const {
        std::vector<fs::path> logs;
        for (const auto& entry : fs::directory_iterator(logFolder))
            if (entry.path().extension() == ".txt")
                logs.push_back(entry.path());
        EXPECT_EQ(logs.size(), 1u);
        return logs.empty() ? std::string() : testsupport::ReadFile(logs.front());
    }

    void Prepare() {
        AttachFaultDrives(kDrives);
        sim::SimDiagnostics dram;
        dram.dramFault = true;
        drives[kDramFaultPort]->SetDiagnostics(dram);
    }

    std::string iniPath = (dir / "MPTOOL.ini").string();
};

// Killed while the second run's workers test the drives: the run before is whole.
TEST_F(KillRunTest, KilledMidRunLeavesTheRunsBeforeWhole) {
    Prepare();
    const int runs = KillAt('c', 2);
    EXPECT_GE(runs, 1);
    ExpectWholeFiles(runs, "mid-run");
}

// Killed at each step of the second run's file job (through the job's own hook), and at the
// window's saves after it; the next start completes what the job's journal holds: every file
// whole, the yield counters counting exactly the daily log's lines, nothing of the job left.
TEST_F(KillRunTest, KilledInTheFilePhaseLeavesEveryFileWhole) {
    Prepare();
    using mprun::FileJobStep;
    const FileJobStep steps[] = {FileJobStep::Markers,      FileJobStep::Journal,      FileJobStep::LinesAppended,
                                 FileJobStep::LinesFlushed, FileJobStep::YieldWritten, FileJobStep::YieldInPlace,
                                 FileJobStep::JournalGone,  FileJobStep::Done};
    const auto startAgain = [this](const std::string& where) {
        const mprun::JournalRecovery r = mprun::RecoverResultFiles(dir / mprun::kResultFilesJournal, logFolder);
        EXPECT_TRUE(!r.found || r.done) << where << ": " << r.problem;
        platform::RemoveDeadWorkFiles(logFolder);
        platform::RemoveDeadWorkFiles(dir.path());
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(logFolder))
            if (entry.path().extension() != ".txt" && entry.path().filename() != "DRVSSD.log")
                left.push_back(entry.path().filename().string());
        EXPECT_TRUE(left.empty()) << where << ": " << left.front();
        EXPECT_FALSE(fs::exists(dir / mprun::kResultFilesJournal)) << where;
    };
    const auto cleanUp = [this] {
        fs::remove_all(logFolder);
        fs::create_directories(logFolder);
        fs::remove(dir / "result.ini");
    };
    for (const FileJobStep step : steps) {
        const std::string where = "file job step " + std::to_string(static_cast<int>(step));
        const int runs = KillAt(0, 0, [step] {
            mprun::SetFileJobStepHookForTest([step, jobs = 0](FileJobStep s) mutable {
                jobs += s == FileJobStep::Markers ? 1 : 0;
                if (jobs == 2 && s == step)
                    ::kill(::getpid(), SIGKILL);
            });
        });
        startAgain(where);
        ExpectWholeFiles(runs, where);
        cleanUp();
    }
    for (const auto& [at, where] : {std::pair{'y', "DRVSSD.log"}, std::pair{'s', "MPTOOL.ini"}}) {
        const int runs = KillAt(at, 2);
        startAgain(where);
        ExpectWholeFiles(runs, where);
        cleanUp();
    }
}

// Killed inside the settings save, deterministically: a file-size limit below the settings
// file's size ends the child in the middle of writing it. The file keeps what was loaded;
// the run's lines and counters were written before and stay.
TEST_F(KillRunTest, KilledInsideTheSettingsSaveKeepsTheLoadedFile) {
    Prepare();
    const std::string loaded = testsupport::ReadFile(iniPath);
    ASSERT_GT(loaded.size(), 12000u);
    const int runs = KillAt(
        0, 0,
        [] {
            const rlimit noCore{0, 0};
            const rlimit size{8192, 8192};
            if (::setrlimit(RLIMIT_CORE, &noCore) != 0 || ::setrlimit(RLIMIT_FSIZE, &size) != 0)
                ::_exit(4);
        },
        SIGXFSZ);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(testsupport::ReadFile(iniPath), loaded);
    const std::vector<std::string> lines = SplitCrLf(DailyLogText());
    EXPECT_EQ(lines.size(), 1u + kDrives);
    EXPECT_EQ(mprun::ReadYieldFile(logFolder / "DRVSSD.log").totalCount, static_cast<uint32_t>(kDrives));
}

} // namespace
