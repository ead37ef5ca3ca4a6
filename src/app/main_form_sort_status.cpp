// SORT Status: the window's side of the SORT status check of the sorting drives. The reads
// run on one worker thread, port after port; the window applies what they found, keeps the
// 40 s poll going while a drive still sorts and keeps the window locked meanwhile.
#include "app/engineering_frame.h"
#include "app/main_form.h"
#include "app/port_discovery.h"
#include "app/port_panel_widget.h"
#include "app/station_claim.h"
#include "mprun/port_disk.h"
#include "platform/paths.h"
#include "platform/stop.h"
#include "platform/whole_file.h"
#include "records/records.h"
#include "results/sort_status_check.h"
#include "zavuv/log.h"

#include <QCheckBox>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <mutex>
#include <thread>

namespace app {

// Locks the window's controls for a check; on release (any way the check ends) unlocks them
// again unless a drive still sorts and none finished, so no path leaves the window locked
// with the poll off. A UI-thread object: the check's worker never holds it.
class SortStatusWindowLock {
public:
    SortStatusWindowLock(TMainForm& form, QTimer* timer) : form_(&form), timer_(timer) { LockWindowControls(form); }
    ~SortStatusWindowLock() {
        if (form_ && (anyFinished || timer_ == nullptr || !timer_->isActive()))
            UnlockWindowControls(*form_);
    }
    SortStatusWindowLock(const SortStatusWindowLock&) = delete;
    SortStatusWindowLock& operator=(const SortStatusWindowLock&) = delete;
    bool anyFinished = false;

private:
    QPointer<TMainForm> form_;
    QPointer<QTimer> timer_;
};

// The check's worker and what lasts between checks (the unreadable counts, Memo1's lines).
// The window lock and the ports' hold of a check belong to the UI thread; the applying step
// lets them go.
class SortStatusRun {
public:
    ~SortStatusRun() {
        cancel = true;
        if (const int port = current.load(); port >= 0)
            platform::RequestPortStop(port); // ends a busy poll at once
        if (worker.joinable())
            worker.join();
        if (const int port = current.load(); port >= 0)
            platform::ClearPortStop(port);
    }
    QObject context; // the worker's results reach the window through it
    std::thread worker;
    std::atomic<bool> cancel{false};
    std::atomic<int> current{-1};
    bool running = false;
    std::unique_ptr<SortStatusWindowLock> lock;
    platform::OwnerClaim ports; // the checked ports, held until the check is applied
    // Runs on the worker once it has handed its records to the window.
    std::function<void()> afterPost;
    std::array<int, 128> unreadable{};
    std::vector<std::string> memo1;
};

} // namespace app

namespace {

bool Ticked(int p) {
    const QCheckBox* tick = PortCheckBox[static_cast<std::size_t>(p)];
    return tick == nullptr || tick->isChecked();
}

bool ConnectedTicked(int p) {
    return gPortDevInfo[p].nPortChipConnect != 0 && Ticked(p);
}

} // namespace

void TMainForm::SORTStatusClick() {
    RunSortStatusCheck(true);
}

void TMainForm::RunSortStatusCheck(bool tellRefusal) {
    if (!sortStatus_)
        sortStatus_ = std::make_shared<app::SortStatusRun>();
    app::SortStatusRun& run = *sortStatus_;
    // A tick that comes while a check runs starts no second one.
    if (run.running) {
        LogPrint("SORT status check: a check is running\n");
        return;
    }
    std::vector<int> ports;
    const int total = std::clamp(g_TotalPortCount, 0, std::min(kPortDevInfoCount, app::kPortCount));
    for (int p = 0; p < total; ++p)
        if (ConnectedTicked(p))
            ports.push_back(p);
    platform::ClaimResult claim = platform::Owners().ClaimPorts(platform::Action::SortStatusCheck, ports);
    if (!claim) {
        // The poll's ticks try again at the next one; the operator's command is told.
        if (tellRefusal)
            app::TellRefusal(this, claim.refusal);
        else
            LogPrint("%s\n", claim.refusal.c_str());
        return;
    }
    run.ports = std::move(claim.claim);
    run.lock = std::make_unique<app::SortStatusWindowLock>(*this, findChild<QTimer*>("SortStatusTimer"));
    const SortStatusOptions options = SortStatusOptionsFromSettings(platform::ProgramDir());
    if (run.worker.joinable())
        run.worker.join();
    run.running = true;
    run.cancel = false;
    run.worker = std::thread([this, &run, ports, options] {
        auto records = std::make_shared<std::vector<SortStatusRecord>>();
        for (int port : ports) {
            if (run.cancel)
                break;
            run.current = port;
            const platform::PortThreadScope bind(port);
            const std::lock_guard<platform::PortDeviceMutex> device(platform::PortDeviceLock(port));
            records->push_back(ReadPortSortStatus(static_cast<uint8_t>(port), options));
        }
        run.current = -1;
        QMetaObject::invokeMethod(
            &run.context, [this, records] { ApplySortStatusRecords(*records); }, Qt::QueuedConnection);
        if (run.afterPost)
            run.afterPost();
    });
}

void TMainForm::ApplySortStatusRecords(const std::vector<SortStatusRecord>& records) {
    app::SortStatusRun& run = *sortStatus_;
    // The window lock goes here, on the UI thread, once the poll's decision below is made.
    const std::unique_ptr<app::SortStatusWindowLock> lock = std::move(run.lock);
    auto* timer = findChild<QTimer*>("SortStatusTimer");
    run.memo1.clear();
    for (const SortStatusRecord& r : records) {
        PortDevInfo& rec = gPortDevInfo[r.port];
        const SortStatusOutcome out = ApplySortStatus(r, rec, run.unreadable[static_cast<std::size_t>(r.port)]);
        if (out == SortStatusOutcome::Unchanged || out == SortStatusOutcome::Sorting)
            continue;
        if (lock)
            lock->anyFinished = true;
        if (r.processed && (out == SortStatusOutcome::Passed || out == SortStatusOutcome::Failed)) {
            // The node the port's socket holds now names the drive, not the one the pass bound.
            const std::string line =
                mprun::PortNodeNow(r.port) + "=" + (out == SortStatusOutcome::Passed ? "Pass" : "Fail");
            run.memo1.push_back(line);
            LogPrint("Write asAutoTestResult %s\n", line.c_str());
        }
    }
    bool sorting = false;
    const int total = std::clamp(g_TotalPortCount, 0, std::min(kPortDevInfoCount, app::kPortCount));
    for (int p = 0; p < total && !sorting; ++p)
        sorting = ConnectedTicked(p) && gPortDevInfo[p].nRDTState == 3;
    if (timer != nullptr) {
        timer->stop();
        if (sorting)
            timer->start();
    }
    if (AP_INIState.EnOutputAutoSORTResult != 0 && !sorting) {
        const std::filesystem::path ini = platform::ProgramDir() / "sort_result.ini";
        if (!platform::WriteFileWhole(ini, SortResultIniText(run.memo1)))
            LogPrint("%s not written\n", ini.string().c_str());
    }
    run.running = false;
    run.ports.Release();
    UpdateDrawPanel();
}

void TMainForm::SetSortStatusWorkerEnd(std::function<void()> afterPost) {
    if (!sortStatus_)
        sortStatus_ = std::make_shared<app::SortStatusRun>();
    sortStatus_->afterPost = std::move(afterPost);
}
