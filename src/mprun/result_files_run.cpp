// The end of an MP run: the daily log lines, result.ini, markers, dumps and the reuse list.
#include "mprun/result_files.h"

#include "mprun/result_file_io.h"
#include "zavuv/log.h"

#include <fcntl.h>
#include <memory>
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

int WriteRunResults(const RunResultSettings& settings, std::vector<PortResult>& ports, const std::string& startTime,
                    const std::tm& end, DailyLogChoice& daily, SnReuseList& reuse, RunResultOutcome& outcome) {
    outcome = {};
    for (PortResult& port : ports)
        SettleRunningItems(port);

    std::error_code ec;
    std::filesystem::create_directories(settings.logFolder, ec);
    if (ec || !std::filesystem::is_directory(settings.logFolder, ec)) {
        outcome.message = "Cannot create log directory.";
        return 1;
    }
    const std::string folder = (settings.logFolder / "").string();
    if (settings.newLogEachRun || daily.name.empty())
        daily = ChooseDailyLog(folder, end.tm_year + 1900, end.tm_mon + 1, end.tm_mday, SizeOf);

    const std::string header = DailyLogHeader(settings);
    std::unique_ptr<ResultAppendFile> log;
    if (!OpenDailyLog(daily.name, header, log)) {
        outcome.message = "[0]Fail to open/create log file!";
        return 1;
    }
    if (log->Size() >= kDailyLogMaxSize) {
        log.reset();
        ++daily.index;
        daily.name = DailyLogName(daily.pattern, daily.index);
        if (!OpenDailyLog(daily.name, header, log)) {
            outcome.message = "[1]Fail to open/create log file!";
            return 1;
        }
    }
    outcome.dailyLogPath = daily.name;

    std::vector<std::string> noted;
    int k = 0;
    for (PortResult& port : ports) {
        ++k;
        if (settings.enPassFailMarker) {
            const auto marker = PassFailMarkerFile(settings.logFolder, port, end);
            if (!CreateEmptyFile(marker))
                outcome.skipped.push_back(marker.string());
        }
        if (!log->Append(DailyLogLine(settings, port, k, startTime, end))) {
            LogPrint("Daily result log: the line of port %d was not written\n", port.port + 1);
            outcome.skipped.push_back(daily.name);
        }
        if (settings.snErrReuse && port.itemStatus[kDownloadRow] == -1)
            noted.push_back(port.serial);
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
