#include "mprun/dispatcher.h"

#include "flashtables/preformat.h"
#include "mprun/copy_image_records.h"
#include "mprun/port_run_fields.h"
#include "mprun/port_worker.h"
#include "mprun/serial_numbers.h"
#include "mprun/worker_registry.h"
#include "platform/clock.h"
#include "platform/mode_change_windows.h"
#include "platform/stop.h"
#include "records/fixed_text.h"
#include "results/sort_results.h"
#include "zavuv/ap_instance.h"
#include "zavuv/identity_marks.h"
#include "zavuv/loader_download.h"
#include "zavuv/log.h"
#include "zavuv/port_table_sets.h"
#include "zavuv/usb_topology_record.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <utility>

PortOrder BuildPortOrder(const PortSelection& sel) {
    PortOrder order;
    const auto usable = [&sel](int p) {
        return p >= 0 && p < 128 && sel.connected[static_cast<std::size_t>(p)] &&
               sel.ticked[static_cast<std::size_t>(p)];
    };
    if (!sel.byPortMapping) {
        for (int p = 0; p < 128; ++p)
            if (usable(p))
                order.ports.push_back(p);
        return order;
    }
    std::array<bool, 128> listed{};
    for (int number : sel.mappingOrder) {
        const int p = number - 1;
        if (usable(p) && !listed[static_cast<std::size_t>(p)]) {
            listed[static_cast<std::size_t>(p)] = true;
            order.ports.push_back(p);
        }
    }
    for (int p = 0; p < 128; ++p)
        if (usable(p) && !listed[static_cast<std::size_t>(p)]) {
            order.refusal = "Port(" + std::to_string(p + 1) + ") is ticked but has no slot in the Seq. list!";
            order.ports.clear();
            return order;
        }
    return order;
}

Dispatcher::Dispatcher(RunHost& host, WorkerRegistry& registry, WatchdogSink* watchdog, PortWorkerUi* ui,
                       RunResultWriter* results)
    : host_(host), registry_(registry), watchdog_(watchdog), ui_(ui), results_(results) {}

Dispatcher::~Dispatcher() {
    *alive_ = false;
    if (batchControl_)
        batchControl_->Stop();
    if (batch_.joinable())
        batch_.join();
    registry_.JoinAll();
}

bool Dispatcher::Start(const DispatchPlan& plan, AP_INIState_T& settings, RecycledSerials& recycled,
                       std::function<void(const std::string&)> message, std::function<void()> done) {
    if (running_)
        return false;
    mesNotWritten_.clear();
    endWhy_.fill({});
    if (plan.connectedCount == 0 || (plan.connectDevNum != 0 && plan.connectDevNum != plan.connectedCount)) {
        message("Please Make sure the Connection devices Number!!");
        return false;
    }
    plan_ = plan;
    settings_ = &settings;
    recycled_ = &recycled;
    message_ = std::move(message);
    done_ = std::move(done);
    started_.clear();
    worked_.clear();
    contexts_.clear();
    endMessages_.clear();
    ended_.fill(false);
    startSeq_ = platform::DeviceEventSeqnumNow();
    // What the last discovery read from each drive: the lot's own drive may report it again when
    // the run writes no serial of its own.
    for (int port : plan.order)
        if (port >= 0 && port < 128)
            serialAtStart_[static_cast<std::size_t>(port)] = DriveSerialText(AP_Instance[port].sOldSN);
    // Every number of the run is assigned, and the counters saved as they will stand after
    // it, before any drive can receive one: a killed or closed run never hands one out again.
    std::memcpy(serialBefore_, settings.SerialNum, sizeof serialBefore_);
    std::memcpy(uidBefore_, settings.UID, sizeof uidBefore_);
    recycledBefore_ = recycled;
    cancelled_ = false;
    assigning_ = true;
    const bool saved = AssignNumbers(settings);
    // The lot is kept before any worker can reach a drive: a run cut short is the kept lot.
    const bool kept = saved && !cancelled_ && (!plan.keepLot || plan.keepLot(PlannedLot(settings)));
    assigning_ = false;
    if (!kept || cancelled_) {
        // Not saved or kept, or STOP came meanwhile: no drive has any of these numbers.
        GiveBackNumbers(saved);
        contexts_.clear();
        endMessages_.clear();
        return false;
    }
    running_ = true;
    finishing_ = false;
    // The download writes the tables the preformat built in this run for the same port.
    DownloadServices services;
    services.getTables = [](uint8_t port, std::span<uint8_t> pageBuffer, std::span<uint8_t> output) {
        return VP_GetTables(port, pageBuffer, output, PortTableSet(port));
    };
    SetDownloadServices(services);
    for (int i = 0; i < plan.connectedCount; ++i)
        LogPrint("Create threadParam[%d]\n", i);
    // The per-block pause is one clock timer before the first worker, not a UI-thread sleep.
    // STOP in it ends the run (CancelBeforeWorkers); a timer of a run stopped so does nothing.
    std::weak_ptr<bool> alive = alive_;
    pausing_ = true;
    host_.After(plan.blockDelayMs * static_cast<uint32_t>(plan.connectedCount), [this, alive, id = ++pauseId_] {
        if (auto a = alive.lock(); !a || !*a || !pausing_ || id != pauseId_)
            return;
        pausing_ = false;
        StartWorkers();
    });
    return true;
}

