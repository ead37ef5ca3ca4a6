#include "mprun/run_controller.h"

#include "mprun/drive_maintenance.h"
#include "mprun/port_disk.h"

#include "platform/clock.h"
#include "platform/stop.h"
#include "platform/thread_priority.h"
#include "records/records.h"
#include "settings/delay_setting.h"
#include "zavuv/firmware_load.h"
#include "zavuv/identify_ops.h"
#include "zavuv/log.h"
#include "zavuv/mode_control.h"
#include "zavuv/partition_probe.h"
#include "zavuv/text_helpers.h"
#include "zavuv/usb_topology_record.h"
#include "zavuv/volume.h"

#include <cstring>
#include <exception>
#include <future>
#include <memory>
#include <thread>
#include <utility>

namespace {
constexpr int kMaxWipeTries = 5;

// Exactly one of the six preformat sources: 1 factory bad, 2 inherit FW, 3 erase search,
// 4 inherit RDT, 5 inherit SORTING, 6 auto inherit.
void SetPreformatFlag(AP_INIState_T& s, int flag) {
    s.enEarlyBad = flag == 1;
    s.enLaterToEarly = flag == 2;
    s.enEraseReBuildBad = flag == 3;
    s.enInheritRDT = flag == 4;
    s.enInheritSORTING = flag == 5;
    s.enAutoInherit = flag == 6;
}

void CopyCounters(AP_INIState_T& to, const AP_INIState_T& from) {
    std::memcpy(to.SerialNum, from.SerialNum, sizeof to.SerialNum);
    std::memcpy(to.UID, from.UID, sizeof to.UID);
}

// What the drive on the port must report and does not, from one IDENTIFY (none answered: all
// of it): the refusal and why, or an empty refusal.
void CheckIdentity(int port, const IdentityToConfirm& c, PortPrep& r) {
    if (c.serial.empty() && c.wwn.empty())
        return;
    std::vector<uint8_t> id(512, 0);
    const bool answered = VP_Identify(static_cast<uint8_t>(port), id.data(), 1);
    if (platform::ThreadStopRequested())
        return;
    if (!c.serial.empty() && (!answered || TrimBlanks(IdentifySerialField(id)) != TrimBlanks(c.serial))) {
        LogPrint("######### - Port(%d): the drive does not report SN %s\n", port + 1, c.serial.c_str());
        r.portRefusal = EmptySerialText(port);
        r.owedText =
            OwedValueText(port, c.serial, c.ownSerial ? UnreportedValue::OwnSerial : UnreportedValue::SentSerial);
    } else if (!c.wwn.empty() && (!answered || IdentifyWwnText(id) != c.wwnWords)) {
        LogPrint("######### - Port(%d): the drive does not report WWN %s (%s)\n", port + 1, c.wwn.c_str(),
                 c.wwnWords.c_str());
        r.portRefusal = EmptyWwnText(port);
        r.owedText = OwedValueText(port, c.wwn, UnreportedValue::SentWwn);
    }
}
} // namespace

