// The end of an MP run: the daily log lines, result.ini, markers, dumps and the reuse list.
#include "mprun/result_files.h"

#include "mprun/result_file_io.h"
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

int WriteRunResults(const RunResultSettings& settings, std::vector<PortResult>& ports, const std::string& startTime,
                    const std::tm& end, DailyLogChoice& daily, SnReuseList& reuse, RunResultOutcome& outcome) {
    outcome = {};
    for (PortResult& port : ports)
        SettleRunningItems(port);

    std::error_code ec;
    std::filesystem::create_directories(settings.logFolder, ec);
    if (ec || !std::filesystem::is_directory(settings.logFolder, ec)) {
        outcome.message = "Cannot create log directory.";
        SaveYieldAlone(settings, ports, outcome);
        return 1;
    }
    const std::string folder = (settings.logFolder / "").string();
    if (settings.newLogEachRun || daily.name.empty())
        daily = ChooseDailyLog(folder, end.tm_year + 1900, end.tm_mon + 1, end.tm_mday, SizeOf);

    const std::string header = DailyLogHeader(settings);
    std::unique_ptr<ResultAppendFile> log;
    if (!OpenDailyLog(daily.name, header, log)) {
        outcome.message = "[0]Fail to open/create log file!";
        SaveYieldAlone(settings, ports, outcome);
        return 1;
    }
    if (log->Size() >= kDailyLogMaxSize) {
        log.reset();
        ++daily.index;
        daily.name = DailyLogName(daily.pattern, daily.index);
        if (!OpenDailyLog(daily.name, header, log)) {
            outcome.message = "[1]Fail to open/create log file!";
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
        if (settings.snErrReuse && port.itemStatus[kDownloadRow] == -1)
            noted.push_back(port.serial);
    }
    // The counters that count the run land right after its lines: the new DRVSSD.log is
    // written and flushed first, then the lines go out in one write and the file is renamed
    // into place at once, so that a kill leaves the two files agreeing.
    std::optional<platform::WholeFileWrite> yield;
    if (!settings.yieldFile.empty()) {
        if (const auto text = YieldFileText(settings.yieldFile, YieldAfterRun(settings, ports)))
            yield.emplace(settings.yieldFile, *text);
    }
    const bool appended = log->Append(lines);
    if (yield && !yield->Commit())
        yield.reset();
    if (!settings.yieldFile.empty() && !yield)
        outcome.skipped.push_back(settings.yieldFile.string());
    if (!appended) {
        LogPrint("Daily result log: the run's lines were not written\n");
        outcome.skipped.push_back(daily.name);
    }
    if (!log->SyncAndClose())
        outcome.skipped.push_back(daily.name);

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
        for (const std::string& sn : dropped)
            LogPrint("Serial number reuse list full (%zu): %s is not recycled\n", kReuseListMax, sn.c_str());
    }
    for (const std::string& path : outcome.skipped)
        LogPrint("Result file not written: %s\n", path.c_str());
    return 1;
}

} // namespace mprun
