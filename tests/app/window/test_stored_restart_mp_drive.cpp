// K 3 on drives that an MP run with the sample settings produced: the settings such a run keeps
// in page 52 come back whole, START follows, the counters never go back and no serial number or
// WWN is handed out twice. A drive whose copy K 3 refuses is told, whichever port it is on.
#include "demo_drives_fixture.h"
#include "platform/station_owners.h"
#include "records/fixed_text.h"
#include "records/records.h"
#include "settings/serial_mask.h"
#include "sim/sim_boot_check.h"
#include "support/stored_loader_block.h"
#include "zavuv/ini_engine.h"
#include "zavuv/usb_topology_record.h"

#include <QAbstractButton>
#include <map>
#include <set>

namespace {

class StoredRestartMpDriveTest : public DemoDrivesTest {
protected:
    // Only the drives of the named ports (1-based) ticked.
    static void OnlyPorts(std::set<int> ports) {
        for (int k = 0; k < g_TotalPortCount; ++k)
            if (PortCheckBox[static_cast<std::size_t>(k)] != nullptr)
                PortCheckBox[static_cast<std::size_t>(k)]->setChecked(ports.contains(k + 1));
    }
    // A tool-bar button clicked; the run it starts is waited for.
    void ClickAndRun(TMainForm& form, const char* button) {
        const int before = runs_;
        auto* b = form.findChild<QAbstractButton*>(button);
        ASSERT_NE(b, nullptr) << button;
        ASSERT_TRUE(b->isVisibleTo(&form) && b->isEnabled()) << button;
        b->click();
        ASSERT_TRUE(ProcessUntil([&] { return runs_ > before && !platform::Owners().AnyHeld(); })) << button;
    }
    void Watch(TMainForm& form) {
        QObject::connect(&form, &TMainForm::consoleLine,
                         [this](const QString& line) { runs_ += line.startsWith("Result: ") ? 1 : 0; });
    }
    // The serial and WWN each passed port of the run was given; none given before.
    void NoteIssued(const std::set<int>& ports) {
        for (int port : ports) {
            const PortDevInfo& d = gPortDevInfo[port - 1];
            ASSERT_EQ(d.nExecuteStatus, 1) << "Port(" << port << ")";
            const std::string serial(d.sSerialNumber, strnlen(d.sSerialNumber, sizeof d.sSerialNumber));
            const std::string wwn(d.sWWN, strnlen(d.sWWN, sizeof d.sWWN));
            EXPECT_FALSE(serial.empty());
            EXPECT_FALSE(wwn.empty());
            EXPECT_TRUE(serials_.insert(serial).second) << "serial " << serial << " issued twice";
            EXPECT_TRUE(wwns_.insert(wwn).second) << "WWN " << wwn << " issued twice";
        }
    }
    static std::string SerialCounter() { return std::string(settings::FieldText(AP_INIState.SerialNum)); }
    static std::string WwnCounter() { return std::string(settings::FieldText(AP_INIState.UID)); }

