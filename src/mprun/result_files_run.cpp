// The end of an MP run: the daily log lines, result.ini, markers, dumps and the reuse list.
#include "mprun/result_files.h"

#include "mprun/result_file_io.h"
#include "mprun/result_files_journal.h"
#include "platform/whole_file.h"
#include "zavuv/log.h"

#include <fcntl.h>
#include <memory>
#include <optional>
#include <system_error>
#include <unistd.h>

namespace mprun {

namespace {

constexpr int kDownloadRow = 10;

std::function<void(FileJobStep)>& StepHook() {
    static std::function<void(FileJobStep)> hook;
    return hook;
}

void Step(FileJobStep step) {
    if (const auto& hook = StepHook())
        hook(step);
}

void Tell(RunResultOutcome& outcome, const std::string& text) {
    outcome.message += (outcome.message.empty() ? "" : "\n") + text;
}

// A journal left by an earlier job of this program whose files could not all be written (and
// that the start could not complete either): completed before this run is counted, so that the
// run counts on from the counters it holds. One that cannot be completed now is set aside under
// a name of its own and told, never overwritten by this run's journal. False when it is still in
// the journal's place: this job then writes none.
bool CompleteEarlierJob(RunResultSettings& settings, const std::vector<PortResult>& ports, RunResultOutcome& outcome) {
    if (settings.journalFile.empty())
        return true;
    const JournalRecovery r = RecoverResultFiles(settings.journalFile, settings.logFolder);
    if (!r.found)
        return true;
    if (r.done) {
        LogPrint("######### - Completed the result files of an earlier run: %s (%zu bytes added), DRVSSD.log "
                 "counts its drives\n",
                 r.dailyLog.c_str(), r.added);
        settings.totalCount = r.counters.totalCount;
        settings.passCount = r.counters.passCount;
        outcome.yield = YieldAfterRun(settings, ports);
        return true;
    }
    const std::filesystem::path aside = SetJournalAside(settings.journalFile);
    const std::string text = aside.empty() ? "The journal " + settings.journalFile.string() +
                                                 " of an earlier run's files cannot be completed (" + r.problem +
                                                 "); this run's files are written without a journal."
                                           : "The journal of an earlier run's files cannot be completed (" + r.problem +
                                                 "): it is kept as " + aside.string() + ".";
    LogPrint("######### - %s\n", text.c_str());
    Tell(outcome, text);
    return !aside.empty();
}

// The run's lines and the counters that count them: the journal first, then the lines
// (flushed), then DRVSSD.log, then the journal goes. A kill or a power cut at any point leaves
// either nothing of the run in either file, or the journal, from which the next start
// completes both. False for a file that was not written.
void WriteLinesAndCounters(const RunResultSettings& settings, const std::vector<PortResult>& ports,
                           const std::string& header, const std::string& lines, ResultAppendFile& log,
                           const std::string& logName, bool journalFree, RunResultOutcome& outcome) {
    std::optional<YieldCounters> counters;
    std::optional<std::string> yieldText;
    if (!settings.yieldFile.empty()) {
        counters = YieldAfterRun(settings, ports);
        std::string refusal;
        yieldText = YieldFileText(settings.yieldFile, *counters, &refusal);
        if (!refusal.empty()) {
            // Something else in its place (a FIFO, a link, a device, a file over the bound): it is
            // neither read further nor written over, and no journal would ever complete it.
            Tell(outcome, "The yield file " + settings.yieldFile.string() + " " + refusal +
                              ": it is left as it is, and this run is not counted in it.");
            outcome.yieldFileNotUsed = refusal;
            outcome.skipped.push_back(settings.yieldFile.string());
            counters.reset();
        }
    }
    bool journal = false;
    if (counters && !settings.journalFile.empty() && journalFree) {
        // The journal names both files in the log folder.
        const long long size = log.Size();
        const auto daily = NameInLogFolder(logName, settings.logFolder);
        const auto yield = NameInLogFolder(settings.yieldFile, settings.logFolder);
        journal =
            size >= 0 && daily && yield && *yield == kYieldFileName &&
            WriteJournal(settings.journalFile, {*daily, static_cast<uint64_t>(size), header, lines, *yield, *counters});
        if (!journal)
            LogPrint("######### - The journal %s could not be written\n", settings.journalFile.string().c_str());
    }
    Step(FileJobStep::Journal);
    const bool appended = log.Append(lines);
    Step(FileJobStep::LinesAppended);
    const bool flushed = log.SyncAndClose();
    Step(FileJobStep::LinesFlushed);
    if (!appended) {
        LogPrint("Daily result log: the run's lines were not written\n");
        outcome.skipped.push_back(logName);
    } else if (!flushed) {
        outcome.skipped.push_back(logName);
    }
    bool yieldSaved = !counters;
    if (counters) {
        std::optional<platform::WholeFileWrite> yield;
        if (yieldText)
            yield.emplace(settings.yieldFile, *yieldText);
        Step(FileJobStep::YieldWritten);
        yieldSaved = yield && yield->Commit();
        Step(FileJobStep::YieldInPlace);
        if (!yieldSaved)
            outcome.skipped.push_back(settings.yieldFile.string());
    }
    // Kept when a file is not whole: the next job or start completes it from the journal.
    if (journal && appended && flushed && yieldSaved)
        RemoveJournal(settings.journalFile);
    Step(FileJobStep::JournalGone);
}

// An item still running when its worker ended (watchdog, Stop) counts as not run and
// names the port's failure.
void SettleRunningItems(PortResult& port) {
    for (std::size_t row = 0; row < port.itemStatus.size(); ++row)
        if (port.itemStatus[row] == 2) {
            port.itemStatus[row] = 0;
            port.failItem = static_cast<int>(row);
        }
}

std::optional<uint64_t> SizeOf(const std::string& name) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(name, ec);
    if (ec)
        return std::nullopt;
    return size;
}

// DRVSSD.log with the counters after the run, saved whole at once (the daily log could not
// take the run's lines: the counters still count it, as the panels do).
void SaveYieldAlone(const RunResultSettings& settings, const std::vector<PortResult>& ports,
                    RunResultOutcome& outcome) {
    if (settings.yieldFile.empty())
        return;
    if (!WriteYieldFile(settings.yieldFile, YieldAfterRun(settings, ports)))
        outcome.skipped.push_back(settings.yieldFile.string());
}

// Opens the chosen daily log for appending; a new or empty file gets the header first.
bool OpenDailyLog(const std::string& name, const std::string& header, std::unique_ptr<ResultAppendFile>& file) {
    file = std::make_unique<ResultAppendFile>(name, true);
    if (!file->IsOpen())
        return false;
    if (file->Size() == 0 && !file->Append(header))
        return false;
    return true;
}

bool CreateEmptyFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return false;
    return ::close(fd) == 0;
}

} // namespace

