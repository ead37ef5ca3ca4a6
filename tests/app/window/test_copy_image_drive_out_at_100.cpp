// Copy Image on a line whose hand takes each drive out of its port at the hub as soon as its
// gauge reads 100, during the batch as after it. A port that fails its own step while the others
// still work (its diskf.sh, its diskset.sh, its xcopy.sh) shows its failure at once, its panel
// red, but its gauge stays short of 100 while a station script that may name its disk is still to
// run: set.txt once its diskset.sh ran, cre.txt once its diskf.sh ran. Taken out at 100, it fails
// no other port: every other drive is copied and passes, and the failed port's records name its
// own failure. A copy script whose output goes through a logging child of its own, which ends a
// moment after the script, passes.
#include "drive_swap_fixture.h"
#include "support/loader_bridge_drives.h"
#include "support/temp_dir.h"

#include <QProgressBar>
#include <fstream>
#include <map>

namespace {

namespace fs = std::filesystem;

const char* const kLineDrives[] = {"d0", "d1", "d2"};

class DriveOutAt100Test : public DriveSwapTest {
protected:
    // Drives d0, d1 and d2 on ports 1 to 3 carry their system firmware.
    DriveOutAt100Test() {
        UseScenario(SystemFirmwareBridgeDrives(3), "h1");
        host_ = {true, 0u, false};
        SetKeys(Home() / "MPTOOL.ini", {{"EnCopyImage", "1"}});
        // Every script notes its call; "fail-<script>" fails its next call (port 1's, the first),
        // and "pause-<its last argument's name>" holds it at its end until "go-<that name>".
        // diskf.sh has the line's stand-in give its disk a partition; xcopy.sh copies.
        const std::string head =
            "#!/bin/sh\nd=\"$(dirname \"$0\")\"\nn=\"$(basename \"$0\")\"\necho \"$n $*\" >> \"$d/scripts.log\"\n"
            "for a; do :; done\na=\"$(basename \"$a\")\"\n";
        const std::string tail = "if [ -e \"$d/fail-$n\" ]; then rm \"$d/fail-$n\"; exit 3; fi\n"
                                 "if [ -e \"$d/pause-$a\" ]; then : > \"$d/paused-$a\"\n"
                                 "  while [ ! -e \"$d/go-$a\" ]; do sleep 0.02; done; fi\nexit 0\n";
        Write("diskf.sh", head +
                              "mkdir -p \"$d/agent\"\nprintf '%s' \"$1\" > \"$d/agent/$a.part\"\n"
                              "mv \"$d/agent/$a.part\" \"$d/agent/$a.req\"\n"
                              "while [ ! -e \"$d/agent/$a.done\" ]; do sleep 0.02; done\nrm -f \"$d/agent/$a.done\"\n" +
                              tail);
        Write("diskset.sh", head + tail);
        Write("diskpart.sh", head + tail);
        Write("xcopy.sh", head + "cp -R \"$1\"/. \"$2\"/ || exit 4\n" + tail);
        fs::create_directories(Home() / "copy");
        testsupport::WriteFile(Home() / "copy" / "image.txt", "image");
        hand_.setInterval(2);
        QObject::connect(&hand_, &QTimer::timeout, [this] { Hand(); });
        hand_.start();
    }
    void Write(const char* name, const std::string& body) {
        std::ofstream(Home() / name) << body;
        fs::permissions(Home() / name, fs::perms::owner_all);
    }
    static int Gauge(int port) { return PortCGuage[static_cast<std::size_t>(port)]->value(); }
    // The line: a format request gives the disk its node names a partition; a drive whose gauge
    // was seen short of 100 in a run is taken out as soon as it reads 100 (its scripts' lines so
    // far are noted).
    void Hand() {
        std::error_code ec;
        if (fs::is_directory(Home() / "agent", ec))
            for (const auto& e : fs::directory_iterator(Home() / "agent", ec)) {
                if (e.path().extension() != ".req")
                    continue;
                const std::string node = testsupport::ReadFile(e.path());
                for (const char* drive : kLineDrives)
                    if (scenario_->Fixture().DiskNode(std::string("sim:") + drive) == node)
                        scenario_->Fixture().AddPartition(drive, 1, 2048, 8192, 0x83);
                fs::remove(e.path(), ec);
                testsupport::WriteFile(fs::path(e.path()).replace_extension(".done"), "");
            }
        if (form_ == nullptr)
            return;
        for (int p = 0; p < 3; ++p) {
            if (form_->bRunInProgress != 0 && Gauge(p) < 100)
                low_.insert(p);
            if (Gauge(p) == 100 && low_.contains(p) && !takenOut_.contains(p)) {
                takenOut_[p] = testsupport::ReadFile(Home() / "scripts.log");
                EXPECT_TRUE(scenario_->Fixture().Remove(Front(), p + 1)) << p;
            }
        }
    }
    bool Red(int port) const {
        return PortPanel[static_cast<std::size_t>(port)]->palette().color(QPalette::Window) == QColor(255, 0, 0);
    }
    ~DriveOutAt100Test() override { hand_.stop(); }

