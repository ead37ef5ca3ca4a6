// A line written for a port names the drive its socket holds at that moment. A port whose drive
// is gone by then is named by its socket ("usb-1-1.1"), never by the node the pass bound: the
// kernel gives that number to the next drive that arrives, here another port's. result.ini,
// sort_result.ini and the panel's tooltip, on drives whose nodes are numbered as the kernel
// numbers them.
#include "drive_swap_fixture.h"
#include "records/ap_rdt_param.h"
#include "support/loader_bridge_drives.h"

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

namespace {

class SocketResultKeysTest : public DriveSwapTest {
protected:
    // Drives d0 and d1 on the first two sockets of hub h1 (on root port 1), numbered paths, the
    // drives off the bus for 100 ms at their mode changes (back on the lowest free number).
    SocketResultKeysTest() {
        UseScenario(LoaderBridgeDrives(2), "h1");
        host_ = {true, 100u, false};
    }
    std::string NodeOf(int port) { return scenario_->Fixture().DiskPathOf(Front(), port); }
    // The keys of an INI's [Result] lines, with their values; a key written twice fails the test.
    static std::map<std::string, std::string> ResultLines(const std::string& ini) {
        std::map<std::string, std::string> lines;
        std::size_t at = 0;
        while (at < ini.size()) {
            std::size_t end = ini.find("\r\n", at);
            if (end == std::string::npos)
                end = ini.size();
            const std::string line = ini.substr(at, end - at);
            at = end + 2;
            const std::size_t eq = line.find('=');
            if (eq == std::string::npos)
                continue;
            EXPECT_TRUE(lines.emplace(line.substr(0, eq), line.substr(eq + 1)).second) << "written twice: " << line;
        }
        return lines;
    }
    static std::string Tooltip(int port) { return PortPanel[static_cast<std::size_t>(port)]->toolTip().toStdString(); }
};

// Port 1's drive fails and is taken out after its worker ended; port 2's drive, held before its
// first jump, then comes back on the number port 1's drive had, and keeps it. result.ini keys port 1 by its socket and
// port 2 by that number, each with its own verdict.
TEST_F(SocketResultKeysTest, ResultIniKeysAGonePortByItsSocket) {
    SetKeys(Home() / "MPTOOL.ini", {{"EnOutputAutoMPResult", "1"}});
    FailFlashModuleTest("d0");
    auto form = LineForm();
    ASSERT_EQ(std::string(gPortDevInfo[0].sDevicePath), "sim:/dev/sg0");
    HoldAt("d1", 0x82); // port 2's jump into its program RAM
    StartUntilEnded(*form, 0);
    ASSERT_TRUE(scenario_->Fixture().Remove(Front(), 1));
    ReleaseToTheEnd(*form);
    ASSERT_EQ(gPortDevInfo[1].nExecuteStatus, 1);
    ASSERT_EQ(NodeOf(2), "sim:/dev/sg0"); // the number port 1's drive was bound to

    const auto lines = ResultLines(testsupport::ReadFile(Home() / "result.ini"));
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_TRUE(lines.count("usb-1-1.1")) << testsupport::ReadFile(Home() / "result.ini");
    EXPECT_NE(lines.at("usb-1-1.1").find("Fail"), std::string::npos);
    ASSERT_TRUE(lines.count("sim:/dev/sg0"));
    EXPECT_TRUE(lines.at("sim:/dev/sg0").starts_with("Pass")) << lines.at("sim:/dev/sg0");
}

// The SORT status check reads both drives; before its lines are written port 1's drive is taken
// out and port 2's re-enumerates onto the number port 1's drive had. sort_result.ini keys port 1
// by its socket, and the panels' tooltips name the same.
TEST_F(SocketResultKeysTest, SortResultIniAndTooltipKeyAGonePortByItsSocket) {
    for (const char* d : {"d0", "d1"})
        scenario_->Drive(d)->SetMode(sim::ControllerMode::RdtSort);
    scenario_->Drive("d0")->SetSortStatusSequence({5});
    scenario_->Drive("d1")->SetSortStatusSequence({2});
    auto form = LineForm();
    ASSERT_EQ(Tooltip(0), "sim:/dev/sg0");
    ASSERT_EQ(Tooltip(1), "sim:/dev/sg1");
    AP_INIState.EnOutputAutoSORTResult = 1;
    AP_RDT_Param.AutoSorting = 1;
    std::atomic<bool> crossed{false};
    form->SetSortStatusWorkerEnd([this, &crossed] {
        EXPECT_TRUE(scenario_->Fixture().Remove(Front(), 1));
        EXPECT_TRUE(scenario_->Fixture().Reenumerate(Front(), 2));
        crossed = true;
    });
    form->SORTStatusClick();
    // The worker posts its records to this thread, then crosses the drives: the records wait in
    // the queue until the crossing is done, so the lines are written after it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!crossed && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(crossed);
    ASSERT_TRUE(ProcessUntil([&] { return std::filesystem::exists(Home() / "sort_result.ini"); }));
    AP_RDT_Param.AutoSorting = 0;
    ASSERT_EQ(NodeOf(2), "sim:/dev/sg0");

    const auto lines = ResultLines(testsupport::ReadFile(Home() / "sort_result.ini"));
    EXPECT_EQ(lines, (std::map<std::string, std::string>{{"usb-1-1.1", "Pass"}, {"sim:/dev/sg0", "Fail"}}));
    EXPECT_EQ(Tooltip(0), "usb-1-1.1");
    EXPECT_EQ(Tooltip(1), "sim:/dev/sg0");
}

} // namespace