Dispatcher::Cancel Dispatcher::CancelBeforeWorkers() {
    if (assigning_) {
        cancelled_ = true;
        return Cancel::Later;
    }
    if (!running_ || !pausing_)
        return Cancel::None;
    pausing_ = false;
    running_ = false;
    host_.CancelAfter();
    // No worker started and no record holds a number yet: they all go back.
    GiveBackNumbers(true);
    contexts_.clear();
    endMessages_.clear();
    return Cancel::Now;
}

void Dispatcher::GiveBackNumbers(bool saved) {
    std::memcpy(settings_->SerialNum, serialBefore_, sizeof serialBefore_);
    std::memcpy(settings_->UID, uidBefore_, sizeof uidBefore_);
    *recycled_ = recycledBefore_;
    // The file holds the advanced counters: it gets these back. A save that fails leaves the
    // file and the record ahead: numbers skipped, never one issued twice.
    if (saved && plan_.saveCounters)
        plan_.saveCounters(*settings_);
}

bool Dispatcher::AssignNumbers(AP_INIState_T& s) {
    bool lotWideSN = false, lotWideUID = false; // a port of the lot runs with the counter's value
    for (int port : plan_.order) {
        auto ctx = std::make_shared<PortRunContext>();
        ctx->port = port;
        ctx->inputs = plan_.inputs;
        ctx->ui = ui_;
        ctx->registry = &registry_;
        ctx->watchdog = watchdog_;
        ctx->forceReloadGDP = plan_.forceReloadGDP;
        ctx->executeStatus = plan_.entryState[static_cast<std::size_t>(port)];
        // Item states of the ticked items start at 0.
        for (int r = 1; r < kItemRows; ++r)
            if (plan_.inputs->ticked[static_cast<std::size_t>(r)])
                ctx->itemStatus[static_cast<std::size_t>(r)] = 0;
        if (const std::string& refusal = plan_.portRefusals[static_cast<std::size_t>(port)]; !refusal.empty()) {
            // START refused the port: it is given nothing, and the counters stay for the others.
            ctx->executeStatus = kStateSerialRange;
            ctx->settings = std::make_unique<AP_INIState_T>(s);
            contexts_.push_back(std::move(ctx));
            endMessages_.push_back(refusal);
            continue;
        }
        const SerialAssignment sn = AssignSerial(s, port, plan_.operatorSlots[static_cast<std::size_t>(port)],
                                                 *recycled_, ctx->ppid, ctx->psid);
        ctx->burnedSerialNum = sn.serial;
        ctx->serialFromCounter = sn.serialFromCounter;
        ctx->serialLotWide = sn.serialLotWide;
        ctx->burnedWWN = sn.wwn;
        if (sn.endReached)
            ctx->executeStatus = kStateSerialRange;
        const bool runs = ctx->executeStatus != kStateSerialRange && ctx->executeStatus != kStateIdentifyTimeout;
        lotWideSN = lotWideSN || (runs && sn.serialLotWide);
        lotWideUID = lotWideUID || (runs && sn.wwnLotWide);
        // A port refused before its run keeps only what the operator gave: a number the
        // counter planned for it is on no drive and must never become anyone's value.
        if (ctx->executeStatus == kStateSerialRange || ctx->executeStatus == kStateIdentifyTimeout) {
            if (!sn.serialFromSlot)
                ctx->burnedSerialNum.clear();
            if (!sn.wwnFromSlot)
                ctx->burnedWWN.clear();
        }
        // The worker's own settings copy, taken after this port's serial work.
        ctx->settings = std::make_unique<AP_INIState_T>(s);
        contexts_.push_back(std::move(ctx));
        endMessages_.push_back(sn.endReached ? sn.message : std::string());
    }
    // The workers' copies keep the value their drives get; the counters saved are past it.
    PassLotCounters(s, lotWideSN, lotWideUID);
    return !plan_.saveCounters || plan_.saveCounters(s);
}