    QTimer hand_;
    TMainForm* form_ = nullptr;
    std::set<int> low_;
    std::map<int, std::string> takenOut_; // the scripts' lines when the port's drive was taken out
};

struct PortOneFails {
    const char* name;
    const char* script; // the script that fails on port 1
    const char* heldFor;
    const char* why;
};

class FailedDriveOutAt100Test : public DriveOutAt100Test, public ::testing::WithParamInterface<PortOneFails> {};

TEST_P(FailedDriveOutAt100Test, ItsGaugeStaysShortOf100UntilTheStationScriptThatMayNameItHasRun) {
    const PortOneFails& f = GetParam();
    const std::string script = f.script;
    auto form = LineForm();
    form_ = form.get();
    KeepConsole(*form);
    TickOnly(*form, {"Bus Interface Test", "Copy Image"});
    testsupport::WriteFile(Home() / ("fail-" + script), "");
    // The station script that may name port 1's disk waits at its end; with cre.txt, port 3's copy
    // waits too (port 1 must be out by then).
    const std::string held = f.heldFor;
    testsupport::WriteFile(Home() / ("pause-" + held), "");
    if (held == "cre.txt")
        testsupport::WriteFile(Home() / "pause-Port_3", "");
    form->findChild<QAbstractButton*>("ExecuteButton")->click();
    // A script held at its end, or a run that ended without it.
    const auto reached = [&](const std::string& name) {
        EXPECT_TRUE(ProcessUntil([&] { return fs::exists(Home() / name) || form->bRunInProgress == 0; }, kWholeRunMs));
        return fs::exists(Home() / name);
    };
    ASSERT_TRUE(reached("paused-" + held)) << testsupport::ReadFile(Home() / "scripts.log");
    QCoreApplication::processEvents();
    // The failure shows at once: its line, its panel red; its drive stays in, short of 100.
    const std::string told = std::string("Port(1): Copy Image Fail (") + f.why +
                             "): keep the drive in until its gauge reads 100 (" + held + " is still to run)";
    EXPECT_TRUE(console_.contains(QString::fromStdString(told))) << console_.join("\n").toStdString();
    EXPECT_TRUE(Red(0));
    EXPECT_EQ(Gauge(0), 90);
    EXPECT_FALSE(takenOut_.contains(0));
    testsupport::WriteFile(Home() / ("go-" + held), "");
    if (held == "cre.txt") {
        ASSERT_TRUE(reached("paused-Port_3")) << testsupport::ReadFile(Home() / "scripts.log");
        EXPECT_TRUE(ProcessUntil([&] { return takenOut_.contains(0); })); // at 100 after cre.txt
        EXPECT_EQ(Gauge(1), 90);
        EXPECT_EQ(Gauge(2), 90);
        testsupport::WriteFile(Home() / "go-Port_3", "");
    }
    ASSERT_TRUE(ProcessUntil([&] { return form->bRunInProgress == 0; }, kWholeRunMs));
    ASSERT_TRUE(ProcessUntil([&] { return !form->PassInProgress() && takenOut_.size() == 3; }));

    // Port 1 left at 100, once the script that may name it had ended (and before set.txt, when
    // only cre.txt may).
    const std::string creLine = "diskpart.sh " + (Home() / "cre.txt").string() + "\n";
    const std::string setLine = "diskpart.sh " + (Home() / "set.txt").string() + "\n";
    const std::string& atOut = takenOut_[0];
    EXPECT_NE(atOut.find(held == "cre.txt" ? creLine : setLine), std::string::npos) << atOut;
    if (held == "cre.txt") {
        EXPECT_EQ(atOut.find(setLine), std::string::npos) << atOut;
    }
    // Every other drive was copied and passed, taken out at 100 as well.
    const std::string log = testsupport::ReadFile(Home() / "scripts.log");
    EXPECT_NE(log.find(setLine), std::string::npos) << log;
    // Port 1's records name its own failure, nothing of its drive's leaving.
    EXPECT_EQ(ResultLine(0), std::string("FAIL : (I00) Copy Image Fail (") + f.why + ")");
    for (int p : {1, 2}) {
        EXPECT_EQ(ResultLine(p).rfind("PASS", 0), 0u) << ResultLine(p);
        EXPECT_EQ(scenario_->Fixture().PartitionFiles(kLineDrives[p], 1),
                  (std::map<std::string, std::string>{{"image.txt", "image"}}))
            << kLineDrives[p];
    }
    EXPECT_EQ(DailyCells("CopyImage"),
              (std::map<std::string, std::string>{{"1", "Fail"}, {"2", "Pass"}, {"3", "Pass"}}));
    EXPECT_EQ(NewMesValues("ErrorDesc"), (std::multiset<std::string>{"I00", "", ""}));
}

INSTANTIATE_TEST_SUITE_P(Window, FailedDriveOutAt100Test,
                         ::testing::Values(PortOneFails{"Diskset", "diskset.sh", "set.txt", "its format script failed"},
                                           PortOneFails{"Xcopy", "xcopy.sh", "set.txt", "its copy failed"},
                                           PortOneFails{"Diskf", "diskf.sh", "cre.txt", "its format script failed"}),
                         [](const auto& i) { return std::string(i.param.name); });

// xcopy.sh sends its output through a logging child of its own, as bash scripts do, whose end
// comes a second after the script's (a loaded machine's tee): no port fails, and the log holds
// every copy's line.
TEST_F(DriveOutAt100Test, ACopyScriptsOwnLoggingChildIsNoLeftover) {
    fs::create_directories(Home() / "slow");
    Write("slow/tee", "#!/bin/sh\n/usr/bin/tee \"$@\"\nsleep 1\n");
    Write("xcopy.sh", "#!/bin/bash\nd=\"$(dirname \"$0\")\"\nPATH=\"$d/slow:$PATH\"\n"
                      "exec > >(tee -a \"$d/xcopy.log\") 2>&1\n"
                      "echo \"copy onto $2\"\ncp -R \"$1\"/. \"$2\"/ || exit 4\n");
    auto form = LineForm();
    form_ = form.get();
    KeepConsole(*form);
    TickOnly(*form, {"Bus Interface Test", "Copy Image"});
    Start(*form);
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(ResultLine(p).rfind("PASS", 0), 0u) << ResultLine(p);
    const std::string log = testsupport::ReadFile(Home() / "xcopy.log");
    for (const char* port : {"Port_1", "Port_2", "Port_3"})
        EXPECT_NE(log.find(std::string("copy onto ") + (Home() / "mnt" / port).string() + "\n"), std::string::npos)
            << log;
    for (const char* drive : kLineDrives)
        EXPECT_EQ(scenario_->Fixture().PartitionFiles(drive, 1).size(), 1u) << drive;
}

} // namespace
