#pragma once
// The window's side of the MP run: START's window lock and restore, the UI-thread host of
// the run's deferred calls, the port workers' captions and gauges, and the request START
// reads from the settings records and pages.
#include "app/operator_slots.h"
#include "mprun/dispatcher.h"
#include "mprun/run_controller.h"
#include "mprun/run_result_files.h"
#include "mprun/worker_registry.h"
#include "settings/counter_marks.h"

#include <QObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class TMainForm;
class TMyThread;

namespace app {

// The folder that holds the MES station logs' MES_Log: [Station] MesLogRoot of Station.ini
// (a relative path under the program folder), else the program folder. Read at each START.
// When Station.ini is there but cannot be read there is no root, and problem says why: no
// MES station log is written then (never into a default folder the site did not choose).
struct MesLogRootSetting {
    std::filesystem::path root;
    std::string problem;
};
MesLogRootSetting MesLogRoot();

// The run-wide inputs the window gives every worker, read at START from its controls and
// records: log folder, firmware version and file sizes the binary-file check chose, the flash
// interface of FIComboBox, EnSaveDiskResult_CB, the MES log root, the preformat type.
void ReadWindowRunInputs(TMainForm& form, RunInputs& in);

// Tests only: called at each run's counter save once the station's marks are saved and before
// the settings file in use is (empty: no call).
void SetCounterSaveHookForTest(std::function<void()> hook);

class MainFormRun : public RunWindow, public RunHost, public PortWorkerUi {
public:
    explicit MainFormRun(TMainForm& form);
    ~MainFormRun() override;
    MainFormRun(const MainFormRun&) = delete;
    MainFormRun& operator=(const MainFormRun&) = delete;

    // START with the station the window claimed for the run.
    void Start(platform::OwnerClaim station);
    bool Running() const { return controller_.RunInProgress(); }
    RunController& Controller() { return controller_; }
    // STOP while the run's workers are still being started: those not started yet start stopped.
    void StopUnstarted() { dispatcher_.StopUnstarted(); }
    // STOP during the copy-image batch.
    void StopCopyImage() { dispatcher_.StopCopyImage(); }
    // The window ended a port's worker for a reason the port's result line names.
    void NoteEndWhy(int port, std::string why) { dispatcher_.NoteEndWhy(port, std::move(why)); }
    // Seconds since the run's START on the monotonic clock.
    uint64_t ElapsedSeconds() const;

    // RunWindow
    void Lock() override;
    void Restore() override;
    void Show(const std::string& text) override;
    bool Ask(const std::string& caption, const std::string& text, bool stopIcon) override;
    int CheckBeforeExecute(const BeforeExecuteInput& in) override;
    void ResetPortPanel(int port) override;
    void Redraw() override;
    void SaveYield() override;
    void SaveSettings() override;
    void Quit() override;
    std::string RunStartTime() const override;
    void Animate(bool on) override;
    bool SaveCounters(const AP_INIState_T& before) override;
    void ShowCounters() override;
    void ShowPreformatChoice(int item) override;
    void ForgetPort(int port, const std::string& why) override;
    void AskPortAgain(int port) override;
    // RunHost
    void Post(std::function<void()> call) override;
    void After(uint32_t ms, std::function<void()> call) override;
    void CancelAfter() override;
    void Wait(const std::function<void()>& work) override;
    // PortWorkerUi (called on worker threads; handed to the UI thread)
    void Caption(int port, const std::string& text) override;
    void Gauge(int port, int position) override;
    void Identifiers(int port, const std::string& serial, const std::string& wwn) override;
    void Message(int port, const std::string& text) override;

private:
    StartRequest BuildRequest();

    mprun::RunResultSettings ResultSettings() const;
    void RunEnded();
    void AutoSave();

    TMainForm& form_;
    bool autoSavePending_ = false;
    // SerialNum (by its mask) and UID (by its OUI) as the last STOP before a run's first worker
    // gave them back.
    settings::CounterMarks givenBack_;
    // The MES station log folder the last START gave its workers (or why there is none).
    MesLogRootSetting runMesLogs_;
    std::unique_ptr<QObject> context_ = std::make_unique<QObject>();
    WorkerRegistry& registry_; // the window's: Stop and the watchdog end these workers
    mprun::DailyLogChoice daily_;
    mprun::SnReuseList reuse_; // bound to the controller's list for the run
    std::unique_ptr<RunResultFiles> files_;
    Dispatcher dispatcher_;
    RunController controller_;
    std::chrono::steady_clock::time_point started_{};
    QTimer* elapsed_ = nullptr;            // ElapsedTimer: 1 s while a run goes on
    std::unique_ptr<TMyThread> animation_; // while the dispatcher runs
    // After's waits on the run's clock, each on a thread of its own; cancel ends those that
    // wait and keeps their calls from running.
    struct ClockWait {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    std::vector<ClockWait> clockWaits_;
    std::shared_ptr<std::atomic<bool>> cancelWaits_ = std::make_shared<std::atomic<bool>>(false);
};

} // namespace app
