#pragma once
// The program entry: the single-instance guard, the application object, the windows in
// their fixed order (the main window first), the message loop and the exit code.
namespace app {

// Exit codes of the program.
constexpr int kExitNormal = 0;         // normal end; with AutoExecuteQuit: the run completed, every port passed
constexpr int kExitSecondInstance = 1; // another instance runs: silent, before any window
constexpr int kExitStartFailed = 2;    // after its message: settings load, network drive, log folder,
                                       // port buffers, scenario, or an exception out of construction
constexpr int kExitRunFailed = 3;      // AutoExecuteQuit: a port failed or the run did not complete
constexpr int kExitLotNotWhole = 4;    // AutoExecuteQuit: every port passed, but the count check failed or a
                                       // result file or MES station log was not written

// The instance lock file in the program folder, held for the life of the program.
inline constexpr char kProgramFolderLockFile[] = "ZQMP.lock";

int RunProgram(int argc, char** argv);

} // namespace app
