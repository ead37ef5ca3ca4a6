// The program's own entry, in this process as the Release executable runs it, on a copy of the
// demo's program folder with the automatic start on (EnAutoTest=3): a line's hand, a thread of its
// own, swaps each drive at the simulated hub as soon as its port's gauge reads 100%, for three
// lots, with and without Copy Image. Each lot runs once, untouched; no serial or WWN is found on
// two drives and no drive is written by two lots; the last lot's drives left in start nothing.
// Then the program is started again with those drives in: no run, and it says it waits for START.
// Each test runs the entry once (its guards and its application object are the process's).
#include "../window/drive_identity.h"
#include "../window/program_run.h"
#include "app/main_form.h"
#include "app/main_form_run.h" // before any Qt header: its run records use the word slots
#include "app/main_globals.h"
#include "app/program_entry.h"
#include "line_hand.h"
#include "platform/station_owners.h"
#include "sim/sim_fixture.h"
#include "zavuv/mode_control.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QProgressBar>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int kLots = 3;
constexpr int kPorts = 3;

using Identity = DriveIdentity;

// The demo's fixture with new drives on the operator's cart (blank drives as the demo's first).
std::string Scenario(const fs::path& home) {
    std::string s = testsupport::ReadFile(home / "sim" / "demo.scenario");
    for (int n = 1; n <= kPorts * (kLots - 1); ++n) {
        const std::string k = std::to_string(n);
        s += "[drive cart" + k + "]\non = shelf\nbridge = 7\nmode = loader\nflash = wbg\nserial = VD2000000000000" +
             (n < 10 ? "0" : "") + k + "\nseed = " + std::to_string(40 + n) +
             "\nresult-run = 1900\ndco = 32\nsealed-code = yes\nthermal = 0x0321\n";
    }
    return s;
}

void SetKey(const fs::path& ini, const std::string& key, const std::string& value) {
    std::string text = testsupport::ReadFile(ini);
    const std::size_t at = text.find("\n" + key + "=");
    ASSERT_NE(at, std::string::npos) << key;
    text.replace(at + 1, text.find('\n', at + 1) - at - 1, key + "=" + value);
    testsupport::WriteFile(ini, text);
}

void WriteScript(const fs::path& file, const std::string& body) {
    std::ofstream(file) << body;
    fs::permissions(file, fs::perms::owner_all);
}

// What the line's hand saw.
struct LineLog {
    std::vector<int> lotStarts; // the round (swaps done before it) in which each run started
    std::map<std::string, int> lotsWritten;
    std::map<std::string, Identity> ids; // each drive as read when it left, or at the end
    std::vector<std::string> problems;
};

class LineProgram : public ::testing::TestWithParam<bool> {};