PortPrep PreparePortOnDrive(int port, const StartRequest& req) {
    PortPrep r;
    r.port = port;
    platform::PortThreadScope bound(port);
    const auto p = static_cast<uint8_t>(port);
    r.systemMode = VP_IsSystemMode(p);
    // STOP: the command under way has returned; nothing more goes to the drive.
    if (platform::ThreadStopRequested())
        return r;
    if (r.systemMode == 2) {
        LogPrint("Identify command fail(Port %d Command time out fail.)\n", port + 1);
        return r;
    }
    // A serial or WWN that went to a drive on this port before (or the drive's own serial) goes
    // only to a drive that reports it: another drive in its place is refused, not given it a
    // second time.
    CheckIdentity(port, req.confirm[static_cast<std::size_t>(port)], r);
    if (r.systemMode == 0) {
        LogPrint("#########Port(%d) - Not sys mode \n", port + 1);
        return r;
    }
    if (req.noCheckPartition || VP_HasNTFSDataPartition(p) == 0 || platform::ThreadStopRequested())
        return r;
    r.ntfs = true;
    if (!req.deleteVolumeBeforeMP) {
        r.refusal = mprun::RemovePartitionText(port);
        return r;
    }
    const auto notRemoved = [port] {
        char text[128];
        std::snprintf(text, sizeof text, "Port(%d): the disk partition could not be removed!", port + 1);
        return std::string(text);
    };
    if (req.delVolumeMode == 1) {
        LogPrint("DelVolumeMode = 1 \n");
        // Each step on the node the port's socket holds at that moment, never the host's own.
        if (const std::string path = mprun::PortDiskToWrite(port); !path.empty())
            DismountDiskVolumes(path);
        // At most a few tries; each one clears the layout and has the kernel re-read it.
        bool laidOut = true;
        for (int tries = 0; VP_HasNTFSDataPartition(p) != 0 && !platform::ThreadStopRequested(); ++tries) {
            const std::string path = tries == kMaxWipeTries ? std::string() : mprun::PortDiskToWrite(port);
            if (path.empty()) {
                r.refusal = notRemoved();
                return r;
            }
            laidOut = DeleteDriveLayout(path);
            platform::SleepMs(1500);
        }
        // The table is gone from the drive, but the system may still hold the old partitions:
        // told as mode 0 tells a failed re-read.
        if (!laidOut)
            r.notice = mprun::RescanFailedText(port);
        return r;
    }
    LogPrint("DelVolumeMode = 0 \n");
    if (platform::ThreadStopRequested())
        return r;
    r.wiped = true;
    r.notice = mprun::WipePartitionTable(port).notice;
    // The system settles on the re-read layout.
    platform::SleepMs(3000);
    return r;
}

RunController::RunController(RunWindow& window, RunHost& host, Dispatcher& dispatcher)
    : window_(window), host_(host), dispatcher_(dispatcher), prep_(PreparePortOnDrive) {}

RunController::~RunController() {
    // A run still going ends without its restore step and end calls: they would reach
    // members already destroyed.
    Detach();
    *alive_ = false;
    if (prepLauncher_.joinable())
        prepLauncher_.join();
}

void RunController::ExecuteButtonClick(StartRequest request, platform::OwnerClaim station) {
    if (inProgress_)
        return;
    if (!station.Held()) {
        platform::ClaimResult claim = platform::Owners().ClaimStation(platform::Action::MpRun);
        if (!claim) {
            window_.Show(claim.refusal);
            return;
        }
        station = std::move(claim.claim);
    }
    station_ = std::move(station);
    inProgress_ = true;
    lastCompleted_ = false;
    stopRequested_ = false;
    req_ = std::move(request);
    lock_ = std::make_unique<RunWindowLock>(window_, [this] { RestoreStep(); });
    // The result lines carry the stamp the lock made, not one taken before it.
    if (std::string stamp = window_.RunStartTime(); !stamp.empty())
        req_.plan.runStartTime = std::move(stamp);
    try {
        if (!Validate()) {
            Stop();
            return;
        }
        if (stopRequested_) {
            EndBeforeRun();
            return;
        }
        PreparePorts();
    } catch (const std::exception& e) {
        LogPrint("START stopped: %s\n", e.what());
        Stop();
    }
}

