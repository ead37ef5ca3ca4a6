// The serial a run's records name, through START on the demo's simulated drives: the daily
// log's serial cell and the MES record's NewSN name the serial the run wrote into the drive,
// and a drive the run wrote none into is named by the serial read from it.
#include "demo_drives_fixture.h"
#include "platform/station_owners.h"
#include "sim/sim_boot_check.h"
#include "zavuv/ap_instance.h"
#include "zavuv/mode_control.h"
#include "zavuv/text_helpers.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QListWidget>
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;

class RunSerialRecordsTest : public DemoDrivesTest {
protected:
    // No serial read from a drive by an earlier test's window stays on a port.
    RunSerialRecordsTest() {
        for (AP_Instance_T& inst : AP_Instance)
            std::memset(inst.sOldSN, 0, sizeof inst.sOldSN);
    }
    // START through its button, with only the named items of the test-item list ticked (all
    // of them when none is named); the run's end is waited for.
    void Start(TMainForm& form, const std::set<std::string>& only = {}) {
        if (!only.empty())
            if (auto* list = form.findChild<QListWidget*>("FunCheckListBox"))
                for (int i = 0; i < list->count(); ++i)
                    list->item(i)->setCheckState(only.contains(list->item(i)->text().toStdString()) ? Qt::Checked
                                                                                                    : Qt::Unchecked);
        runs_ += 1;
        const int before = ended_;
        form.findChild<QAbstractButton*>("ExecuteButton")->click();
        ASSERT_TRUE(ProcessUntil([&] { return ended_ > before && !platform::Owners().AnyHeld(); }));
    }
    void Watch(TMainForm& form) {
        QObject::connect(&form, &TMainForm::consoleLine, [this](const QString& line) {
            ended_ += line.startsWith("Result: ") ? 1 : 0;
            if (line.contains(": PASS ") || line.contains(": FAIL "))
                portLines_.push_back(line.section(':', 0, 1).toStdString()); // "Port(n): PASS serial"
        });
    }
    // One cell of each port's line of the last run, by 1-based port: 4 the serial, 5 the WWN.
    std::map<int, std::string> Cells(std::size_t column = 4) const {
        std::string log;
        for (const auto& e : fs::directory_iterator(Home() / "log"))
            if (std::string text = testsupport::ReadFile(e.path()); text.find("StartTime") != std::string::npos)
                log = text;
        std::map<int, std::string> cells;
        std::stringstream lines(log);
        std::vector<std::string> all;
        for (std::string line; std::getline(lines, line);)
            all.push_back(line);
        // The last run's lines: the last three (the demo's three ports).
        for (std::size_t i = all.size() >= 3 ? all.size() - 3 : 0; i < all.size(); ++i) {
            std::vector<std::string> c;
            std::stringstream line(all[i]);
            for (std::string cell; std::getline(line, cell, '\t');)
                c.push_back(cell);
            if (c.size() > column && c[0].find_first_not_of("0123456789") == std::string::npos)
                cells[std::stoi(c[1])] = c[column]; // number, port, start, end, serial, WWN
        }
        return cells;
    }
    // The OldSN and NewSN of every MES record not seen before, as "old/new".
    std::multiset<std::string> NewMesRecords() {
        std::multiset<std::string> out;
        if (!fs::exists(Home() / "MES_Log"))
            return out;
        for (const auto& e : fs::directory_iterator(Home() / "MES_Log")) {
            if (!seen_.insert(e.path().filename().string()).second)
                continue;
            const std::string text = testsupport::ReadFile(e.path());
            const auto value = [&text](const std::string& key) {
                const std::size_t at = text.find("\n" + key + "=");
                if (at == std::string::npos)
                    return std::string("?");
                const std::size_t from = at + key.size() + 2;
                return text.substr(from, text.find('\r', from) - from);
            };
            out.insert(value("OldSN") + "/" + value("NewSN"));
        }
        return out;
    }

    int runs_ = 0;
    int ended_ = 0;
    std::vector<std::string> portLines_;
    std::set<std::string> seen_;
};

