// Copy Image ticked: after the run the passed drives are brought into their system firmware,
// formatted by the program folder's scripts and given its copy/ folder. Each passed port gets
// its own outcome, and everything the run writes for the port after the batch carries it: the
// port's result line (its panel's caption), the daily log and its CopyImage cell, result.ini,
// the PASS/FAIL marker, the yield counters and the MES station log.
#include "drive_swap_fixture.h"
#include "mprun/yield_file.h"
#include "platform/pass_through.h"
#include "support/loader_bridge_drives.h"

#include <QListWidget>
#include <fstream>
#include <map>

namespace {

class RunCopyImageTest : public DriveSwapTest {
protected:
    // Drives d0, d1 and d2 carry their system firmware; d2 leaves the bus at the jump to it after the
    // run and is not seen again (its socket holds no disk: the batch leaves it out).
    RunCopyImageTest() {
        std::string text = LoaderBridgeDrives(3);
        for (const char* d : {"[drive d0]", "[drive d1]", "[drive d2]"}) {
            const std::size_t at = text.find("mode = loader\n", text.find(d));
            text.replace(at, 14, "mode = gdp\nflash-firmware = system\nmodel = Dravo SSD 256GB\n");
        }
        UseScenario(text, "h1");
        host_ = {true, 0u, false};
        sim::FaultRule gone;
        gone.match = sim::FaultMatchKind::VendorOpcode;
        gone.code = 0x83;
        gone.action = sim::FaultAction::Vanish;
        gone.skip = 1; // the run's own jump
        scenario_->Drive("d2")->AddFault(gone);
        SetKeys(Home() / "MPTOOL.ini",
                {{"EnCopyImage", "1"}, {"EnOutputAutoMPResult", "1"}, {"EnTenloweLogResult", "1"}});
    }
    // A script of the program folder that notes its name and arguments; it fails once when the
    // file "fail-<name>" is there (its first call: the batch's first port, or cre.txt).
    void Script(const char* name) {
        const std::filesystem::path file = Home() / name;
        std::ofstream(file) << "#!/bin/sh\nd=\"$(dirname \"$0\")\"\nn=\"$(basename \"$0\")\"\n"
                               "echo \"$n $*\" >> \"$d/scripts.log\"\n"
                               "if [ -e \"$d/fail-$n\" ]; then rm \"$d/fail-$n\"; exit 3; fi\nexit 0\n";
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    }
    void AllScripts() {
        for (const char* s : {"diskf.sh", "diskset.sh", "diskpart.sh", "xcopy.sh"})
            Script(s);
        std::filesystem::create_directories(Home() / "copy");
        testsupport::WriteFile(Home() / "copy" / "image.txt", "image");
    }
    std::unique_ptr<TMainForm> CopyImageForm() {
        auto form = LineForm();
        TickOnly(*form, {"Bus Interface Test", "Copy Image"});
        QObject::connect(form.get(), &TMainForm::consoleLine, [this](const QString& l) { console_ << l; });
        return form;
    }
    std::string NodeOf(int port) { return scenario_->Fixture().DiskPathOf(Front(), port); }
    static std::string DiskNumberOf(const std::string& node) {
        platform::StorageDeviceNumber n;
        return platform::GetStorageDeviceNumber(node, n) == platform::IoStatus::Ok ? std::to_string(n.DeviceNumber)
                                                                                   : "none";
    }
    std::vector<std::string> Markers(const char* kind) const {
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::directory_iterator(Home() / "log"))
            if (e.path().filename().string().ends_with(std::string("_") + kind + ".log"))
                found.push_back(e.path().filename().string());
        return found;
    }
};

constexpr const char* kCopyFail = "(I00) Copy Image Fail";

// Port 1's own format script fails, port 2's steps all run, port 3's drive does not come up in
// its system firmware: ports 1 and 3 fail on the Copy Image row everywhere, port 2 passes.
TEST_F(RunCopyImageTest, EachPassedPortCarriesItsOwnCopyOutcome) {
    AllScripts();
    testsupport::WriteFile(Home() / "fail-diskf.sh", "");
    const mprun::YieldCounters before = mprun::ReadYieldFile(Home() / "log" / mprun::kYieldFileName);
    auto form = CopyImageForm();
    ASSERT_EQ(AP_INIState.enTestItemIndex[20], 1);
    Start(*form);

    // Each port's steps on its own disk: the format scripts name the two ports' disks.
    const std::string log = testsupport::ReadFile(Home() / "scripts.log");
    const std::string d0 = DiskNumberOf(NodeOf(1)), d1 = DiskNumberOf(NodeOf(2));
    ASSERT_NE(d0, d1);
    EXPECT_EQ(log, "diskf.sh " + d0 + " \ndiskf.sh " + d1 + " \ndiskset.sh  " + d1 + "\ndiskpart.sh " +
                       (Home() / "cre.txt").string() + "\nxcopy.sh " + (Home() / "copy").string() + " \ndiskpart.sh " +
                       (Home() / "set.txt").string() + "\n");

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
    std::size_t fails = 0;
    for (std::size_t at = ini.find(std::string("=") + kCopyFail); at != std::string::npos;
         at = ini.find(std::string("=") + kCopyFail, at + 1))
        ++fails;
    EXPECT_EQ(fails, 2u) << ini;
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
    EXPECT_FALSE(std::filesystem::exists(Home() / "scripts.log"));
}

} // namespace
