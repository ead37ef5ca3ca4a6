#pragma once
// START as a state machine on the UI thread: lock the window, stamp the run, validate,
// prepare the ports on per-port threads, hand over to the dispatcher, and restore the
// window on every way out. Callers that go on after a run (K buttons, AutoExecuteQuit)
// continue from its end event, never from the return of the click.
#include "mprun/dispatcher.h"
#include "mprun/pre_run_checks.h"
#include "platform/station_owners.h"

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// What START needs of the main window (called on the UI thread only).
class RunWindow {
public:
    virtual ~RunWindow() = default;
    virtual void Lock() = 0;    // step 1: menus, pages, bottom panel and START disabled
    virtual void Restore() = 0; // restore steps 1-4
    virtual void Show(const std::string& text) = 0;
    // A Yes/No question; true for Yes. stopIcon: the stop icon, else the exclamation mark.
    virtual bool Ask(const std::string& caption, const std::string& text, bool stopIcon) = 0;
    // Step 17: the file and ratio check with show; 0 stops START after its message.
    virtual int CheckBeforeExecute(const BeforeExecuteInput& in) {
        const BeforeExecuteResult r = ::CheckBeforeExecute(in, true);
        if (r.ok == 0)
            Show(r.message);
        return r.ok;
    }
    virtual void ResetPortPanel(int port) = 0; // gauge 0, yellow
    virtual void Redraw() = 0;                 // the panels; at the end it also counts the yield
    virtual void SaveYield() = 0;              // the yield counters written whole after the end redraw
    virtual void SaveSettings() = 0;           // AutoSaveIni
    virtual void Quit() = 0;                   // AutoExecuteQuit
    // The StartTime cell that Lock stamped; empty: the one the request carries.
    virtual std::string RunStartTime() const { return {}; }
    // The progress animation: on when the dispatcher is handed the run, off at the restore step.
    virtual void Animate(bool on) { (void)on; }
    // The settings record's counters (SerialNum, UID) saved whole before the first worker, the
    // station's marks of them first; before holds the counters the record had until now.
    // False: not saved (the window said why) and the run does not start.
    virtual bool SaveCounters(const AP_INIState_T& before) {
        (void)before;
        return true;
    }
    // The end of the run shows the settings record's counters in their edits.
    virtual void ShowCounters() {}
    // The preformat type START chose (the radio group's item).
    virtual void ShowPreformatChoice(int item) { (void)item; }
    // START refused the port's drive (it does not report a serial or WWN it was to be given):
    // the port's record, its operator slots and what it knew of the drive are forgotten, the
    // operator's value is owed (why: what a START that finds its slot empty says), and the
    // pass after the run asks for it.
    virtual void ForgetPort(int port, const std::string& why) {
        (void)port;
        (void)why;
    }
    // START refused the port because its drive still owes the operator's value: the pass
    // after the run asks for it again.
    virtual void AskPortAgain(int port) { (void)port; }
};

// Takes the window at START and runs the restore step when it goes, on every way out.
class RunWindowLock {
public:
    RunWindowLock(RunWindow& window, std::function<void()> restore) : restore_(std::move(restore)) { window.Lock(); }
    ~RunWindowLock() {
        if (restore_)
            restore_();
    }
    RunWindowLock(const RunWindowLock&) = delete;
    RunWindowLock& operator=(const RunWindowLock&) = delete;
    // The window goes away: no restore step.
    void Release() { restore_ = nullptr; }

private:
    std::function<void()> restore_;
};

// A value START would give a port that the drive on the port must report in IDENTIFY first: a
// serial or WWN a run already sent to a drive there (the drive may have been changed with no
// removal seen), or the drive's own serial.
struct IdentityToConfirm {
    std::string serial;     // empty: none
    bool ownSerial = false; // the drive's own serial (firmware-update mode)
    std::string wwn;        // as its slot holds it; empty: none
    std::string wwnWords;   // words 108-111 a drive that received it reports (ImageWwnText)
};

struct StartRequest;
// Everything START reads, filled by the window at the click (after the page values were
// copied into the records).
struct StartRequest {
    int toolMode = 0;
    bool snMaskError = false; // the mask check failed (it showed its own message)
    bool anyItemTicked = true;
    bool dieRemapUnsaved = false; // gDieMapChanging
    bool cmdOpBinOk = true, ldpcBinOk = true, opalBinOk = true;
    std::string copyImageRefusal; // Copy Image ticked and the program folder lacks what it needs
    bool enOpal = false;
    int keepPFormatSetting = 0;
    bool download = false, preformat = false;
    bool esDoubleCheck = false;
    int preformatChoice = 0;
    bool disableSmartC2 = false;
    int cusMaxThermal = 0, cusCurThermal = 0, cusMinThermal = 0;
    bool fastRdtSort = false;
    bool checkPara = false;
    bool paraMatch = true;
    unsigned paraFlags = 7;
    // The INI section checks, at their place among the checks on the UI thread: the refusal,
    // or empty. None: no check.
    std::function<std::string()> iniSections;
    int hspdCapacity = 0, dcoSys = 0;
    float dieCapacity = 0;
    int flashKind = 1;
    bool noCheckPartition = false, deleteVolumeBeforeMP = false;
    int delVolumeMode = 0;
    int deviceCount = 0;
    bool autoSaveIni = false;
    bool autoExecuteQuit = false;
    int dieSlotsNeeded = 0; // CE count x dies per CE
    bool inheritanceMode = false;
    // The window's steps at their place among the checks; an empty one is skipped.
    std::function<void()> checkGdpBin; // the GDP image check; its result does not stop START
    int barCodeInputMode = 0;
    bool enBarCode = false, enPPID = false;
    std::function<void()> holdBarcodeCount; // discovery does not ask a short bar-code batch again
    // The capacity figures and the NAND class computed again, refreshed into the request.
    std::function<void(StartRequest&)> recalcCapacity;
    // Per port, what the drive on the port must report before START gives it. A drive that
    // reports another serial is refused with "Load SN is empty,Port(n)", another WWN with
    // "Load WWN is empty,Port(n)".
    std::array<IdentityToConfirm, 128> confirm{};
    // Per port whose drive owes the operator's value and whose slot is still empty: the
    // refusal's message (the port gets state 7, no number); empty: none. Validate adds the
    // bar-code ports whose serial the counter cannot give (CounterPortRefusal).
    std::array<std::string, 128> owedRefusal{};
    BeforeExecuteInput beforeExecute;
    PortSelection selection;
    DispatchPlan plan; // order and entry states are filled by START
};