    int runs_ = 0;
    std::set<std::string> serials_;
    std::set<std::string> wwns_;
};

// The sample settings (19.5 KB, more than the 16 KB that K 3 takes of page 52) with the K
// buttons on: an MP run on the first drive, another on the third that moves both counters on,
// then K 3 on the first drive through its button.
TEST_F(StoredRestartMpDriveTest, K3RestartsADriveTheDemoMpRunProduced) {
    SetKeys(Home() / "MPTOOL.ini", {{"EnK1K2K3", "1"}, {"UIDAutoInc", "1"}});
    ASSERT_GT(testsupport::ReadFile(Home() / "MPTOOL.ini").size(), 16384u);
    auto form = ReadyForm();
    Watch(*form);
    OnlyPorts({1});
    ClickAndRun(*form, "ExecuteButton");
    NoteIssued({1});
    // The drive is started again and runs the system firmware the run wrote.
    ASSERT_TRUE(sim::BootFromFlash(*scenario_->Drive("ssd1")).booted);
    OnlyPorts({3});
    ClickAndRun(*form, "ExecuteButton");
    NoteIssued({3});
    ASSERT_TRUE(sim::BootFromFlash(*scenario_->Drive("ssd3")).booted);
    const std::string stationSN = SerialCounter();
    const std::string stationUID = WwnCounter();

    std::map<std::string, std::string> leftAt; // MPTOOL.ini at each step of K 3
    TMainForm::SetRestartStepHook(
        [&](std::string_view step) { leftAt[std::string(step)] = testsupport::ReadFile(Home() / "MPTOOL.ini"); });
    const std::size_t asked = prompts_.Texts().size();
    OnlyPorts({1});
    ClickAndRun(*form, "K3_Btn");
    TMainForm::SetRestartStepHook({});
    for (std::size_t i = asked; i < prompts_.Texts().size(); ++i)
        EXPECT_FALSE(prompts_.Texts()[i].contains("refused")) << prompts_.Texts()[i].toStdString();
    for (const char* step : {"backup", "settings", "start"}) {
        ASSERT_TRUE(leftAt.contains(step)) << step;
        EXPECT_EQ(IniTextValue(leftAt[step], "Setting", "EnK1K2K3"), "1") << step;
        EXPECT_GE(CompareCounters(IniTextValue(leftAt[step], "DeviceSetting", "SerialNum").value_or(""), stationSN), 0)
            << step;
        EXPECT_GE(CompareCounters(IniTextValue(leftAt[step], "DeviceSetting", "UID").value_or(""), stationUID), 0)
            << step;
    }
    EXPECT_EQ(AP_INIState.bToolMode, 0);
    NoteIssued({1});
    EXPECT_GT(CompareCounters(SerialCounter(), stationSN), 0);
    EXPECT_GT(CompareCounters(WwnCounter(), stationUID), 0);
}

// Two drives in their system firmware whose copies K 3 refuses, one for its settings text and
// one for its image: each refusal is told, naming its port, and no run starts.
TEST_F(StoredRestartMpDriveTest, K3TellsEveryPortsRefusal) {
    auto form = ReadyForm();
    UntickFrom(0);
    const std::string wrongFlash = [&] {
        std::string text = testsupport::StoredSettingsText(Home() / "MPTOOL.ini", false);
        const std::size_t at = text.find("FlashUniName=");
        text.insert(at + 13, "X");
        return text;
    }();
    struct Drive {
        const char* name;
        std::string text;
        std::vector<uint8_t> image;
    };
    std::vector<uint8_t> badImage = testsupport::OnePartSysImage('1');
    badImage.assign(badImage.size(), 0x00); // no SYS tag
    const Drive drives[] = {
        {"ssd1", wrongFlash, testsupport::OnePartSysImage('1')},
        {"ssd3", testsupport::StoredSettingsText(Home() / "MPTOOL.ini", false), badImage},
    };
    std::vector<int> ports;
    for (const Drive& d : drives) {
        auto drive = scenario_->Drive(d.name);
        drive->SetMode(sim::ControllerMode::SystemFw);
        ASSERT_TRUE(testsupport::LaySysStoredBlock(*drive, d.text, d.image));
        for (int p = 0; p < g_TotalPortCount; ++p)
            if (std::string(gPortDevInfo[p].sDevicePath) == std::string("sim:") + d.name) {
                PortCheckBox[static_cast<std::size_t>(p)]->setChecked(true);
                ports.push_back(p);
            }
    }
    ASSERT_EQ(ports.size(), 2u);
    const std::size_t asked = prompts_.Texts().size();
    form->K3_BtnClick();
    std::vector<std::string> told;
    for (std::size_t i = asked; i < prompts_.Texts().size(); ++i)
        if (prompts_.Texts()[i].startsWith("K 3 refused"))
            told.push_back(prompts_.Texts()[i].toStdString());
    ASSERT_EQ(told.size(), 2u);
    EXPECT_NE(told[0].find("Port " + std::to_string(ports[0] + 1) + ": the settings text is for the flash"),
              std::string::npos)
        << told[0];
    EXPECT_NE(told[1].find("Port " + std::to_string(ports[1] + 1) + " block"), std::string::npos) << told[1];
    EXPECT_NE(told[1].find("no SYS tag"), std::string::npos) << told[1];
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_FALSE(form->RunCompleted());
}

} // namespace