std::vector<WorkedPort> Dispatcher::PlannedLot(const AP_INIState_T& s) const {
    // Where the worker reads the serial from the drive's tables, the counter's number is not the
    // drive's: no serial is planned for it.
    const bool workerReads = WorkerReadsSerial(s);
    std::vector<WorkedPort> lot, started;
    for (const auto& ctx : contexts_) {
        const auto p = static_cast<std::size_t>(ctx->port);
        WorkedPort w{ctx->port,          true, startSeq_, 0, workerReads ? std::string() : ctx->burnedSerialNum,
                     {serialAtStart_[p]}};
        started.push_back(w);
        // A port START refused gets no worker that reaches its drive.
        if (ctx->executeStatus != kStateSerialRange && ctx->executeStatus != kStateIdentifyTimeout)
            lot.push_back(std::move(w));
    }
    // As at the run's end: a run that is to work on no drive keeps the ports it starts.
    return lot.empty() ? started : lot;
}

// The workers wait at this gate until all are started: 128 workers that went to work one by
// one as they were created would take the CPU from the UI thread that still creates the rest.
struct Dispatcher::StartGate {
    std::promise<void> open;
    std::shared_future<void> gate = open.get_future().share();
    bool opened = false;
    // A run that goes before its last batch (the window closed) lets its workers go on to
    // their stop flags rather than wait here for ever.
    ~StartGate() { Release(); }
    void Release() {
        if (!opened)
            open.set_value();
        opened = true;
    }
};

namespace {
constexpr std::size_t kStartBatch = 16;

std::function<void(std::size_t)>& BatchHook() {
    static std::function<void(std::size_t)> hook;
    return hook;
}
} // namespace

void Dispatcher::SetBatchHookForTest(std::function<void(std::size_t from)> hook) {
    BatchHook() = std::move(hook);
}

void Dispatcher::StartWorkers() {
    // A message box or a turn of the loop between the batches runs the events: workers that
    // end meanwhile do not end the run before every port has its worker.
    starting_ = true;
    stopUnstarted_ = false;
    StartBatch(0, std::make_shared<StartGate>());
}

void Dispatcher::StopUnstarted() {
    if (running_ && starting_)
        stopUnstarted_ = true;
}

void Dispatcher::StartBatch(std::size_t from, const std::shared_ptr<StartGate>& start) {
    if (BatchHook())
        BatchHook()(from);
    const std::size_t end = std::min(contexts_.size(), from + kStartBatch);
    for (std::size_t i = from; i < end; ++i) {
        const std::shared_ptr<PortRunContext> ctx = contexts_[i];
        const int port = ctx->port;
        if (!endMessages_[i].empty()) {
            start->Release(); // the workers started so far do not wait for the operator
            message_(endMessages_[i]);
        }
        {
            // The numbers reach the port record now, so a port ended by its watchdog or Stop
            // keeps them in the result files.
            PortDevInfo& rec = gPortDevInfo[port];
            std::memset(rec.nItemStatus, 0, sizeof rec.nItemStatus);
            rec.nExecuteStatus = ctx->executeStatus;
            settings::StoreText(rec.sSerialNumber, ctx->burnedSerialNum);
            SetPortSerialFromCounter(rec, ctx->serialFromCounter, ctx->serialLotWide);
            settings::StoreText(rec.sWWN, ctx->burnedWWN);
            // What this run takes for the drive leaves with it, sent or not.
            AP_Instance[port].sRunSN = settings::FieldText(rec.sSerialNumber);
            AP_Instance[port].sRunWWN = settings::FieldText(rec.sWWN);
            if (!ctx->ppid.empty())
                settings::StoreText(rec.sPPID, ctx->ppid);
            // Nothing of this run reached the drive yet (also for a worker stopped before it begins).
            SetPortIdentityMarks(rec, 0);
            ClearIdentityMarks(static_cast<uint8_t>(port));
        }
        started_.push_back(port);
        worked_.push_back({port, true, startSeq_, 0, {}, {}});
        workerBegan_[static_cast<std::size_t>(port)] = false;
        workerEnd_[static_cast<std::size_t>(port)] = 0;
        std::weak_ptr<bool> alive = alive_;
        RunHost* host = &host_;
        // After a STOP the worker waits at a gate of its own, opened once it is stopped: it ends
        // as a worker Stop ended before its first command (777, the port failed, the run's end
        // records it so), and its drive gets nothing.
        const std::shared_ptr<StartGate> held = stopUnstarted_ ? std::make_shared<StartGate>() : nullptr;
        std::shared_future<void> gate = held ? held->gate : start->gate;
        const uint64_t generation = registry_.Start(port, [ctx, host, alive, gate, this](uint64_t generation) {
            gate.wait();
            ctx->generation = generation;
            const auto p = static_cast<std::size_t>(ctx->port);
            // A port START refused, or one stopped before its worker's first command, gets
            // nothing of the run on its drive.
            workerBegan_[p] = !platform::PortStopRequested(ctx->port) && ctx->executeStatus != kStateSerialRange &&
                              ctx->executeStatus != kStateIdentifyTimeout;
            ExecuteThread(*ctx);
            // The worker's end is its last command to the drive, or its stop (the watchdog, Stop,
            // the drive's removal), whichever came first.
            const uint64_t stopped = registry_.StopSeq(ctx->port);
            const uint64_t last = ctx->lastCommandSeq != 0 ? ctx->lastCommandSeq : platform::DeviceEventSeqnumNow();
            workerEnd_[p] = stopped != 0 ? std::min(stopped, last) : last;
            // The registry publishes the end right after this body; the notice follows it.
            host->Post([alive, this, port = ctx->port] {
                if (auto a = alive.lock(); a && *a)
                    OnEnded(port);
            });
        });
        // The generation is known to the body only once it runs; the watchdog and Stop use
        // the registry's own record of it.
        if (held) {
            registry_.Stop(port, generation, [port] { MarkStopped(gPortDevInfo[port]); });
            held->Release();
        }
    }
    if (end < contexts_.size()) {
        std::weak_ptr<bool> alive = alive_;
        host_.Post([this, alive, end, start] {
            if (auto a = alive.lock(); a && *a)
                StartBatch(end, start);
        });
        return;
    }
    start->Release();
    starting_ = false;
    Poll(); // workers that ended while the batches ran; with none started the run ends here
}

