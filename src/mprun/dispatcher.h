#pragma once
// The MP run dispatcher: the port order, one worker per ticked connected port with its own
// settings copy and serial number, the wait on the workers' queued end events (never a spin
// on the UI thread), and the end of the run: the MES log of stopped ports after the join,
// the result files and the end event.
#include "mprun/copy_image.h"
#include "mprun/port_run_context.h"
#include "mprun/serial_numbers.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class WorkerRegistry;
class WatchdogSink;

// Where the run's deferred steps go: Post runs a call on the UI thread, After after a delay
// on the run's clock (platform::CurrentClock; tests a queue or the virtual clock).
class RunHost {
public:
    virtual ~RunHost() = default;
    virtual void Post(std::function<void()> call) = 0;
    virtual void After(uint32_t ms, std::function<void()> call) = 0;
    // Drops the After calls still waiting: their waits end at once and the calls never run.
    virtual void CancelAfter() {}
    // Work that blocks until something else ends (the workers' threads joined): a host with
    // an event loop runs it on a thread of its own and keeps its loop going meanwhile.
    virtual void Wait(const std::function<void()>& work) { work(); }
};

// The result files of a run, written by the result-file side after every worker ended.
class RunResultWriter {
public:
    virtual ~RunResultWriter() = default;
    // ports: every port that got a worker, in start order; their records are final.
    virtual void WriteRunResults(const std::vector<int>& ports, const std::string& runStartTime) = 0;
    // The result files, then `then` on the UI thread. Here at once; a writer may write the
    // files on a thread of its own and post `then` to host when they are written.
    virtual void WriteRunResultsThen(const std::vector<int>& ports, const std::string& runStartTime, RunHost& host,
                                     std::function<void()> then) {
        (void)host;
        WriteRunResults(ports, runStartTime);
        then();
    }
    // The copy-image batch of the run when its item is ticked, else empty: a job that runs off
    // the UI thread, its ports taken here on the UI thread; its outcome goes into the ports'
    // records on the UI thread. The result files follow it.
    virtual std::function<mprun::CopyImageOutcome(const mprun::CopyImageControl&)>
    CopyImageJob(const std::vector<int>& ports) {
        (void)ports;
        return {};
    }
};

struct PortSelection {
    std::array<bool, 128> connected{};
    std::array<bool, 128> ticked{};
    bool byPortMapping = false;    // EnAutoAlignmentByPortMapping: the Seq. list gives the order
    std::vector<int> mappingOrder; // 1-based port numbers of the Seq. list
};

struct PortOrder {
    std::vector<int> ports; // 0-based, in start order
    std::string refusal;    // non-empty: START refuses
};
// Every ticked connected port, in port order or in the Seq. list's order; with the Seq.
// list a ticked connected port without a slot refuses the run.
PortOrder BuildPortOrder(const PortSelection& sel);

struct WorkedPort;

struct DispatchPlan {
    std::vector<int> order;
    int connectedCount = 0;
    int connectDevNum = 0;                      // ConnectDevNum (0: any)
    std::array<PortSlots, 128> operatorSlots{}; // PortSN, PortWWN, PortPPID, PortPSID and the drive's own serial
    std::array<int, 128> entryState{};          // nExecuteStatus START left (0, 6 or 7)
    // A port START refused (entry state 7): the message its worker's start shows; the port
    // gets no number, no WWN and nothing of its slots.
    std::array<std::string, 128> portRefusals{};
    std::shared_ptr<const RunInputs> inputs;
    std::string runStartTime;
    bool forceReloadGDP = true;
    uint32_t blockDelayMs = 200; // per allocated block, before the first worker
    // Saves the counters (SerialNum, UID) as they stand after every number of this run, whole,
    // before the first worker starts; false: the run does not start (the saver said why).
    std::function<bool(const AP_INIState_T& advanced)> saveCounters;
    // The end of the run shows the counters (after the copy-image batch, before the files).
    std::function<void(const AP_INIState_T& counters)> showCounters;
    // Keeps the lot as START planned it, once its numbers are saved and before the first worker:
    // the ports the run is to work on, what their drives reported before START, the serial each
    // is to get (none where the worker reads it from the drive). False: not kept and no older
    // lot could be set aside (the keeper said why): the run does not start.
    std::function<bool(const std::vector<WorkedPort>& planned)> keepLot;
};

// A port that got a worker in the run, and what tells its drive after the run.
struct WorkedPort {
    int port = 0;
    // The run worked on its drive: not refused at START (states 6 and 7), not stopped before its
    // worker's first command.
    bool workedOn = true;
    uint64_t beginSeq = 0; // device events numbered up to it came before the run's START
    // ... before its worker's last command to its drive (or its stop): a pull after it takes the
    // drive away from the run, whatever the run still does on the port (its copy).
    uint64_t workerEndSeq = 0;
    std::string written;             // the serial the run wrote to its drive ("": none)
    std::vector<std::string> before; // the serials read from its drive before START and by its worker
};

