#include "mprun/result_files_journal.h"

#include "platform/whole_file.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <unistd.h>

namespace mprun {

namespace {

constexpr std::string_view kMagic = "Vorlane result files journal 1\n";

// Each field: "<name> <length>\n<bytes>\n", so that paths and lines hold any byte.
void PutField(std::string& out, std::string_view name, std::string_view value) {
    out.append(name).append(" ").append(std::to_string(value.size())).append("\n").append(value).append("\n");
}

bool TakeField(std::string_view& in, std::string_view name, std::string& value) {
    if (in.substr(0, name.size()) != name || in.size() <= name.size() || in[name.size()] != ' ')
        return false;
    in.remove_prefix(name.size() + 1);
    const std::size_t eol = in.find('\n');
    if (eol == std::string_view::npos)
        return false;
    std::size_t size = 0;
    const auto [end, ec] = std::from_chars(in.data(), in.data() + eol, size);
    if (ec != std::errc() || end != in.data() + eol || in.size() - eol - 1 < size + 1 || in[eol + 1 + size] != '\n')
        return false;
    value.assign(in.substr(eol + 1, size));
    in.remove_prefix(eol + 1 + size + 1);
    return true;
}

template <typename T> bool Number(const std::string& text, T& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

std::optional<std::string> ReadWhole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return text;
}

// The bytes the daily log lacks of the run's lines, read from what it holds after the recorded
// size: nothing when the lines are there, the rest of them when a cut write left their start,
// else all of them (a file that is gone or cut gets its header first).
std::string MissingPart(const ResultFilesJournal& j, const std::string& log) {
    const std::string_view after =
        log.size() >= j.offset ? std::string_view(log).substr(j.offset) : std::string_view(log);
    if (after.find(j.lines) != std::string_view::npos)
        return {};
    if (log.size() >= j.offset && std::string_view(j.lines).substr(0, after.size()) == after)
        return j.lines.substr(after.size());
    return log.empty() ? j.header + j.lines : j.lines;
}

} // namespace

std::string JournalText(const ResultFilesJournal& j) {
    std::string out(kMagic);
    PutField(out, "DailyLog", j.dailyLog.string());
    PutField(out, "Offset", std::to_string(j.offset));
    PutField(out, "Header", j.header);
    PutField(out, "Lines", j.lines);
    PutField(out, "YieldFile", j.yieldFile.string());
    PutField(out, "TotalTestCount", std::to_string(j.counters.totalCount));
    PutField(out, "NumberOfPass", std::to_string(j.counters.passCount));
    return out;
}

std::optional<ResultFilesJournal> ParseJournal(const std::string& text) {
    std::string_view in(text);
    if (in.substr(0, kMagic.size()) != kMagic)
        return std::nullopt;
    in.remove_prefix(kMagic.size());
    ResultFilesJournal j;
    std::string log, offset, yield, total, pass;
    if (!TakeField(in, "DailyLog", log) || !TakeField(in, "Offset", offset) || !TakeField(in, "Header", j.header) ||
        !TakeField(in, "Lines", j.lines) || !TakeField(in, "YieldFile", yield) ||
        !TakeField(in, "TotalTestCount", total) || !TakeField(in, "NumberOfPass", pass) || !in.empty())
        return std::nullopt;
    if (log.empty() || yield.empty() || !Number(offset, j.offset) || !Number(total, j.counters.totalCount) ||
        !Number(pass, j.counters.passCount))
        return std::nullopt;
    j.dailyLog = log;
    j.yieldFile = yield;
    return j;
}

bool WriteJournal(const std::filesystem::path& file, const ResultFilesJournal& journal) {
    return platform::WriteFileWhole(file, JournalText(journal));
}

void RemoveJournal(const std::filesystem::path& file) {
    if (::unlink(file.c_str()) == 0)
        platform::SyncFolder(file.parent_path());
}

JournalRecovery RecoverResultFiles(const std::filesystem::path& file) {
    JournalRecovery r;
    const std::optional<std::string> text = ReadWhole(file);
    if (!text) {
        std::error_code ec;
        r.found = std::filesystem::symlink_status(file, ec).type() != std::filesystem::file_type::not_found;
        if (r.found)
            r.problem = "the journal cannot be read";
        return r;
    }
    r.found = true;
    const std::optional<ResultFilesJournal> j = ParseJournal(*text);
    if (!j) {
        r.problem = "the journal is not whole";
        return r;
    }
    r.dailyLog = j->dailyLog.string();
    const int fd = ::open(j->dailyLog.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        r.problem = std::string("the daily log cannot be opened (") + std::strerror(errno) + ")";
        return r;
    }
    std::string log;
    char buffer[65536];
    for (ssize_t n; (n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(log.size()))) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            r.problem = std::string("the daily log cannot be read (") + std::strerror(errno) + ")";
            return r;
        }
        log.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string missing = MissingPart(*j, log);
    bool ok = platform::WriteEvery(fd, missing) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        r.problem = "the daily log cannot be written";
        return r;
    }
    platform::SyncFolder(j->dailyLog.parent_path()); // a log that had to be made anew
    r.added = missing.size();
    if (!WriteYieldFile(j->yieldFile, j->counters)) {
        r.problem = "DRVSSD.log cannot be written";
        return r;
    }
    RemoveJournal(file);
    r.done = true;
    return r;
}

YieldReset ResetYieldCounters(const std::filesystem::path& yieldFile, const std::filesystem::path& journal) {
    YieldReset r;
    const JournalRecovery earlier = RecoverResultFiles(journal);
    if (earlier.found && !earlier.done) {
        // A journal that is not whole is never completed, so it gives no counters back.
        const std::optional<std::string> text = ReadWhole(journal);
        std::optional<ResultFilesJournal> j = text ? ParseJournal(*text) : std::nullopt;
        if (j && j->yieldFile.lexically_normal() == yieldFile.lexically_normal()) {
            j->counters = {};
            if (!WriteJournal(journal, *j)) {
                r.problem = "the journal " + journal.string() + " of an earlier run's files (" + earlier.problem +
                            ") cannot be rewritten";
                return r;
            }
        }
        r.journalKept = earlier.problem;
    }
    r.reset = true;
    r.saved = WriteYieldFile(yieldFile, {});
    return r;
}

} // namespace mprun