// The demo run: ports 1 and 3 pass their Download, port 2 (a CE that does not answer) fails
// before it. Then a re-test run (R/W Test only) on the same drives: it writes no serial and no
// WWN, so every record names the serial each drive carries from the first run and no WWN, and
// port 2's drive, which never got one and runs its loader, is named by none: not in the daily
// log, the MES logs, the run's console lines or its panel.
TEST_F(RunSerialRecordsTest, RecordsNameOnlySerialsTheDrivesCarry) {
    SetKeys(Home() / "MPTOOL.ini", {{"UIDAutoInc", "1"}});
    auto form = ReadyForm();
    Watch(*form);
    Start(*form);
    EXPECT_EQ(Cells(), (std::map<int, std::string>{{1, "YW_000000001"}, {2, ""}, {3, "YW_000000003"}}));
    EXPECT_EQ(Cells(5), (std::map<int, std::string>{{1, "000000000"}, {2, ""}, {3, "000000002"}}));
    EXPECT_EQ(NewMesRecords(), (std::multiset<std::string>{"/YW_000000001", "/", "VD1000000000000003  /YW_000000003"}));
    EXPECT_EQ(portLines_,
              (std::vector<std::string>{"Port(1): PASS YW_000000001", "Port(2): FAIL ", "Port(3): PASS YW_000000003"}));
    EXPECT_EQ(PortLEdit[1]->text().toStdString(), "");

    Start(*form, {"R/W Test"});
    EXPECT_EQ(Cells(), (std::map<int, std::string>{{1, "YW_000000001"}, {2, ""}, {3, "YW_000000003"}}));
    EXPECT_EQ(Cells(5), (std::map<int, std::string>{{1, ""}, {2, ""}, {3, ""}}));
    EXPECT_EQ(NewMesRecords(), (std::multiset<std::string>{"YW_000000001/", "/", "YW_000000003/"}));
}

// SNInherit, chosen on the Device Setting page after a first run: each drive's serial comes from
// the table page the first run's download left, its identify image's 20-byte field padded with
// blanks. The drive is given the field as it stands; the daily log, the console line and the MES
// record name the serial as the drive reports it in IDENTIFY.
TEST_F(RunSerialRecordsTest, AnInheritedSerialIsNamedWithoutItsFieldsBlanks) {
    auto form = ReadyForm();
    Watch(*form);
    Start(*form);
    auto* source = form->findChild<QComboBox*>("SNInputComboBox");
    ASSERT_NE(source, nullptr);
    source->setCurrentIndex(3); // from the drive's tables
    ASSERT_EQ(AP_INIState.bSNInherit, 1);
    portLines_.clear();
    NewMesRecords();
    Start(*form);
    EXPECT_EQ(Cells(), (std::map<int, std::string>{{1, "YW_000000001"}, {2, ""}, {3, "YW_000000003"}}));
    EXPECT_EQ(portLines_,
              (std::vector<std::string>{"Port(1): PASS YW_000000001", "Port(2): FAIL ", "Port(3): PASS YW_000000003"}));
    std::multiset<std::string> newSNs;
    for (const std::string& record : NewMesRecords())
        newSNs.insert(record.substr(record.find('/') + 1));
    EXPECT_EQ(newSNs, (std::multiset<std::string>{"YW_000000001", "", "YW_000000003"}));
    for (const auto& [drive, port] : {std::pair{"ssd1", 0}, std::pair{"ssd3", 2}}) {
        const sim::BootResult boot = sim::BootFromFlash(*scenario_->Drive(drive));
        ASSERT_TRUE(boot.booted) << drive << ": " << boot.reason;
        std::vector<uint8_t> id(512, 0);
        const std::lock_guard<platform::PortDeviceMutex> lock(platform::PortDeviceLock(port));
        ASSERT_TRUE(VP_Identify(static_cast<uint8_t>(port), id.data(), 1));
        EXPECT_EQ(TrimBlanks(IdentifySerialField(id)), Cells()[port + 1]) << drive;
    }
}

// The drive on port 3 (its serial read at discovery) leaves, and a drive in its boot loader
// takes the port: the records of a run that writes no serial name none for it, not the serial
// of the drive before it.
TEST_F(RunSerialRecordsTest, ADriveFoundInItsLoaderHasNoSerialOfItsPredecessor) {
    auto form = ReadyForm();
    Watch(*form);
    const int hub = scenario_->Hub("front");
    ASSERT_TRUE(scenario_->Fixture().Remove(hub, 3));
    form->EnumUSBDevice();
    ASSERT_TRUE(ProcessUntil([&] { return !form->PassInProgress() && gPortDevInfo[2].nPortChipConnect == 0; }));
    // A blank drive of the same kind: it powers up in its boot loader.
    sim::SimDriveConfig blank = scenario_->Drive("ssd3")->Config();
    blank.mode = sim::ControllerMode::Loader;
    blank.serial = "VD1000000000000009";
    ASSERT_NE(scenario_->Fixture().ShelveDrive("blank3", blank), nullptr);
    ASSERT_TRUE(scenario_->Fixture().Insert(hub, 3, "blank3"));
    form->EnumUSBDevice();
    ASSERT_TRUE(ProcessUntil([&] { return !form->PassInProgress() && gPortDevInfo[2].nPortChipConnect != 0; }));

    Start(*form, {"R/W Test"});
    EXPECT_EQ(Cells(), (std::map<int, std::string>{{1, ""}, {2, ""}, {3, ""}}));
    EXPECT_EQ(NewMesRecords(), (std::multiset<std::string>{"/", "/", "/"}));
}

} // namespace