bool RunController::Validate() {
    StartRequest& r = req_;
    LogPrint("===Execute ButtonClick=== , ToolMode(%d)\n", r.toolMode);
    const auto refuse = [this](const std::string& text) {
        window_.Show(text);
        return false;
    };
    if (r.snMaskError)
        return false;
    if (!r.anyItemTicked)
        return refuse("Please select test item!");
    if (r.dieRemapUnsaved)
        return refuse("Please Save Die Remap!!!");
    // A Delay the settings could not take (not a whole number from 0 to 65535).
    if (const std::string t = settings::LoadedDelayRefusal(); !t.empty())
        return refuse(t);
    // A ticked row that no step carries out would read as checked: refused, or named.
    const UnrunRows unrun = UnrunTickedRows(AP_INIState);
    if (!unrun.refusal.empty())
        return refuse(unrun.refusal);
    for (const std::string& line : unrun.named)
        LogPrint("######### - %s\n", line.c_str());
    // The numbers and texts the drives will receive, as the records hold them now.
    if (const std::string t = RunCounterCheck(AP_INIState); !t.empty())
        return refuse(t);
    if (!r.cmdOpBinOk)
        return refuse("Bin is not exist! Please check CmdOpBin");
    if (!r.ldpcBinOk)
        return refuse("Bin is not exist! Please check LDPCBin");
    if (!r.copyImageRefusal.empty())
        return refuse(r.copyImageRefusal);
    if (r.checkGdpBin)
        r.checkGdpBin();
    if (r.toolMode == 0) {
        if (r.enOpal && !r.opalBinOk)
            return false;
        const int choice = r.preformatChoice;
        const ForcedPreformat forced = ForcePreformat(r.keepPFormatSetting);
        if (forced.forced) {
            SetPreformatFlag(AP_INIState, forced.flag);
            r.preformatChoice = forced.radioItem;
        }
        if (r.download && !r.preformat) {
            LogPrint("Download Only GO!\n");
            r.preformatChoice = 1;
        }
        if (r.preformatChoice != choice) {
            // The workers run the type chosen here.
            auto inputs = r.plan.inputs ? std::make_shared<RunInputs>(*r.plan.inputs) : std::make_shared<RunInputs>();
            inputs->preformatChoice = r.preformatChoice;
            r.plan.inputs = std::move(inputs);
            window_.ShowPreformatChoice(r.preformatChoice);
        }
        if (r.esDoubleCheck && r.preformatChoice == 2) {
            const bool first = window_.Ask("Erase Search", "Do you want to Preformat by Erase Search ?", false);
            const bool second =
                first &&
                window_.Ask("Erase Search", "Double Check Again! Do you want to Preformat by Erase Search ?", true);
            if (!second)
                return refuse("Please Check Preformat Type !");
            LogPrint("Erase Search GO~ \n");
        }
        if (const std::string t =
                ThermalCheck(r.download, r.disableSmartC2, r.cusMaxThermal, r.cusCurThermal, r.cusMinThermal);
            !t.empty())
            return refuse(t);
    } else if (r.fastRdtSort) {
        if (!window_.Ask("Fast Sorting?", "Do you want to fast sort?", false))
            return refuse("Please Uncheck Fast Sort!!!");
        LogPrint("Fast Sorting GO~ \n");
    }
    if (r.barCodeInputMode == 1 && (r.enBarCode || r.enPPID) && r.holdBarcodeCount)
        r.holdBarcodeCount();
    if (r.checkPara && !r.paraMatch)
        return refuse(ParaMismatchText(r.paraFlags));
    if (r.iniSections)
        if (const std::string t = r.iniSections(); !t.empty())
            return refuse(t);
    if (r.recalcCapacity)
        r.recalcCapacity(r);
    if (const std::string t = CapacityCheck(r.hspdCapacity, r.dcoSys, r.dieCapacity, r.flashKind); !t.empty())
        return refuse(t);
    // The result-block table holds 16 die slots per channel; a bigger geometry cannot inherit.
    if (r.inheritanceMode && r.dieSlotsNeeded > kResultDieSlots)
        return refuse("The flash has more than 16 dies per channel; the inheritance modes cannot be used!");
    const PortOrder order = BuildPortOrder(r.selection);
    if (!order.refusal.empty())
        return refuse(order.refusal);
    r.plan.order = order.ports;
    // A bar-code port left without a label takes the counter's serial: one the counter cannot
    // give whole is refused like a port that owes its label, and asked for it again.
    for (int port : r.plan.order) {
        std::string& owed = r.owedRefusal[static_cast<std::size_t>(port)];
        if (owed.empty())
            owed = CounterPortRefusal(AP_INIState, port, r.plan.operatorSlots[static_cast<std::size_t>(port)]);
    }
    return true;
}

