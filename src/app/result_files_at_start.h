#pragma once
// What a start does to the files a killed run or save left behind, before it reads the counters.
#include <filesystem>
#include <string>

namespace app {

// Completes a run's file job from the journal it left in the program folder (the daily log
// gets the run's lines it lacks, DRVSSD.log the counters that count them). A journal that fails
// a check touches nothing: it is set aside under a name of its own and logged; the text for the
// operator is returned (empty: nothing to tell). A journal that could not be completed for
// another reason stays for the next run's job.
std::string CompleteResultFilesAtStart(const std::filesystem::path& home, const std::filesystem::path& logFolder);

// Removes the work files of saves a kill ended ("<name>.<host tag>.<pid>.<n>.tmp") that this
// machine's processes no longer running left: in the program folder (where a replacing save
// names its work file when it can), the log folder, SYS, MES_Log and the folder of a linked
// MPTOOL.ini's target (where the work file lies beside the file when the program folder is on
// another file system). A save of a file that is not there yet leaves none. Another station's
// files in a shared folder stay.
void RemoveDeadWorkFilesAtStart(const std::filesystem::path& home, const std::filesystem::path& logFolder,
                                const std::filesystem::path& mesLogFolder);

} // namespace app
