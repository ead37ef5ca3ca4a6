#pragma once
// The dispatcher's end of run into the result files: each port's final record as a result
// line, written once every worker has ended, and the records settled after it.
#include "mprun/dispatcher.h"
#include "mprun/result_files.h"

#include <functional>

class RunResultFiles : public RunResultWriter {
public:
    // settingsFor: the run's result settings, read when the run ends (the yield counter before
    // the run is counted). daily and reuse are the window's and stay in place.
    RunResultFiles(std::function<mprun::RunResultSettings()> settingsFor, mprun::DailyLogChoice& daily,
                   mprun::SnReuseList& reuse)
        : settingsFor_(std::move(settingsFor)), daily_(daily), reuse_(reuse) {}
    void WriteRunResults(const std::vector<int>& ports, const std::string& runStartTime) override;
    std::function<void()> CopyImageJob(const std::vector<int>& ports) override;
    // Starts an outside program of the copy-image batch and answers its exit code.
    using ProgramRunner = std::function<int(const std::string& program, const std::vector<std::string>& args)>;
    void SetProgramRunner(ProgramRunner run) { run_ = std::move(run); }
    const mprun::RunResultOutcome& Outcome() const { return outcome_; }

private:
    std::function<mprun::RunResultSettings()> settingsFor_;
    mprun::DailyLogChoice& daily_;
    mprun::SnReuseList& reuse_;
    mprun::RunResultOutcome outcome_;
    ProgramRunner run_;
};
