/*
 * Runs two start-up steps on the folders it is given. One completes or sets aside the result-files
 * journal through mprun; the other sweeps dead work files from several folders through platform.
 */
#include "app/result_files_at_start.h"

#include "mprun/result_files_journal.h"
#include "platform/whole_file.h"
#include "zavuv/log.h"

#include <set>
#include <system_error>

namespace app {

std::string CompleteResultFilesAtStart(const std::filesystem::path& home, const std::filesystem::path& logFolder) {
    const std::filesystem::path journal = home / mprun::kResultFilesJournal;
    const mprun::JournalRecovery r = mprun::RecoverResultFiles(journal, logFolder);
    // The recovery's outcomes are checked in order: done, no journal found, a failure that keeps
    // the journal, and a refused journal that is set aside. Only the last returns text.
    if (r.done) {
        LogPrint("######### - Completed the result files of a run that did not end: %s (%zu bytes added), "
                 "DRVSSD.log counts its drives\n",
                 r.dailyLog.c_str(), r.added);
        return {};
    }
    if (!r.found)
        return {};
    if (!r.refused) {
        LogPrint("######### - The result files of a run that did not end are not completed (%s): %s is kept\n",
                 r.problem.c_str(), journal.string().c_str());
        return {};
    }
    // An empty path from SetJournalAside means the journal could not be moved, so the text names
    // it where it still lies.
    const std::filesystem::path aside = mprun::SetJournalAside(journal);
    const std::string text = aside.empty()
                                 ? "The journal " + journal.string() + " of a run that did not end is not used (" +
                                       r.problem + ") and could not be set aside."
                                 : "The journal of a run that did not end is not used (" + r.problem +
                                       "): it is kept as " + aside.string() + ".";
    LogPrint("######### - %s\n", text.c_str());
    return text;
}

void RemoveDeadWorkFilesAtStart(const std::filesystem::path& home, const std::filesystem::path& logFolder,
                                const std::filesystem::path& mesLogFolder) {
    // A std::set drops duplicates, e.g. a log folder equal to the program folder, so no folder is
    // swept twice.
    std::set<std::filesystem::path> folders = {home, logFolder, home / "SYS", mesLogFolder};
    std::error_code ec;
    // Only a linked MPTOOL.ini adds its target's folder. A broken link or a failed canonical sets
    // ec and adds nothing.
    if (std::filesystem::is_symlink(home / "MPTOOL.ini", ec))
        if (const auto target = std::filesystem::canonical(home / "MPTOOL.ini", ec); !ec)
            folders.insert(target.parent_path());
    for (const std::filesystem::path& folder : folders)
        for (const std::filesystem::path& file : platform::RemoveDeadWorkFiles(folder))
            LogPrint("######### - Removed %s, left by a save that did not end\n", file.string().c_str());
}

} // namespace app
