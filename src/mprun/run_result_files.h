#pragma once
// The dispatcher's end of run into the result files: each port's final record as a result
// line, written once every worker has ended, and the records settled after it.
#include "mprun/dispatcher.h"
#include "mprun/result_files.h"

#include <ctime>
#include <functional>
#include <memory>
#include <thread>

class RunResultFiles : public RunResultWriter {
public:
    // settingsFor: the run's result settings, read when the run ends (the yield counters before
    // the run is counted, and DRVSSD.log). daily and reuse are the window's and stay in place.
    RunResultFiles(std::function<mprun::RunResultSettings()> settingsFor, mprun::DailyLogChoice& daily,
                   mprun::SnReuseList& reuse)
        : settingsFor_(std::move(settingsFor)), daily_(daily), reuse_(reuse) {}
    ~RunResultFiles() override;
    RunResultFiles(const RunResultFiles&) = delete;
    RunResultFiles& operator=(const RunResultFiles&) = delete;

    void WriteRunResults(const std::vector<int>& ports, const std::string& runStartTime) override;
    // The records and settings are read here, on the UI thread, and the run is counted in the
    // yield counters (the ports' results taken); the files are written on a thread of this
    // writer, in the same order and form, the counters saved with the run's lines; then the
    // records are settled (the counters taken from the job when it completed an earlier run's
    // journal first) and `then` runs, both posted to host. daily, reuse and Outcome()
    // belong to that thread until then.
    void WriteRunResultsThen(const std::vector<int>& ports, const std::string& runStartTime, RunHost& host,
                             std::function<void()> then) override;
    // Waits until the files of a write in progress are written (its posted part may not run).
    void Join();
    std::function<mprun::CopyImageOutcome(const mprun::CopyImageControl&)>
    CopyImageJob(const std::vector<int>& ports) override;
    // Starts an outside program of the copy-image batch and answers how it ended; ends it
    // with its process group once the control cuts the batch.
    using ProgramRunner = std::function<mprun::CopyImageRunEnd(
        const std::string& program, const std::vector<std::string>& args, const mprun::CopyImageControl& control)>;
    void SetProgramRunner(ProgramRunner run) { run_ = std::move(run); }
    // Told each passed port's stage in the copy-image batch, on the batch's thread.
    using CopyImageProgress = std::function<void(int port, mprun::CopyImageStage stage, const std::string& text)>;
    void SetCopyImageProgress(CopyImageProgress progress) { progress_ = std::move(progress); }
    // Whether a passed port's socket still holds the drive that passed (CopyImageCalls).
    using PassedDriveCheck = std::function<bool(int port, const mprun::CopyImageControl& control)>;
    void SetPassedDriveCheck(PassedDriveCheck check) { passedDrive_ = std::move(check); }
    const mprun::RunResultOutcome& Outcome() const { return outcome_; }

private:
    struct Job {
        mprun::RunResultSettings settings;
        std::vector<mprun::PortResult> results;
        std::string runStartTime;
        std::tm end{};
    };
    std::shared_ptr<Job> Prepare(const std::vector<int>& ports, const std::string& runStartTime) const;
    void Write(Job& job);
    void Settle(const Job& job);

    std::function<mprun::RunResultSettings()> settingsFor_;
    mprun::DailyLogChoice& daily_;
    mprun::SnReuseList& reuse_;
    mprun::RunResultOutcome outcome_;
    std::thread writer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    ProgramRunner run_;
    CopyImageProgress progress_;
    PassedDriveCheck passedDrive_;
};