void RunController::PreparePorts() {
    // Each port's queries and wipes run on its own thread; the results are applied in port
    // order on the UI thread.
    auto results = std::make_shared<std::vector<PortPrep>>(req_.plan.order.size());
    auto pending = std::make_shared<std::atomic<int>>(static_cast<int>(req_.plan.order.size()));
    for (int port : req_.plan.order) {
        gPortDevInfo[port].nExecuteStatus = 0;
        window_.ResetPortPanel(port);
    }
    if (req_.plan.order.empty()) {
        AfterPrep({});
        return;
    }
    preparing_ = true;
    std::weak_ptr<bool> alive = alive_;
    if (prepLauncher_.joinable()) // the last run's queries ended before it went on
        prepLauncher_.join();
    // One copy of the request for all threads. The 128 query threads are created and joined by
    // a launcher thread, not by the UI thread (each creation and join costs it time). They wait
    // at the gate until every one of them is created: queries that went to work as their
    // threads were created would take the CPU from the thread that still creates the rest.
    auto req = std::make_shared<const StartRequest>(req_);
    prepLauncher_ =
        std::thread([host = &host_, this, alive, results, pending, order = req_.plan.order, fn = prep_, req] {
            std::promise<void> open;
            std::shared_future<void> gate = open.get_future().share();
            std::vector<std::thread> threads;
            threads.reserve(order.size());
            for (std::size_t i = 0; i < order.size(); ++i) {
                const int port = order[i];
                threads.emplace_back([host, this, alive, results, pending, i, port, fn, req, gate] {
                    platform::RunBelowUiThread();
                    gate.wait();
                    {
                        const std::lock_guard<platform::PortDeviceMutex> device(platform::PortDeviceLock(port));
                        (*results)[i] = fn(port, *req);
                    }
                    if (pending->fetch_sub(1) == 1)
                        host->Post([this, alive, results] {
                            if (auto a = alive.lock(); a && *a)
                                AfterPrep(std::move(*results));
                        });
                });
            }
            open.set_value();
            for (std::thread& t : threads)
                t.join();
        });
}

void RunController::StopPreparation() {
    if (!preparing_)
        return;
    for (int port : req_.plan.order)
        platform::RequestPortStop(port);
    if (prepLauncher_.joinable())
        prepLauncher_.join();
    for (int port : req_.plan.order)
        platform::ClearPortStop(port);
    preparing_ = false;
}

void RunController::AfterPrep(std::vector<PortPrep> results) {
    preparing_ = false;
    try {
        if (stopRequested_) {
            // Every query has returned: the ports' stop flags have done their work.
            for (int port : req_.plan.order)
                platform::ClearPortStop(port);
            for (const PortPrep& p : results)
                if (!p.notice.empty())
                    window_.Show(p.notice); // a wipe that was under way
            EndBeforeRun();
            return;
        }
        for (const PortPrep& p : results) {
            if (!p.notice.empty())
                window_.Show(p.notice); // START goes on
            if (!p.refusal.empty()) {
                window_.Show(p.refusal);
                Stop();
                return;
            }
            if (p.systemMode == 2)
                req_.plan.entryState[static_cast<std::size_t>(p.port)] = kStateIdentifyTimeout;
            else if (!p.portRefusal.empty()) {
                req_.plan.entryState[static_cast<std::size_t>(p.port)] = kStateSerialRange;
                req_.plan.portRefusals[static_cast<std::size_t>(p.port)] = p.portRefusal;
                window_.ForgetPort(p.port, p.owedText);
            } else if (const std::string& owed = req_.owedRefusal[static_cast<std::size_t>(p.port)]; !owed.empty()) {
                // Its slot is still empty: never the counter's number for a drive that owes its
                // label, nor one the counter cannot give whole.
                LogPrint("######### - %s\n", owed.c_str());
                req_.plan.entryState[static_cast<std::size_t>(p.port)] = kStateSerialRange;
                req_.plan.portRefusals[static_cast<std::size_t>(p.port)] = owed;
                window_.AskPortAgain(p.port);
            }
        }
        for (int port : req_.plan.order)
            if (const int entry = req_.plan.entryState[static_cast<std::size_t>(port)]; entry != 0)
                gPortDevInfo[port].nExecuteStatus = entry;
        if (window_.CheckBeforeExecute(req_.beforeExecute) == 0) {
            Stop();
            return;
        }
        Dispatch();
    } catch (const std::exception& e) {
        LogPrint("START stopped: %s\n", e.what());
        Stop();
    }
}

