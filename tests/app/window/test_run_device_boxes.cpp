// BarCodeInputMode 2: the serial numbers typed into the device boxes of the Seq. slots reach
// the drives the port mapping puts there, and a box's serial leaves with the drive it was
// written to. Through the window on the demo's drives: typing into the boxes, START, the
// drives taken away and put back, START again.
#include "serial_line_fixture.h"

namespace {

class DeviceBoxesTest : public SerialLineTest {};

TEST_F(DeviceBoxesTest, TypedBoxesReachTheirDrivesAndLeaveWithThem) {
    SetKeys(Home() / "MPTOOL.ini", {{"BarCodeInputMode", "2"}, {"EnAutoAlignmentByPortMapping", "1"}});
    OperatorAtPrompts([](int, int) { return std::nullopt; });
    auto form = ReadyForm();
    EXPECT_TRUE(asked_.empty()); // discovery asks nothing in this mode
    PortCheckBox[1]->setChecked(false);
    // The mapping put ports 1, 2 and 3 on Seq. 1, 2 and 3.
    ASSERT_EQ(AP_INIState.DevicePortNum[0], 1);
    ASSERT_EQ(AP_INIState.DevicePortNum[2], 3);
    Type(form->findChild<QLineEdit*>("Device1_SN"), "BOXA0001");
    Type(form->findChild<QLineEdit*>("Device3_SN"), "BOXC0003");

    Start(*form);
    // The run's redraws left the boxes as they were typed.
    EXPECT_EQ(form->findChild<QLineEdit*>("Device1_SN")->text().toStdString(), "BOXA0001");
    ASSERT_EQ(gPortDevInfo[0].nExecuteStatus, 1);
    ASSERT_EQ(gPortDevInfo[2].nExecuteStatus, 1);
    EXPECT_EQ(Booted("ssd1", 0).serial, "BOXA0001");
    EXPECT_EQ(Booted("ssd3", 2).serial, "BOXC0003");

    // The drives go, and others take their places: the boxes no longer hold what went with them.
    const int hub = scenario_->Hub("front");
    ASSERT_TRUE(scenario_->Fixture().Unplug(hub, 1));
    ASSERT_TRUE(scenario_->Fixture().Unplug(hub, 3));
    Pass(*form);
    EXPECT_EQ(form->findChild<QLineEdit*>("Device1_SN")->text().toStdString(), "");
    EXPECT_EQ(form->findChild<QLineEdit*>("Device3_SN")->text().toStdString(), "");
    ASSERT_TRUE(scenario_->Fixture().Plug(hub, 1));
    ASSERT_TRUE(scenario_->Fixture().Plug(hub, 3));
    Pass(*form);
    const std::size_t told = prompts_.Texts().size();
    const std::size_t written = scenario_->Drive("ssd1")->WrittenPageCount();
    Start(*form);
    EXPECT_EQ(Told(told), (std::vector<std::string>{"Load SN is empty,Port(1)", "Load SN is empty,Port(3)"}));
    EXPECT_EQ(scenario_->Drive("ssd1")->WrittenPageCount(), written);
}

} // namespace