YieldCounters YieldAfterRun(const RunResultSettings& settings, const std::vector<PortResult>& ports) {
    YieldCounters y{settings.totalCount, settings.passCount};
    for (const PortResult& port : ports)
        if (port.result == 1 || port.result == -1) {
            ++y.totalCount;
            y.passCount += port.result == 1 ? 1 : 0;
        }
    return y;
}

int WriteRunResults(const RunResultSettings& given, std::vector<PortResult>& ports, const std::string& startTime,
                    const std::tm& end, DailyLogChoice& daily, SnReuseList& reuse, RunResultOutcome& outcome) {
    outcome = {};
    RunResultSettings settings = given;
    for (PortResult& port : ports)
        SettleRunningItems(port);

    std::error_code ec;
    std::filesystem::create_directories(settings.logFolder, ec);
    if (ec || !std::filesystem::is_directory(settings.logFolder, ec)) {
        Tell(outcome, "Cannot create log directory.");
        SaveYieldAlone(settings, ports, outcome);
        return 1;
    }
    const bool journalFree = CompleteEarlierJob(settings, ports, outcome);
    const std::string folder = (settings.logFolder / "").string();
    if (settings.newLogEachRun || daily.name.empty())
        daily = ChooseDailyLog(folder, end.tm_year + 1900, end.tm_mon + 1, end.tm_mday, SizeOf);

    const std::string header = DailyLogHeader(settings);
    std::unique_ptr<ResultAppendFile> log;
    if (!OpenDailyLog(daily.name, header, log)) {
        Tell(outcome, "[0]Fail to open/create log file!");
        SaveYieldAlone(settings, ports, outcome);
        return 1;
    }
    if (log->Size() >= kDailyLogMaxSize) {
        log.reset();
        ++daily.index;
        daily.name = DailyLogName(daily.pattern, daily.index);
        if (!OpenDailyLog(daily.name, header, log)) {
            Tell(outcome, "[1]Fail to open/create log file!");
            SaveYieldAlone(settings, ports, outcome);
            return 1;
        }
    }
    outcome.dailyLogPath = daily.name;

    std::vector<std::string> noted;
    std::string lines;
    int k = 0;
    for (PortResult& port : ports) {
        ++k;
        if (settings.enPassFailMarker) {
            const auto marker = PassFailMarkerFile(settings.logFolder, port, end);
            if (!CreateEmptyFile(marker))
                outcome.skipped.push_back(marker.string());
        }
        lines += DailyLogLine(settings, port, k, startTime, end);
        // A failed download's serial is recycled only when it is the counter's (or a recycled)
        // number, not the value a lot without auto increase gave all its drives, and none of the
        // pages that carry it went out. One that the drive may carry is retired, never handed
        // out again; an operator's scan or box, the drive's own serial and one read from its
        // tables stay with that drive.
        if (settings.snErrReuse && port.itemStatus[kDownloadRow] == -1 && !port.serial.empty()) {
            if (!port.serialFromCounter)
                LogPrint("######### - Port(%d) SN %s is not the counter's: not recycled\n", port.port + 1,
                         port.serial.c_str());
            else if (port.serialLotWide)
                LogPrint("######### - Port(%d) SN %s went to every drive of its lot: not recycled\n", port.port + 1,
                         port.serial.c_str());
            else if (!port.serialWritten)
                noted.push_back(port.serial);
            else
                LogPrint("######### - Port(%d) SN %s may be on its drive: not recycled\n", port.port + 1,
                         port.serial.c_str());
        }
    }
    Step(FileJobStep::Markers);
    WriteLinesAndCounters(settings, ports, header, lines, *log, daily.name, journalFree, outcome);

    if (settings.enOutputAutoMPResult) {
        // One run per file: the supervising program reads this run's ports only.
        const auto path = settings.programFolder / "result.ini";
        if (!WriteResultFileWhole(path, ResultIniText(ports)))
            outcome.skipped.push_back(path.string());
    }

    for (PortResult& port : ports) {
        const std::optional<std::string> text = ErrorDumpText(port, settings.sectorsPerPage);
        if (!text)
            continue;
        const auto path = ErrorDumpFile(settings.logFolder, port, end);
        if (!WriteResultFileWhole(path, *text))
            outcome.skipped.push_back(path.string());
    }

    if (settings.snErrReuse) {
        std::vector<std::string> dropped;
        reuse = RebuildReuseList(noted, reuse, &dropped);
        // START kept the earlier entries only under the run's mask.
        reuse.mask = settings.serialMask;
        for (const std::string& sn : dropped)
            LogPrint("Serial number reuse list full (%zu): %s is not recycled\n", kReuseListMax, sn.c_str());
    }
    for (const std::string& path : outcome.skipped)
        LogPrint("Result file not written: %s\n", path.c_str());
    Step(FileJobStep::Done);
    return 1;
}

void SetFileJobStepHookForTest(std::function<void(FileJobStep)> hook) {
    StepHook() = std::move(hook);
}

} // namespace mprun