void RunController::Dispatch() {
    if (stopRequested_) { // STOP while a message of the checks was open
        EndBeforeRun();
        return;
    }
    window_.Redraw();
    settings_ = AP_INIState;
    bForceReloadGDP.store(true);
    req_.plan.forceReloadGDP = true;
    window_.Animate(true); // the restore step ends it, also after a refusal
    // The counters the run will leave go into the settings record and are saved before any
    // drive gets a number; the record keeps them (a close mid-run saves them again).
    req_.plan.saveCounters = [this](const AP_INIState_T& advanced) {
        const AP_INIState_T kept = AP_INIState;
        CopyCounters(AP_INIState, advanced);
        if (window_.SaveCounters(kept))
            return true;
        CopyCounters(AP_INIState, kept);
        return false;
    };
    req_.plan.showCounters = [this](const AP_INIState_T& counters) {
        CopyCounters(AP_INIState, counters);
        if (lock_) // not when the window went away meanwhile
            window_.ShowCounters();
    };
    const bool started = dispatcher_.Start(
        req_.plan, settings_, *recycled_, [this](const std::string& text) { window_.Show(text); },
        [this] {
            bForceReloadGDP.store(false);
            lastCompleted_ = true;
            Stop();
        });
    if (stopRequested_ && !started) {
        EndBeforeRun(); // STOP during the counters' save: the dispatcher gave them back
        return;
    }
    if (!started) {
        bForceReloadGDP.store(false);
        Stop();
    }
}

bool RunController::StopBeforeRun() {
    if (!inProgress_ || dispatcher_.WorkersStarted())
        return false;
    if (std::exchange(stopRequested_, true))
        return true; // already ending
    LogPrint("######### - STOP before the first worker\n");
    if (preparing_) {
        // The queries under way end by their ports' stop flags; AfterPrep ends the START.
        for (int port : req_.plan.order)
            platform::RequestPortStop(port);
        return true;
    }
    if (dispatcher_.CancelBeforeWorkers() == Dispatcher::Cancel::Now)
        EndBeforeRun();
    // Otherwise the step under way (a check's message, the counters' save) ends the START.
    return true;
}

void RunController::EndBeforeRun() {
    LogPrint("######### - START stopped before its run: no worker started, no number issued\n");
    bForceReloadGDP.store(false);
    Stop();
}

void RunController::RestoreStep() {
    window_.Animate(false);
    window_.Restore();
    inProgress_ = false;
    window_.Redraw();
    // A program killed later loses no counted run.
    window_.SaveYield();
    lastPass_ = lastFail_ = 0;
    for (int port = 0; port < kPortDevInfoCount; ++port) {
        if (gPortDevInfo[port].nPortChipConnect == 0)
            continue;
        if (gPortDevInfo[port].nExecuteStatus == 1)
            ++lastPass_;
        else if (gPortDevInfo[port].nExecuteStatus == -1)
            ++lastFail_;
    }
    lastCountMismatch_ = req_.deviceCount != 0 && lastPass_ + lastFail_ != req_.deviceCount ? req_.deviceCount : 0;
    if (lastCountMismatch_ != 0)
        window_.Show("Device Number Mismatch! Please check it.");
    if (req_.autoSaveIni) {
        LogPrint("===================== Auto Save MPtool Ini\n");
        window_.SaveSettings();
    }
    // The end event first (callers go on from here), then the quit the command line asked for.
    auto calls = endCalls_;
    for (auto& call : calls)
        call();
    // The station is free again once the run's end is done.
    station_.Release();
    if (req_.autoExecuteQuit)
        window_.Quit();
}