TEST_P(LineProgram, DrivesSwappedAsTheirGaugesFillRunOneLotEachAndARestartWaitsForStart) {
    const bool copyImage = GetParam();
    ProgramFolder folder;
    const fs::path home = folder.home.path();
    testsupport::TempDir runtime;
    fs::permissions(runtime.path(), fs::perms::owner_all);
    const fs::path scenario = home / "line.scenario";
    testsupport::WriteFile(scenario, Scenario(home));
    ASSERT_NO_FATAL_FAILURE(SetKey(home / "MPTOOL.ini", "EnAutoTest", "3"));
    if (copyImage) {
        ASSERT_NO_FATAL_FAILURE(SetKey(home / "MPTOOL.ini", "EnCopyImage", "1"));
        // The station's scripts: diskf.sh asks the line's stand-in below to give its disk a
        // partition; xcopy.sh copies.
        const std::string head = "#!/bin/sh\nd=\"$(dirname \"$0\")\"\n";
        WriteScript(home / "diskf.sh", head + "b=\"$(basename \"$1\")\"\nmkdir -p \"$d/agent\"\n"
                                              "printf '%s' \"$1\" > \"$d/agent/$b.part\"\n"
                                              "mv \"$d/agent/$b.part\" \"$d/agent/$b.req\"\ni=0\n"
                                              "while [ ! -e \"$d/agent/$b.done\" ] && [ $i -lt 400 ]; do sleep 0.05; "
                                              "i=$((i+1)); done\nrm -f \"$d/agent/$b.done\"\n");
        WriteScript(home / "diskset.sh", head);
        WriteScript(home / "diskpart.sh", head);
        WriteScript(home / "xcopy.sh", head + "cp -R \"$1\"/. \"$2\"/ || exit 4\n");
        fs::create_directories(home / "copy");
        testsupport::WriteFile(home / "copy" / "image.txt", "image");
    }
    UseLineEnvironment(home, runtime.path(), scenario);

    LineLog log;
    std::atomic<bool> ended{false};
    std::thread hand([&] {
        // A bound only a line that hangs passes (the line takes about a minute on a loaded
        // two-core machine under the sanitizers).
        const auto giveUp = std::chrono::steady_clock::now() + 800s;
        const auto problem = [&](const std::string& p) { log.problems.push_back(p); };
        if (!WindowReady(ended, giveUp))
            return problem("the window never became ready");
        auto* fixture = dynamic_cast<sim::SimFixture*>(platform::SimBackend());
        if (fixture == nullptr)
            return problem("no simulated fixture");
        const int hub = 1; // the demo's hub "front", after the root hub
        std::map<int, std::string> in = {{1, "ssd1"}, {2, "ssd2"}, {3, "ssd3"}};
        std::map<std::string, std::size_t> pages;
        const auto notePages = [&] {
            for (const auto& [port, name] : in) {
                (void)port;
                const std::size_t n = fixture->Bus().Find(name)->WrittenPageCount();
                if (std::exchange(pages[name], n) != n)
                    ++log.lotsWritten[name];
            }
        };
        for (const auto& [port, name] : in)
            pages[name] = fixture->Bus().Find(name)->WrittenPageCount();
        // The operator's Refresh: after a program start the automatic start arms only then.
        OnUi([] { MainForm->findChild<QAbstractButton*>("RefreshButton")->click(); });

        int round = 0, cart = 0, running = 0, lastRun = -1;
        std::set<int> seenLow, swapped;
        auto quietSince = std::chrono::steady_clock::now();
        while (!ended && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(20ms);
            std::map<int, int> gauge;
            OnUi([&] {
                running = MainForm->bRunInProgress;
                for (int p = 1; p <= kPorts; ++p)
                    gauge[p] = MainForm->findChild<QProgressBar*>(QString("PortCGuage%1").arg(p - 1))->value();
            });
            if (running != 0 && lastRun != round) {
                log.lotStarts.push_back(round);
                lastRun = round;
                seenLow.clear();
            }
            if (running != 0)
                quietSince = std::chrono::steady_clock::now();
            // The agent that gives a disk its partition when diskf.sh asks.
            std::error_code ec;
            if (fs::is_directory(home / "agent", ec))
                for (const auto& e : fs::directory_iterator(home / "agent", ec)) {
                    if (e.path().extension() != ".req")
                        continue;
                    const std::string node = testsupport::ReadFile(e.path());
                    for (const auto& [port, name] : in)
                        if (fixture->DiskNode("sim:" + name) == node)
                            fixture->AddPartition(name, 1, 2048, 8192, 0x83);
                    fs::remove(e.path(), ec);
                    testsupport::WriteFile(fs::path(e.path()).replace_extension(".done"), "");
                }
            if (lastRun != round)
                continue;
            for (int p = 1; p <= kPorts; ++p) {
                if (gauge[p] < 100)
                    seenLow.insert(p);
                // The drive leaves once its gauge reads 100%, and a new one goes in; the last lot's stay.
                if (round + 1 < kLots && gauge[p] == 100 && seenLow.contains(p) && !swapped.contains(p)) {
                    const std::string old = in[p];
                    log.ids[old] = IdentifyOf(p - 1);
                    const std::size_t n = fixture->Bus().Find(old)->WrittenPageCount();
                    if (std::exchange(pages[old], n) != n)
                        ++log.lotsWritten[old];
                    const std::string next = "cart" + std::to_string(++cart);
                    if (!fixture->Remove(hub, p) || !fixture->Insert(hub, p, next))
                        return problem("port " + std::to_string(p) + " could not be swapped");
                    in[p] = next;
                    pages[next] = fixture->Bus().Find(next)->WrittenPageCount();
                    swapped.insert(p);
                }
            }
            if (static_cast<int>(swapped.size()) == kPorts && running == 0) {
                ++round;
                swapped.clear();
            }
            // The last lot has ended and nothing ran for well over the automatic start's 3 s.
            if (round == kLots - 1 && running == 0 && std::chrono::steady_clock::now() - quietSince > 6s)
                break;
        }
        if (std::chrono::steady_clock::now() >= giveUp)
            problem("the line gave up at round " + std::to_string(round));
        // Nor is a start armed that a loaded machine's late timer has not pressed yet.
        bool armed = false;
        OnUi([&armed] { armed = gZQGlobal.bAutoExecute != 0; });
        if (armed)
            problem("the automatic start is armed after the last lot");
        notePages();
        for (const auto& [port, name] : in)
            log.ids[name] = IdentifyOf(port - 1);
        OnUi([] { QCoreApplication::quit(); });
    });

    const int code = RunEntryBeside(hand, ended);
    EXPECT_EQ(code, app::kExitNormal);
    EXPECT_EQ(log.problems, std::vector<std::string>{});
    // One lot per round: the first by Refresh, each next one by the swaps alone; none after the last.
    EXPECT_EQ(log.lotStarts, (std::vector<int>{0, 1, 2}));
    std::map<std::string, std::string> serials, wwns;
    for (const auto& [name, id] : log.ids) {
        std::cout << name << ": " << id.serial << " " << id.wwn << "\n";
        if (!id.serial.empty() && id.serial != "(no IDENTIFY)") {
            EXPECT_TRUE(serials.emplace(id.serial, name).second)
                << id.serial << " on " << name << " and " << serials[id.serial];
        }
        if (id.wwn.find_first_not_of('0') != std::string::npos) {
            EXPECT_TRUE(wwns.emplace(id.wwn, name).second) << id.wwn << " on " << name << " and " << wwns[id.wwn];
        }
    }
    for (const auto& [name, lots] : log.lotsWritten)
        EXPECT_LE(lots, 1) << name << " was written by " << lots << " lots";
    // Every drive of the three lots was written, but the demo's second, which fails its flash module test.
    EXPECT_EQ(log.lotsWritten.size(), static_cast<std::size_t>(kPorts * kLots - 1));
    EXPECT_FALSE(log.lotsWritten.contains("ssd2"));

    // Started again with the last lot's drives in (each as its IDENTIFY read it): nothing runs by
    // itself, and the program says it waits for START. This process keeps the program folder's
    // instance lock for its life: the station's files go on in a copy of the folder.
    testsupport::TempDir station;
    fs::copy(home, station.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::remove(station.path() / app::kProgramFolderLockFile);
    std::string again = testsupport::ReadFile(home / "sim" / "demo.scenario");
    for (int p = 1; p <= kPorts; ++p) {
        const std::string name = "ssd" + std::to_string(p);
        const std::string serial = log.ids["cart" + std::to_string(kPorts * (kLots - 2) + p)].serial;
        const std::size_t at = again.find("serial = ", again.find("[drive " + name + "]"));
        again.replace(at, again.find('\n', at) - at, "serial = " + serial);
    }
    testsupport::WriteFile(station.path() / "sim" / "demo.scenario", again);
    std::string arg0 = VORLANE_EXE;
    char* argv[] = {arg0.data(), nullptr};
    int qargc = 1;
    QCoreApplication application(qargc, argv);
    const ProgramRun restart = ::RunProgramUntilShown(station.path(), {}, "the automatic start waits for START", 6000);
    EXPECT_FALSE(restart.ended) << restart.out;
    EXPECT_NE(restart.out.find("the automatic start waits for START: the drives in the sockets may be the last lot's"),
              std::string::npos)
        << restart.out;
    EXPECT_EQ(restart.out.find(": PASS "), std::string::npos) << restart.out;
}

INSTANTIATE_TEST_SUITE_P(CopyImage, LineProgram, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Ticked" : "NotTicked"; });

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