// The outcome of one port's preparation (step 15), made on the port's own thread.
struct PortPrep {
    int port = 0;
    int systemMode = 0; // VP_IsSystemMode
    bool ntfs = false;
    bool wiped = false;
    std::string notice;  // shown, START goes on (a re-read of the partition table that failed)
    std::string refusal; // non-empty: START stops
    // Non-empty: this port is refused (state 7) with this message; START goes on with the others.
    std::string portRefusal;
    // With a portRefusal of the identity check: what the drive did not report, as a START that
    // finds the port's slot still empty says it.
    std::string owedText;
};
using PortPrepFn = std::function<PortPrep(int port, const StartRequest& req)>;
// The device side of step 15 on the drive.
PortPrep PreparePortOnDrive(int port, const StartRequest& req);

class RunController {
public:
    RunController(RunWindow& window, RunHost& host, Dispatcher& dispatcher);
    ~RunController();

    // START. Returns at once; a click while a run is in progress does nothing. The run holds
    // the station from here to the end of its restore step: station, when the caller claimed
    // it before it read the request, else claimed here (refused with the owner table's
    // message while anything holds a port or the station).
    void ExecuteButtonClick(StartRequest request, platform::OwnerClaim station = {});
    bool RunInProgress() const { return inProgress_; }
    // Called after every run's end, after the restore step.
    void OnRunEnd(std::function<void()> call) { endCalls_.push_back(std::move(call)); }
    void SetPortPrep(PortPrepFn fn) { prep_ = std::move(fn); }
    // The window is being destroyed: a run in progress ends without the restore step and
    // without its end calls.
    void Detach() {
        if (lock_)
            lock_->Release();
        lock_.reset();
        endCalls_.clear();
        station_.Release();
    }
    // STOP. True when it ends a START that has not started its first worker: during the
    // checks, the port queries (those under way end by their ports' stop flags, no further
    // command goes out) or the pause before the workers (the numbers go back). No worker
    // starts and no yield count moves; the window is restored as after a refused START. False
    // when no START is in progress or its workers have started (they are stopped as ever).
    bool StopBeforeRun();
    // Ends the port queries of a START still preparing its ports (the window is going): their
    // ports' stop flags end every wait, the threads are joined, the flags cleared again.
    void StopPreparation();
    // The yield of the last run: ports with state 1 and -1 among the connected.
    int LastPass() const { return lastPass_; }
    int LastFail() const { return lastFail_; }
    bool LastCompleted() const { return lastCompleted_; }
    // DeviceCount when the last restore step's count check failed ("Device Number
    // Mismatch!"), else 0.
    int LastCountMismatch() const { return lastCountMismatch_; }
    AP_INIState_T& RunSettings() { return settings_; }
    RecycledSerials& Recycled() { return *recycled_; }
    // The list the result files rebuild at the end of each run (the window's).
    void UseRecycled(RecycledSerials& list) { recycled_ = &list; }

private:
    bool Validate();
    void PreparePorts();
    void AfterPrep(std::vector<PortPrep> results);
    void Dispatch();
    void RestoreStep();
    void Stop() { lock_.reset(); }
    void EndBeforeRun(); // STOP ended this START before its first worker

    RunWindow& window_;
    RunHost& host_;
    Dispatcher& dispatcher_;
    PortPrepFn prep_;
    StartRequest req_;
    std::unique_ptr<RunWindowLock> lock_;
    platform::OwnerClaim station_; // the run's hold of the station
    bool inProgress_ = false;
    bool preparing_ = false;     // step 15's queries run
    bool stopRequested_ = false; // STOP before the first worker
    bool lastCompleted_ = false;
    int lastPass_ = 0, lastFail_ = 0;
    int lastCountMismatch_ = 0;
    AP_INIState_T settings_{};
    RecycledSerials ownRecycled_;
    RecycledSerials* recycled_ = &ownRecycled_;
    std::vector<std::function<void()>> endCalls_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // The thread that starts and joins the step-15 queries of the ports; joined before the
    // controller goes, so none of them posts to a host that is gone.
    std::thread prepLauncher_;
};