class Dispatcher {
public:
    Dispatcher(RunHost& host, WorkerRegistry& registry, WatchdogSink* watchdog, PortWorkerUi* ui,
               RunResultWriter* results);
    // Starts a run on settings (the counters advance in it). False: refused (message).
    // done runs on the UI thread after the result files.
    bool Start(const DispatchPlan& plan, AP_INIState_T& settings, RecycledSerials& recycled,
               std::function<void(const std::string& message)> message, std::function<void()> done);
    bool Running() const { return running_; }
    // The run has gone past its pause: workers start or run, or the run ends.
    bool WorkersStarted() const { return running_ && !pausing_; }
    // STOP before the first worker. Now: in the pause, the run ended here; the numbers it
    // assigned were given back (counters and reuse list as before Start, saved so). Later:
    // while the advanced counters are being saved; Start gives them back and answers false.
    // None: no run is starting (none at all, or its workers started).
    enum class Cancel { None, Now, Later };
    Cancel CancelBeforeWorkers();
    // STOP while the workers are still started batch by batch: the ports not started yet start
    // stopped. Nothing when no batch is pending.
    void StopUnstarted();
    const std::vector<int>& Started() const { return started_; }
    // The started ports of the last run with what tells their drives, in start order: complete
    // once the run has ended; a port's entry holds its worker's end once that worker has ended.
    const std::vector<WorkedPort>& Worked() const { return worked_; }
    // The started ports of the last run whose MES station log was not written (in port
    // order); filled when the run ends, emptied when the next one starts.
    const std::vector<int>& MesLogsNotWritten() const { return mesNotWritten_; }
    // Why a started port of the last run ended as it did where its record's row does not say it
    // all (its drive stopped answering, reset or was removed; a step that failed without a row);
    // empty: nothing to add. Filled when the run ends, emptied when the next one starts.
    std::string EndWhy(int port) const;
    // The window ended a port's worker for a reason of its own (its drive was removed): that
    // reason is the port's, whatever its worker says after.
    void NoteEndWhy(int port, std::string why);
    // Tests: runs on the UI thread as each start batch begins, with its first index in the
    // port order (0 for the first batch).
    static void SetBatchHookForTest(std::function<void(std::size_t from)> hook);
    // The UI thread's notice that a port's exit code changed (watchdog, Stop).
    void Poll();
    // STOP during the copy-image batch: its running script ends with its process group and the
    // ports still in it fail; the run then ends as usual. Nothing when no batch runs.
    void StopCopyImage();
    // The window closes during the copy-image batch: the batch is stopped as by STOP, and its
    // outcome and the run's records (result files, MES station logs) are written now, before
    // the window goes. Nothing when no batch runs.
    void EndCopyImageAtClose();

private:
    bool AssignNumbers(AP_INIState_T& s);
    // The lot as the numbers just assigned plan it (the ports whose workers may reach their drives).
    std::vector<WorkedPort> PlannedLot(const AP_INIState_T& s) const;
    // The counters and the reuse list back as Start found them; saved: the advanced counters
    // were saved, so these are saved over them.
    void GiveBackNumbers(bool saved);
    void StartWorkers();
    // Starts the workers of contexts_[from, from + kStartBatch), then hands the rest to the
    // next turn of the host's loop: the window answers between the batches.
    struct StartGate;
    void StartBatch(std::size_t from, const std::shared_ptr<StartGate>& gate);
    void OnEnded(int port);
    void Finish();
    // The batch's outcome into the port records, then the MES station logs the workers left.
    void AfterCopyImage(const mprun::CopyImageOutcome& outcome);
    void EndCopyImage(); // the batch has returned: its outcome, then the run's end
    void EndRun();       // after the copy-image batch
    void Finished();     // after the result files

    RunHost& host_;
    WorkerRegistry& registry_;
    WatchdogSink* watchdog_;
    PortWorkerUi* ui_;
    RunResultWriter* results_;
    DispatchPlan plan_;
    AP_INIState_T* settings_ = nullptr;
    RecycledSerials* recycled_ = nullptr;
    std::function<void(const std::string&)> message_;
    std::function<void()> done_;
    std::vector<int> started_;
    std::vector<WorkedPort> worked_;                     // by start order, as started_
    std::array<std::string, 128> serialAtStart_;         // the serial read from each drive before START
    std::array<std::atomic<bool>, 128> workerBegan_{};   // its worker reached its drive unstopped
    std::array<std::atomic<uint64_t>, 128> workerEnd_{}; // the device events' number at its worker's end
    uint64_t startSeq_ = 0;                              // ... at the run's START
    std::vector<std::shared_ptr<PortRunContext>> contexts_;
    std::array<bool, 128> ended_{};
    std::vector<std::string> endMessages_; // per context: the End SN message, shown at its port's start
    std::vector<int> mesNotWritten_;
    std::array<std::string, 128> endWhy_;
    bool running_ = false;
    bool assigning_ = false; // the numbers are assigned and saved (the save pumps the events)
    bool cancelled_ = false; // STOP came while they were
    bool pausing_ = false;   // the pause before the first worker
    uint64_t pauseId_ = 0;   // the pause whose end starts the workers
    char serialBefore_[sizeof(AP_INIState_T::SerialNum)]{}; // the counters as Start found them
    char uidBefore_[sizeof(AP_INIState_T::UID)]{};
    RecycledSerials recycledBefore_;
    bool starting_ = false;  // the start loop runs (a message box in it pumps the events)
    bool finishing_ = false; // the end of the run goes on (copy-image batch, result files)
    // STOP came while the start loop ran: the ports it has not started yet start stopped.
    bool stopUnstarted_ = false;
    std::thread batch_;
    // The copy-image batch running on batch_: its control, and its outcome once it returned
    // (read on the UI thread after the thread was joined, or in the call it posted).
    std::shared_ptr<mprun::CopyImageControl> batchControl_;
    bool batchPending_ = false; // its outcome has not reached the records yet
    mprun::CopyImageOutcome batchOutcome_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

public:
    ~Dispatcher();
};
