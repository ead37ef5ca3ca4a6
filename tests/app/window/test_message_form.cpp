// The partition notice on a simulated drive with a partition table: its tick clears the
// table through the volume layer (no shell), removes the script file and closes.
#include "dialogs/message_form.h"
#include "platform/debug_output.h"
#include "sim/sim_bus.h"
#include "sim/sim_fixture.h"
#include "support/settled_layout.h"
#include "window_fixture.h"

#include <QTimer>
#include <algorithm>
#include <fstream>
#include <iostream>

namespace {

class MessageFormTest : public WindowTest {
protected:
    MessageFormTest() {
        platform::SetDebuggerSink([this](std::string_view s) { log_ += std::string(s); });
        const int root = fx_.AddRootHub(4);
        drive_ = fx_.PlaceDrive(root, 1, "d1");
        fx_.AddPartition("d1", 1, 2048, 4096);
        host_ = fx_.PlaceDrive(root, 2, "host");
        fx_.AddPartition("host", 1, 2048, 4096);
        fx_.SetHostDisk("host");
    }
    ~MessageFormTest() override { platform::SetDebuggerSink({}); }
    bool Sector0Empty(const std::string& name) {
        const auto s = (name == "host" ? host_ : drive_)->ReadSectors(0, 1);
        return std::all_of(s.begin(), s.end(), [](uint8_t b) { return b == 0; });
    }
    std::string log_;
    sim::SimBus bus_;
    sim::SimFixture fx_{bus_};
    sim::ScopedSimFixture installed_{fx_};
    std::shared_ptr<sim::SimDrive> drive_;
    std::shared_ptr<sim::SimDrive> host_;
};

TEST_F(MessageFormTest, TheTickClearsTheTableRemovesTheScriptAndCloses) {
    TMessageForm form;
    EXPECT_EQ(form.windowTitle(), "Message");
    EXPECT_EQ(form.pos(), QPoint(10, 10));
    ASSERT_FALSE(Sector0Empty("d1"));
    const std::filesystem::path script = Home() / "dp.txt";
    std::ofstream(script) << "select disk 1\nclean\n";
    form.sScriptFile = script.string();
    form.action = DeleteLayoutAction("sim:d1");
    form.show();
    EXPECT_TRUE(form.WM_Timer1()->isActive());
    EXPECT_EQ(form.WM_Timer1()->interval(), 1000);
    EXPECT_NE(log_.find("TMessageForm       \n"), std::string::npos);
    const std::filesystem::path shot = std::filesystem::path(VORLANE_SCREENSHOT_DIR) / "message_form.png";
    std::filesystem::create_directories(shot.parent_path());
    EXPECT_TRUE(testsupport::SaveSettledPicture(form, shot));
    std::cout << "screenshot: " << shot.string() << std::endl;

    form.WM_Timer1Timer();
    EXPECT_TRUE(Sector0Empty("d1"));
    EXPECT_FALSE(std::filesystem::exists(script));
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.WM_Timer1()->isActive());
    EXPECT_NE(log_.find("Delete Partition: partition table cleared\n"), std::string::npos);
    EXPECT_NE(log_.find("Close WM windows \n"), std::string::npos);

    // The host's own disk is refused: logged, the script still removed, the notice closes.
    log_.clear();
    std::ofstream(script) << "clean\n";
    form.action = DeleteLayoutAction("sim:host");
    form.show();
    form.WM_Timer1Timer();
    EXPECT_FALSE(Sector0Empty("host"));
    EXPECT_FALSE(std::filesystem::exists(script));
    EXPECT_NE(log_.find("FAILED(DeleteDriveLayout)"), std::string::npos);
    EXPECT_FALSE(form.isVisible());

    // No script file: nothing is removed, the notice still closes; a notice closed before its
    // tick never runs the action.
    form.sScriptFile.clear();
    int runs = 0;
    form.action = [&runs] { return ++runs > 0; };
    form.show();
    form.WM_Timer1Timer();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(std::filesystem::exists(Home() / "MPTOOL.ini"));
    form.show();
    form.close();
    EXPECT_FALSE(form.WM_Timer1()->isActive());
}

} // namespace