void Dispatcher::OnEnded(int port) {
    if (port >= 0 && port < 128) {
        const auto p = static_cast<std::size_t>(port);
        ended_[p] = true;
        for (WorkedPort& w : worked_) {
            if (w.port != port)
                continue;
            w.workedOn = workerBegan_[p];
            w.workerEndSeq = workerEnd_[p];
            // The serial its worker read from the drive's tables (else what discovery read).
            w.before = {serialAtStart_[p]};
            if (std::string own = DriveSerialText(AP_Instance[port].sOldSN); own != serialAtStart_[p])
                w.before.push_back(std::move(own));
            w.written = AP_Instance[port].sSentSN;
        }
    }
    Poll();
}

std::string Dispatcher::EndWhy(int port) const {
    return port >= 0 && port < 128 ? endWhy_[static_cast<std::size_t>(port)] : std::string();
}

void Dispatcher::NoteEndWhy(int port, std::string why) {
    if (port >= 0 && port < 128)
        endWhy_[static_cast<std::size_t>(port)] = std::move(why);
}

void Dispatcher::Poll() {
    if (!running_ || starting_ || finishing_)
        return;
    int done = 0, stopped = 0;
    for (int port : started_) {
        const uint32_t code = registry_.ExitCode(port);
        // A stopped worker counts as ended only once its thread has left its body too.
        if (code == STILL_ACTIVE || !ended_[static_cast<std::size_t>(port)])
            return;
        (code == THREAD_EXIT_STOP ? stopped : done)++;
    }
    LogPrint("######### - nExitThread is %d\n", done);
    LogPrint("######### - nStopThread is %d\n", stopped);
    Finish();
}

