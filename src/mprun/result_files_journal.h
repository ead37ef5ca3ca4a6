#pragma once
// The journal of a run's file job: what the job is about to put into the daily result log and
// DRVSSD.log, saved whole before either is touched and removed once both hold it. A job that a
// kill or a power cut ended leaves it behind, and the next start completes the job from it:
// the run's lines go into the daily log unless they are there already, then DRVSSD.log gets
// the counters that count them. So after every start the two files count the same runs.
//
// The journal is a file of the station's own (the program folder's "ResultFiles.journal"),
// never of a log folder that other stations may share. It names the two files by their names
// in the station's log folder, so a program folder copied to set up another station completes
// nothing outside that station's own log folder. A journal is used only when it passes every
// check (a regular file of bounded size, whole, naming a daily log "YYYYMMDD_NNN.txt" and
// DRVSSD.log directly in the log folder, each a regular file or missing, counters a station
// can hold); one that fails a check is set aside under a name of its own, for an engineer.
#include "mprun/yield_file.h"

#include <filesystem>
#include <optional>
#include <string>

namespace mprun {

inline constexpr char kResultFilesJournal[] = "ResultFiles.journal";
// Larger than the lines and header of a run of every port many times over.
inline constexpr std::size_t kJournalMaxBytes = 4u << 20;

struct ResultFilesJournal {
    std::string dailyLog;                   // the name in the log folder of the file that takes the lines
    uint64_t offset = 0;                    // its size before the lines were appended
    std::string header;                     // its header, for a file that is gone by the next start
    std::string lines;                      // the run's lines, as one write
    std::string yieldFile = kYieldFileName; // the name of the yield file in the log folder
    YieldCounters counters;                 // the counters once the run is counted
};

std::string JournalText(const ResultFilesJournal& journal);
// Nothing when the text is not a whole journal.
std::optional<ResultFilesJournal> ParseJournal(const std::string& text);

// Saved whole (a new file, flushed, renamed into place, its folder flushed).
bool WriteJournal(const std::filesystem::path& file, const ResultFilesJournal& journal);
// Removes it and flushes its folder, so that it cannot come back after a power cut.
void RemoveJournal(const std::filesystem::path& file);

// The name by which a journal names file: its file name when it lies directly in logFolder.
std::optional<std::string> NameInLogFolder(const std::filesystem::path& file, const std::filesystem::path& logFolder);

struct JournalRecovery {
    bool found = false;     // a journal was there
    bool done = false;      // both files now hold the run, the journal is gone
    bool refused = false;   // it failed a check: nothing was touched, it is to be set aside
    std::string dailyLog;   // the daily log it completed
    std::size_t added = 0;  // bytes of the run's lines that the daily log lacked
    YieldCounters counters; // done: the counters DRVSSD.log now holds
    std::string problem;    // why it is not done (unless refused, the journal stays for the next try)
    // The journal as read, when it passed every check (done or not).
    std::optional<ResultFilesJournal> journal;
};
// Completes the job a journal describes, in the station's log folder: the run's lines, or what
// a cut write left out of them, appended to the daily log unless they are in it after the
// recorded size; DRVSSD.log saved whole with the journal's counters; the journal removed. The
// daily log is only appended to. Reads are bounded; a journal that fails a check touches no file.
JournalRecovery RecoverResultFiles(const std::filesystem::path& journal, const std::filesystem::path& logFolder);

// Moves a journal that is not to be used aside, beside it, as
// "ResultFiles.journal.set-aside-YYYYMMDD-HHMMSS" (with "-<n>" when that is taken), so that no
// start or job uses it again and an engineer still finds it. The new path; empty when it could
// not be moved.
std::filesystem::path SetJournalAside(const std::filesystem::path& journal);

struct YieldReset {
    bool reset = false;      // the counters are 0 and 0 from now on (false: nothing changed)
    bool saved = false;      // DRVSSD.log holds them
    std::string journalKept; // why a journal is still there (its counters are 0 and 0 now)
    std::string problem;     // why nothing changed
};
// The yield counters back to 0 and 0 in DRVSSD.log. A journal that a failed write of an earlier
// run left would give DRVSSD.log that run's counters again at the next start: it is completed
// first, as a start completes it. One that cannot be completed keeps its lines for the next try
// and gets the counters 0 and 0, or, when it cannot be rewritten, nothing is reset.
YieldReset ResetYieldCounters(const std::filesystem::path& yieldFile, const std::filesystem::path& journal);

} // namespace mprun
