#pragma once
// The line with the automatic start on (EnAutoTest=3, the demo's three drives): its ticks, and
// what every lot left on the drives: each drive's IDENTIFY after each lot and the lots that wrote
// to it, so that no serial or WWN is found on two drives and no drive is written by two lots.
#include "drive_swap_fixture.h"

#include <QAbstractButton>

#include <map>
#include <set>
#include <string>

class AutoStartTest : public DriveSwapTest {
protected:
    AutoStartTest() {
        // Each drive its own WWN (the sample gives a lot one).
        SetKeys(Home() / "MPTOOL.ini", {{"EnAutoTest", "3"}, {"UIDAutoInc", "1"}});
        NoteDrives();
    }
    // The window after its first discovery, and the operator's Refresh: after a program start the
    // automatic start arms only once START or Refresh was pressed.
    std::unique_ptr<TMainForm> LineForm() {
        auto form = DriveSwapTest::LineForm();
        form->findChild<QAbstractButton*>("RefreshButton")->click();
        EXPECT_TRUE(ProcessUntil([&] { return !form->PassInProgress(); }));
        return form;
    }
    // The program started with the drives in their ports: its window after the first discovery,
    // whose lines the console kept (no Refresh pressed).
    std::unique_ptr<TMainForm> StartedSeen() {
        scenario_->Fixture().SetHostEvents(host_);
        auto form = NewForm();
        KeepConsole(*form);
        form->show();
        form->FormShow();
        form->OnTimer129();
        EXPECT_TRUE(ProcessUntil([&] { return form->DiscoveryDone() && !form->PassInProgress(); }));
        form->AttachDeviceEvents(&scenario_->Fixture());
        return form;
    }
    // The program closed and started again, the same drives in their ports: its first discovery
    // seen on the console.
    std::unique_ptr<TMainForm> Restart(std::unique_ptr<TMainForm> form) {
        form.reset();
        ResetProgramState();
        BarcodeInputBoxForm = &barcode_;
        console_.clear();
        return StartedSeen();
    }
    // What the drives hold now is no lot's (after the scenario changed).
    void NoteDrives() {
        pages_.clear();
        lotsWritten_.clear();
        ids_.clear();
        for (const std::string& name : scenario_->DriveNames())
            pages_[name] = scenario_->Drive(name)->WrittenPageCount();
    }

    // The automatic start's tick: a run when it is armed, to its end and the pass that follows it.
    void Tick(TMainForm& form) {
        form.AutoTestTimerTimer();
        ASSERT_TRUE(ProcessUntil([&] { return form.bRunInProgress == 0; }, kWholeRunMs));
        QCoreApplication::processEvents();
        ASSERT_TRUE(ProcessUntil([&] { return !form.PassInProgress(); }));
    }
    // Nothing clicked for two lots' time: the automatic start's ticks start no run.
    void NoFurtherRun(TMainForm& form) {
        const std::size_t lines = DailyLogLines().size();
        EXPECT_EQ(gZQGlobal.bAutoExecute, 0);
        for (int tick = 0; tick < 2; ++tick)
            ASSERT_NO_FATAL_FAILURE(Tick(form));
        EXPECT_EQ(DailyLogLines().size(), lines);
    }

    // The pass the operator's changes asked for arms the automatic start, and its lot runs once (to
    // rows lines of the daily log in all), and no further one.
    void NextLotRunsOnce(TMainForm& form, std::size_t rows) {
        ASSERT_NO_FATAL_FAILURE(Settle(form, 1500));
        EXPECT_EQ(gZQGlobal.bAutoExecute, 1);
        ASSERT_NO_FATAL_FAILURE(Tick(form));
        EXPECT_EQ(DailyLogLines().size(), rows);
        AfterLot();
        ASSERT_NO_FATAL_FAILURE(NoFurtherRun(form));
    }

    // The drive on each port of the hub (1-based), as the test put them.
    std::map<int, std::string> in_;
    // A lot has ended: the drives it wrote to are noted, each drive in a port is read by IDENTIFY.
    void AfterLot() {
        for (const std::string& name : scenario_->DriveNames()) {
            const std::size_t pages = scenario_->Drive(name)->WrittenPageCount();
            if (std::exchange(pages_[name], pages) != pages)
                ++lotsWritten_[name];
        }
        for (const auto& [port, name] : in_)
            ids_[name] = IdentifyOf(port - 1);
    }
    // No serial or WWN on two drives (but the serials the lots gave several drives on purpose, when
    // named), and no drive written by two lots.
    void ExpectEveryDriveItsOwn(const std::set<std::string>& givenToSeveral = {}) {
        for (const auto& [name, lots] : lotsWritten_)
            EXPECT_LE(lots, 1) << name << " was written by " << lots << " lots";
        std::map<std::string, std::string> serials, wwns;
        for (const auto& [name, id] : ids_) {
            if (!id.serial.empty() && id.serial != "(no IDENTIFY)" && givenToSeveral.count(id.serial) == 0) {
                EXPECT_TRUE(serials.emplace(id.serial, name).second)
                    << id.serial << " on " << name << " and " << serials[id.serial];
            }
            if (id.wwn.find_first_not_of('0') != std::string::npos) {
                EXPECT_TRUE(wwns.emplace(id.wwn, name).second) << id.wwn << " on " << name << " and " << wwns[id.wwn];
            }
        }
    }
    // The operator swaps the drive of a port for one from the cart.
    void SwapIn(int port, const char* drive) {
        ASSERT_NO_FATAL_FAILURE(Swap(port, drive));
        in_[port] = drive;
    }
    // The operator puts a drive from the cart into an empty port.
    void PutIn(int port, const char* drive) {
        ASSERT_TRUE(scenario_->Fixture().Insert(Front(), port, drive));
        QCoreApplication::processEvents();
        in_[port] = drive;
    }
    static inline const QString kWaitsForStart =
        "the automatic start waits for START: the drives in the sockets may be the last lot's";
    qsizetype GateLines(qsizetype from = 0) const { return console_.mid(from).count(kWaitsForStart); }

private:
    std::map<std::string, std::size_t> pages_;
    std::map<std::string, int> lotsWritten_;
    std::map<std::string, Identity> ids_;
};