void Dispatcher::Finish() {
    finishing_ = true;
    // Every worker has ended its body; their threads still leave. The station is held meanwhile,
    // so nothing starts another worker on these ports.
    host_.Wait([this] { registry_.JoinAll(); });
    // Ports ended by the watchdog, Stop or the window get their MES log here, after the join,
    // with the row their record was marked with, and their records say what may have reached
    // the drive before the stop.
    for (const auto& ctx : contexts_) {
        if (std::find(started_.begin(), started_.end(), ctx->port) == started_.end())
            continue;
        std::string& why = endWhy_[static_cast<std::size_t>(ctx->port)];
        if (why.empty())
            why = ctx->endWhy;
        if (registry_.ExitCode(ctx->port) == THREAD_EXIT_STOP) {
            ctx->errorCode = gPortDevInfo[ctx->port].nErrorCode;
            if (why.empty() && ctx->errorCode == 0)
                why = "stopped by Stop";
            PublishIdentityMarks(ctx->port, gPortDevInfo[ctx->port], ctx->burnedSerialNum, ctx->burnedWWN);
            ctx->mesLogWritten = SaveNurbLog(static_cast<uint8_t>(ctx->port), MesFieldsOf(*ctx, true));
            // A stop that won the race with the worker's end: no copy is to come.
            if (ui_ != nullptr && ctx->copyToCome)
                ui_->Gauge(ctx->port, 100);
        }
    }
    // A stopped worker's serial is known as sent only now.
    for (WorkedPort& w : worked_)
        w.written = AP_Instance[w.port].sSentSN;
    std::function<mprun::CopyImageOutcome(const mprun::CopyImageControl&)> job =
        results_ != nullptr ? results_->CopyImageJob(started_) : nullptr;
    if (!job) {
        AfterCopyImage({});
        EndRun();
        return;
    }
    // The batch's programs run on their own thread; the window stays alive meanwhile and the
    // run ends when they have. The batch as a whole is bounded by the run's TimeOut.
    if (batch_.joinable())
        batch_.join();
    batchControl_ =
        std::make_shared<mprun::CopyImageControl>(platform::CurrentClock().NowMs() + uint64_t{settings_->TimeOut});
    batchPending_ = true;
    std::weak_ptr<bool> alive = alive_;
    batch_ = std::thread([this, job = std::move(job), control = batchControl_, alive, host = &host_] {
        batchOutcome_ = job(*control);
        host->Post([this, alive] {
            if (auto a = alive.lock(); a && *a && std::exchange(batchPending_, false))
                EndCopyImage();
        });
    });
}

void Dispatcher::EndCopyImage() {
    if (batch_.joinable())
        batch_.join();
    batchControl_.reset();
    AfterCopyImage(batchOutcome_);
    EndRun();
}

void Dispatcher::StopCopyImage() {
    if (batchPending_ && batchControl_) {
        LogPrint("######### - STOP: the copy batch is stopped\n");
        batchControl_->Stop();
    }
}

void Dispatcher::EndCopyImageAtClose() {
    if (!std::exchange(batchPending_, false))
        return;
    if (batchControl_)
        batchControl_->Stop();
    EndCopyImage();
}

void Dispatcher::AfterCopyImage(const mprun::CopyImageOutcome& outcome) {
    for (int port : outcome.copied)
        MarkCopyImageOutcome(gPortDevInfo[port], true);
    for (int port : outcome.failed) {
        MarkCopyImageOutcome(gPortDevInfo[port], false);
        if (const auto why = outcome.why.find(port); why != outcome.why.end())
            endWhy_[static_cast<std::size_t>(port)] = why->second;
    }
    // Every port's gauge is at 100 once the batch is over (a port held at 90 whose worker was
    // ended by a stop that won the race, or a run without a batch).
    for (const auto& ctx : contexts_)
        if (ui_ != nullptr && ctx->copyToCome &&
            std::find(started_.begin(), started_.end(), ctx->port) != started_.end())
            ui_->Gauge(ctx->port, 100);
    // The MES station logs the workers left, each with its port's outcome.
    for (const auto& ctx : contexts_) {
        if (!ctx->mesLogLeft)
            continue;
        MesLogFields fields = *std::exchange(ctx->mesLogLeft, std::nullopt);
        if (std::find(outcome.failed.begin(), outcome.failed.end(), ctx->port) != outcome.failed.end())
            MarkCopyImageFailed(fields);
        ctx->mesLogWritten = SaveNurbLog(static_cast<uint8_t>(ctx->port), fields);
    }
}

void Dispatcher::EndRun() {
    LogPrint("Free Thread\n");
    if (plan_.showCounters)
        plan_.showCounters(*settings_);
    LogPrint("Count SN,(%s)", std::string(settings_->SerialNum, strnlen(settings_->SerialNum, 22)).c_str());
    if (results_ == nullptr) {
        Finished();
        return;
    }
    // The files may be written off the UI thread; the run ends once they are.
    std::weak_ptr<bool> alive = alive_;
    results_->WriteRunResultsThen(started_, plan_.runStartTime, host_, [this, alive] {
        if (auto a = alive.lock(); a && *a)
            Finished();
    });
}

void Dispatcher::Finished() {
    running_ = false;
    finishing_ = false;
    for (const auto& ctx : contexts_)
        if (!ctx->mesLogWritten && std::find(started_.begin(), started_.end(), ctx->port) != started_.end())
            mesNotWritten_.push_back(ctx->port);
    std::sort(mesNotWritten_.begin(), mesNotWritten_.end());
    contexts_.clear();
    if (done_)
        done_();
}
