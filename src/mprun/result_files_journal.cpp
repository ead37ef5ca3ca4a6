#include "mprun/result_files_journal.h"

#include "platform/bounded_read.h"
#include "platform/whole_file.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mprun {

namespace {

constexpr std::string_view kMagic = "Vorlane result files journal 1\n";
// What is read of the daily log after the recorded size: the run's lines are at its start.
constexpr std::size_t kDailyLogReadMax = kJournalMaxBytes;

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

bool SameFolder(const std::filesystem::path& a, const std::filesystem::path& b) {
    const auto normal = [](const std::filesystem::path& p) {
        std::string text = p.lexically_normal().string();
        while (text.size() > 1 && text.back() == '/')
            text.pop_back();
        return text;
    };
    return normal(a) == normal(b);
}

template <typename T> bool Number(const std::string& text, T& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// The bytes the daily log lacks of the run's lines, from what it holds after the recorded size
// (`after`, read from `from`): nothing when the lines are there, the rest of them when a cut
// write left their start, else all of them (a file that is gone or empty gets its header first).
std::string MissingPart(const ResultFilesJournal& j, uint64_t size, uint64_t from, const std::string& after) {
    if (size == 0)
        return j.header + j.lines;
    if (after.find(j.lines) != std::string::npos)
        return {};
    if (from == j.offset && std::string_view(j.lines).substr(0, after.size()) == after)
        return j.lines.substr(after.size());
    return j.lines;
}

// "YYYYMMDD_NNN.txt", three digits or more: the daily logs' names.
bool IsDailyLogName(std::string_view name) {
    const auto digits = [](std::string_view s) { return s.find_first_not_of("0123456789") == std::string_view::npos; };
    return name.size() >= 16 && name.ends_with(".txt") && name[8] == '_' && digits(name.substr(0, 8)) &&
           digits(name.substr(9, name.size() - 13)) && name.size() - 13 >= 3;
}

// The path of a file the journal names: a name in the log folder, or (a journal of an earlier
// build) a path whose folder is the log folder.
std::optional<std::filesystem::path> InLogFolder(const std::string& named, const std::filesystem::path& logFolder) {
    const std::filesystem::path path(named);
    if (path.has_parent_path() && (!path.is_absolute() || !SameFolder(path.parent_path(), logFolder)))
        return std::nullopt;
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    return logFolder / name;
}

// A file the job writes: missing, or a regular file (never a link, a device, a FIFO or a folder).
bool MissingOrRegular(const std::filesystem::path& file) {
    struct stat st {};
    return ::lstat(file.c_str(), &st) != 0 ? errno == ENOENT : S_ISREG(st.st_mode);
}

// Reads the journal, bounded; refused when it is not a regular file or too large to be one.
JournalRecovery ReadJournal(const std::filesystem::path& file, std::string& text) {
    using Status = platform::RegularFileRead::Status;
    JournalRecovery r;
    platform::RegularFileRead read = platform::ReadRegularFile(file, kJournalMaxBytes);
    r.found = read.status != Status::Missing;
    switch (read.status) {
    case Status::Read:
        text = std::move(read.text);
        break;
    case Status::Missing:
        break;
    case Status::NotRegular:
        r.refused = true;
        r.problem = "the journal is not a regular file";
        break;
    case Status::TooLarge:
        r.refused = true;
        r.problem = "the journal is larger than " + std::to_string(kJournalMaxBytes) + " bytes";
        break;
    case Status::Unreadable:
        r.problem = "the journal cannot be read";
        break;
    }
    return r;
}

// A name the journal holds as a message shows it: printable characters only, cut at 80.
std::string Shown(const std::string& text) {
    constexpr std::size_t kMax = 80;
    std::string out;
    for (const char c : text.substr(0, kMax))
        out += c >= 0x20 && c < 0x7f ? c : '?';
    return text.size() > kMax ? out + "..." : out;
}

// The checks of the journal's content: why it is refused, empty when it passes.
std::string Refusal(const ResultFilesJournal& j, const std::filesystem::path& logFolder,
                    std::filesystem::path& dailyLog, std::filesystem::path& yieldFile) {
    const auto daily = InLogFolder(j.dailyLog, logFolder);
    if (!daily || !IsDailyLogName(daily->filename().string()))
        return "it names " + Shown(j.dailyLog) + ", not a daily log of the log folder";
    const auto yield = InLogFolder(j.yieldFile, logFolder);
    if (!yield || yield->filename() != kYieldFileName)
        return "it names " + Shown(j.yieldFile) + ", not the log folder's " + kYieldFileName;
    if (j.counters.totalCount > INT32_MAX || j.counters.passCount > j.counters.totalCount)
        return "its counters (" + std::to_string(j.counters.passCount) + " / " + std::to_string(j.counters.totalCount) +
               ") are out of range";
    if (j.offset > static_cast<uint64_t>(INT64_MAX))
        return "its offset is out of range";
    dailyLog = *daily;
    yieldFile = *yield;
    for (const std::filesystem::path& file : {dailyLog, yieldFile})
        if (!MissingOrRegular(file))
            return file.string() + " is not a regular file";
    return {};
}

} // namespace

std::string JournalText(const ResultFilesJournal& j) {
    std::string out(kMagic);
    PutField(out, "DailyLog", j.dailyLog);
    PutField(out, "Offset", std::to_string(j.offset));
    PutField(out, "Header", j.header);
    PutField(out, "Lines", j.lines);
    PutField(out, "YieldFile", j.yieldFile);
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
    std::string offset, total, pass;
    if (!TakeField(in, "DailyLog", j.dailyLog) || !TakeField(in, "Offset", offset) ||
        !TakeField(in, "Header", j.header) || !TakeField(in, "Lines", j.lines) ||
        !TakeField(in, "YieldFile", j.yieldFile) || !TakeField(in, "TotalTestCount", total) ||
        !TakeField(in, "NumberOfPass", pass) || !in.empty())
        return std::nullopt;
    if (j.dailyLog.empty() || j.yieldFile.empty() || !Number(offset, j.offset) ||
        !Number(total, j.counters.totalCount) || !Number(pass, j.counters.passCount))
        return std::nullopt;
    return j;
}

bool WriteJournal(const std::filesystem::path& file, const ResultFilesJournal& journal) {
    return platform::WriteFileWhole(file, JournalText(journal));
}

void RemoveJournal(const std::filesystem::path& file) {
    if (::unlink(file.c_str()) == 0)
        platform::SyncFolder(file.parent_path());
}

std::optional<std::string> NameInLogFolder(const std::filesystem::path& file, const std::filesystem::path& logFolder) {
    if (!file.has_filename() || !SameFolder(file.parent_path(), logFolder))
        return std::nullopt;
    return file.filename().string();
}

JournalRecovery RecoverResultFiles(const std::filesystem::path& file, const std::filesystem::path& logFolder) {
    std::string text;
    JournalRecovery r = ReadJournal(file, text);
    if (!r.found || !r.problem.empty())
        return r;
    const std::optional<ResultFilesJournal> j = ParseJournal(text);
    if (!j) {
        r.refused = true;
        r.problem = "the journal is not whole";
        return r;
    }
    std::filesystem::path dailyLog, yieldFile;
    r.problem = Refusal(*j, logFolder, dailyLog, yieldFile);
    if (!r.problem.empty()) {
        r.refused = true;
        return r;
    }
    r.journal = *j;
    r.dailyLog = dailyLog.string();
    // Never blocks (a FIFO put in its place since the check) and never follows a link.
    const int fd = ::open(dailyLog.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0) {
        r.refused = errno == ELOOP;
        r.problem = std::string("the daily log cannot be opened (") + std::strerror(errno) + ")";
        return r;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        r.refused = true;
        r.problem = dailyLog.string() + " is not a regular file";
        return r;
    }
    const auto size = static_cast<uint64_t>(st.st_size);
    const uint64_t from = size >= j->offset ? j->offset : 0;
    std::string after, missing;
    const bool read = platform::ReadUpTo(fd, from, kDailyLogReadMax, after);
    if (read)
        missing = MissingPart(*j, size, from, after);
    bool ok = read && platform::WriteEvery(fd, missing) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        r.problem = read ? "the daily log cannot be written" : "the daily log cannot be read";
        return r;
    }
    platform::SyncFolder(logFolder); // a log that had to be made anew
    r.added = missing.size();
    if (!WriteYieldFile(yieldFile, j->counters)) {
        r.problem = std::string(kYieldFileName) + " cannot be written";
        return r;
    }
    RemoveJournal(file);
    r.done = true;
    r.counters = j->counters;
    return r;
}

std::filesystem::path SetJournalAside(const std::filesystem::path& journal) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = journal.filename().string() + ".set-aside-" + stamp;
    for (int n = 1; n < 100; ++n) {
        const std::filesystem::path aside = journal.parent_path() / (n == 1 ? base : base + "-" + std::to_string(n));
        if (::renameat2(AT_FDCWD, journal.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            platform::SyncFolder(journal.parent_path());
            return aside;
        }
        if (errno != EEXIST)
            break;
    }
    return {};
}

YieldReset ResetYieldCounters(const std::filesystem::path& yieldFile, const std::filesystem::path& journal) {
    YieldReset r;
    const JournalRecovery earlier = RecoverResultFiles(journal, yieldFile.parent_path());
    if (earlier.found && !earlier.done) {
        // A journal that is not whole, or that fails a check, is never completed, so it gives no
        // counters back; one that passed them would give this yield file its counters again.
        std::optional<ResultFilesJournal> j = earlier.journal;
        const std::optional<std::filesystem::path> named =
            j ? InLogFolder(j->yieldFile, yieldFile.parent_path()) : std::nullopt;
        if (named && named->filename() == yieldFile.filename()) {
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
    r.saved = ResetYieldFile(yieldFile);
    return r;
}

} // namespace mprun
