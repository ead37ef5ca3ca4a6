#pragma once
// The demo's drives with others of their kind on the operator's cart, and the window's device
// events attached as the program attaches them: a line that takes drives out of their ports and
// puts new ones in, during a run (a worker held at a chosen request), while a prompt is open,
// or with the settle delay passing on the clock. The drives re-enumerate at their own mode
// changes, as real ones do, under the device paths the test chooses (host_).
#include "holding_clock.h"
#include "mprun/worker_registry.h"
#include "serial_line_fixture.h"
#include "sim/sim_faults.h"

#include <QTimer>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

class DriveSwapTest : public SerialLineTest {
protected:
    // A wait as long as this is held: a worker whose drive takes it stops there.
    static constexpr uint32_t kHeldMs = 3600000;

    DriveSwapTest() { UseScenario(testsupport::ReadFile(Home() / "sim" / "demo.scenario") + Cart(), "front"); }
    // The station's fixture in place of the demo's (the drives on the ports of hub).
    void UseScenario(const std::string& text, const char* hub) {
        installed_.reset();
        std::string error;
        Install(sim::LoadScenario(text, error), error);
        hub_ = hub;
    }
    ~DriveSwapTest() override { clock_.Release(); }

    // Blank drives as the demo's first (new1 .. new3) and drives running their system firmware
    // as its third (sys1 .. sys3), each with a serial of its own.
    static std::string Cart() {
        std::string s;
        for (int n = 1; n <= 3; ++n) {
            const std::string k = std::to_string(n);
            s += "[drive new" + k +
                 "]\non = shelf\nbridge = 7\nmode = loader\nflash = wbg\nserial = VD200000000000000" + k +
                 "\nseed = 2" + k + "\nresult-run = 1900\ndco = 32\nsealed-code = yes\nthermal = 0x0321\n";
            s += "[drive sys" + k +
                 "]\non = shelf\nbridge = 13\nmode = system\nflash = wbg\nmodel = Dravo SSD 256GB\n"
                 "serial = VD300000000000000" +
                 k + "\nfirmware = VOR10\nsectors = 500118192\nseed = 3" + k +
                 "\nresult-run = 1900\ndco = 32\nsealed-code = yes\nthermal = 0x0654\n";
        }
        return s;
    }
    // The window after its first discovery, with the fixture's device events reaching it.
    std::unique_ptr<TMainForm> LineForm() {
        scenario_->Fixture().SetHostEvents(host_);
        auto form = ReadyForm();
        form->AttachDeviceEvents(&scenario_->Fixture());
        return form;
    }
    int Front() { return scenario_->Hub(hub_); }
    // The operator takes the drive out of a port of the hub and puts a cart drive in, apartMs later.
    void Swap(int port, const char* drive, uint64_t apartMs = 0) {
        ASSERT_TRUE(scenario_->Fixture().Remove(Front(), port));
        QCoreApplication::processEvents();
        clock_.Advance(apartMs);
        ASSERT_TRUE(scenario_->Fixture().Insert(Front(), port, drive));
        QCoreApplication::processEvents();
    }
    // The operator changes the drive on a port while no device event reaches the window (they
    // are lost); then another port's change (the keyboard's) starts a pass, which finds the
    // port occupied.
    void SwapUnseen(TMainForm& form, int port, const char* drive) {
        form.AttachDeviceEvents(nullptr);
        ASSERT_NO_FATAL_FAILURE(Swap(port, drive));
        form.AttachDeviceEvents(&scenario_->Fixture());
        ASSERT_TRUE(scenario_->Fixture().Unplug(Front(), 4)); // the keyboard
        ASSERT_TRUE(scenario_->Fixture().Plug(Front(), 4));
        QCoreApplication::processEvents();
        ASSERT_NO_FATAL_FAILURE(Settle(form, 1500));
    }
    // START refuses the drive now on a port with the messages told, and writes nothing to it.
    void StartRefuses(TMainForm& form, const char* drive, const std::vector<std::string>& told) {
        const std::size_t from = prompts_.Texts().size();
        const std::size_t untouched = scenario_->Drive(drive)->WrittenPageCount();
        Start(form);
        EXPECT_EQ(Told(from), told);
        EXPECT_EQ(scenario_->Drive(drive)->WrittenPageCount(), untouched);
    }
    // The settle delay passes on the clock: the pass the changes asked for runs to its end. Every
    // wait of the program's threads moves the test clock on too, so on a loaded machine the
    // timer may have found the delay passed and run that pass already (the timer then stopped).
    void Settle(TMainForm& form, uint64_t ms) {
        const int passes = form.DiscoveryPasses();
        clock_.Advance(ms);
        auto* t = form.findChild<QTimer*>(QStringLiteral("DeviceChangeSettleTimer"));
        ASSERT_NE(t, nullptr);
        if (t->isActive())
            t->start(0);
        ASSERT_TRUE(ProcessUntil(
            [&] { return !form.PassInProgress() && (form.DiscoveryPasses() > passes || !t->isActive()); }));
    }
    // The drive's worker stops at its first request with this vendor opcode (any request: none)
    // until Release.
    void HoldAt(const char* drive, std::optional<uint8_t> opcode) {
        sim::FaultRule hold;
        hold.match = opcode ? sim::FaultMatchKind::VendorOpcode : sim::FaultMatchKind::Any;
        hold.code = opcode.value_or(0);
        hold.action = sim::FaultAction::Delay;
        hold.delayMs = kHeldMs;
        hold.times = 1;
        scenario_->Drive(drive)->AddFault(hold);
        clock_.Hold(kHeldMs);
    }
    // The operator changes port's drive for another one once whatever talks to a drive held by
    // HoldAt waits there, and lets it go on: for work that holds the window's own thread.
    std::thread SwapWhenHeld(int port, const char* drive) {
        return std::thread([this, port, drive] {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWholeRunMs);
            while (clock_.Waiting() == 0 && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_TRUE(scenario_->Fixture().Remove(Front(), port));
            EXPECT_TRUE(scenario_->Fixture().Insert(Front(), port, drive));
            clock_.Release();
        });
    }
    // START clicked; returns once the held worker waits and the port's worker (if any) has ended.
    void StartUntilEnded(TMainForm& form, int port = -1) {
        form.findChild<QAbstractButton*>("ExecuteButton")->click();
        ASSERT_TRUE(ProcessUntil([&] {
            return clock_.Waiting() == 1 && (port < 0 || form.RunWorkerRegistry().ExitCode(port) == THREAD_EXIT_DONE);
        }));
    }
    // The port's worker (0-based port) has ended its work on the drive: its device lock is free.
    static bool WorkDone(TMainForm& form, int port) {
        if (form.RunWorkerRegistry().ExitCode(port) == STILL_ACTIVE)
            return false;
        platform::PortDeviceMutex& lock = platform::PortDeviceLock(port);
        if (!lock.try_lock())
            return false;
        lock.unlock();
        return true;
    }
    // The held worker goes on; the run ends, with the pass that follows it when drives changed.
    void ReleaseToTheEnd(TMainForm& form) {
        clock_.Release();
        ASSERT_TRUE(ProcessUntil([&] { return form.bRunInProgress == 0; }, kWholeRunMs));
        QCoreApplication::processEvents(); // the pass a change during the run asks for starts
        ASSERT_TRUE(ProcessUntil([&] { return !form.PassInProgress(); }));
    }

    // The drive fails its flash module test from now on: no flash answers its ID.
    void FailFlashModuleTest(const char* drive) {
        sim::FaultRule flashId;
        flashId.match = sim::FaultMatchKind::VendorOpcode;
        flashId.code = 0x88;
        scenario_->Drive(drive)->AddFault(flashId);
    }
    // The ports asked at the bar-code prompts since the from-th prompt.
    std::vector<int> AskedSince(std::size_t from) const {
        return {asked_.begin() + static_cast<std::ptrdiff_t>(from), asked_.end()};
    }
    // The serial-number box of a Seq. slot (BarCodeInputMode 2).
    static QLineEdit* Box(TMainForm& form, int seq) {
        return form.findChild<QLineEdit*>(QString("Device%1_SN").arg(seq));
    }

    std::string hub_;
    // Drive paths named after the drive; drives re-enumerate at once at their mode changes.
    sim::SimFixture::HostEvents host_{false, 0u, false};
    HoldingClock clock_; // hides the window tests' virtual clock
    platform::ScopedClock heldClock_{clock_};
};
