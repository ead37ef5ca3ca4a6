#pragma once
// The copy-image batch after a run with "Copy Image" ticked: every passed drive is brought
// into its system firmware and its disk is handed to the station's scripts, which must leave
// one partition with a file system on it; the program mounts that partition and the program
// folder's "copy" folder is copied onto it. Every script lies in the program folder and is
// started with an argument list (the caller's runner: a process, never a shell line). The
// steps, in their order:
//   0. whatever is still mounted under the program's mnt/ is unmounted (a killed batch's mount);
//      a port whose folder there stays mounted fails
//   1. each passed port: its socket is checked to hold the drive that passed, then the jump
//      into its system firmware (every port at once)
//   2. each port in turn, checked again before each script; every mount of a partition of its
//      disk, wherever it is, is taken away first (one that stays fails the port), then:
//        diskf.sh <disk node>       partitions the port's disk (its block node, /dev/sdX) and
//                                   may note it in cre.txt
//        diskset.sh <disk node>     run when diskf.sh answered 0: makes the file system, may
//                                   note the disk in set.txt
//   3. every port diskf.sh was given its node for is checked, then once for the station:
//        diskpart.sh <folder>/cre.txt
//   4. each port in turn, checked again: the program mounts the partition the scripts left on
//      the port's own disk, then
//        xcopy.sh <folder>/copy <mount>
//      and unmounts it; the copy counts only once the partition is unmounted
//   5. every port diskset.sh was given its node for is checked, then once for the station:
//        diskpart.sh <folder>/set.txt
// (<folder>: the program folder's real path; cre.txt and set.txt are deleted at the batch's start
// and after set.txt ran.)
// An exit code of 0 means go on. A script that left processes running which the runner had to
// end (or could not end) fails its port, or every port a station script ran for. Before
// xcopy.sh runs, the mount is checked to come from a partition of the disk the port's socket
// holds then; a port without one fails and its xcopy.sh does not run. A station script runs
// only when every port whose node a port script was given still holds the drive that passed
// (the scripts may have named that node to it). Deleting a script file is an unlink.
// Blocking: call it off the UI thread. Each passed port gets its own outcome: its format,
// mount and copy steps are its own, the two partition scripts are every port's. A port's failure
// is told at once, but its drive may leave only once no station script that may name its disk
// is still to run: cre.txt for a port whose diskf.sh was given its node, set.txt for one whose
// diskset.sh was (the check before that script covers it, failed or not). A port's turn ends
// once that script has ended or will not run, or at once when no script may name it; a copied
// port's once set.txt has ended; every port's when the batch ends.
// The batch is ended by its control (STOP, the window's close) and bounded by a deadline: the
// running script is ended and the ports still in the batch fail.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mprun {

struct CopyImagePort {
    int port = 0;          // 0-based
    int executeStatus = 0; // only passed ports (1) take part
};

// A port's disk as its socket holds it after the jump.
struct CopyImageDisk {
    std::string devicePath; // the path the port's commands go to
    std::string node;       // its block node, handed to the scripts
};

// Why a batch ends before its last step.
enum class CopyImageCut : uint8_t { None, Stopped, TimedOut };

// Shared by the batch and whoever may end it. The deadline is on the platform clock.
class CopyImageControl {
public:
    explicit CopyImageControl(uint64_t deadlineMs) : deadlineMs_(deadlineMs) {}
    void Stop() { stopped_ = true; }
    // Stopped once Stop was called, TimedOut once the deadline has passed.
    CopyImageCut Cut() const;

private:
    std::atomic<bool> stopped_{false};
    uint64_t deadlineMs_;
};

// A port's new partition, mounted: the folder, or why there is none.
struct CopyImageMount {
    std::string folder; // "" when not mounted
    std::string why;
};

// How a script of the batch ended.
struct CopyImageRunEnd {
    int exitCode = 1;         // its exit code (non-zero when it could not start or was ended)
    bool leftOver = false;    // processes it left were still running after it and were ended
    bool leftRunning = false; // one of them could not be ended
};

// A passed port's place in the batch: its turn began (the check before its jump), it failed (its
// drive may still be named by a station script to come), or its turn ended: its drive may leave.
enum class CopyImageStage : uint8_t { Turn, Failed, Ended };

struct CopyImageCalls {
    // Runs program with args and answers how it ended. Once the control cuts the batch it ends
    // the program with its process group and answers.
    std::function<CopyImageRunEnd(const std::string& program, const std::vector<std::string>& args,
                                  const CopyImageControl& control)>
        run;
    std::function<void(int port)> jumpToSystem; // VP_JumpToSystem
    std::function<bool(int port)> isSystemMode; // VP_IsSystemMode answered non-zero
    // The port's disk once its drive runs its system firmware (none: the socket holds no disk
    // of the line's, and the port's scripts do not run).
    std::function<std::optional<CopyImageDisk>(int port)> diskOf;
    // Mounts the partition the scripts left on the port's disk.
    std::function<CopyImageMount(int port, const CopyImageDisk& disk)> mount;
    // Whether folder is mounted now from a partition of the disk the port's socket holds.
    std::function<bool(int port, const std::string& folder)> onPortDisk;
    // Unmounts the folder the port's partition was mounted at: "" once it is unmounted, else
    // why it stays mounted (the port fails with it).
    std::function<std::string(int port, const std::string& folder)> unmount;
    // Whether the port's socket still holds the drive that passed (no removal outside the
    // program's mode changes since its worker ended; where its serial can be read, one the run
    // read or wrote). Asked before its jump, each format script, each station script and its
    // mount: a drive ruled out gets none of them. It may wait for the window's thread; it answers
    // at once once the control cuts the batch. Empty: not asked.
    std::function<bool(int port, const CopyImageControl& control)> holdsPassedDrive;
    // At the batch's start: unmounts whatever is still mounted under the program's mnt/ (a
    // batch of a program that was killed left it). A mount that stays fails the port whose
    // folder it is in before any of its steps: the reasons by port. Empty: nothing done.
    std::function<std::map<int, std::string>()> clearStaleMounts;
    // Before the port's format script: unmounts every partition of the port's disk, wherever it
    // is mounted: "" once none is, else why one stays (the port fails with it, before its
    // scripts). Empty: nothing done.
    std::function<std::string(int port, const CopyImageDisk& disk)> clearPortMounts;
    // Told each passed port's stage, on the batch's thread, with its text for the operator at
    // Failed (CopyImageFailText), "" otherwise. Empty: not told.
    std::function<void(int port, CopyImageStage stage, const std::string& text)> progress;
};

inline constexpr const char* kDiskFormatScript = "diskf.sh";
inline constexpr const char* kDiskSetScript = "diskset.sh";
inline constexpr const char* kPartitionScript = "diskpart.sh"; // in place of "diskpart /s <script>"
inline constexpr const char* kCopyScript = "xcopy.sh";         // in place of "xcopy <from> <to> /s/e/i/y"

inline constexpr const char* kCopyNoPartition = "no partition of the port's disk to copy onto";
inline constexpr const char* kCopyStopped = "stopped";
inline constexpr const char* kCopyTimedOut = "the copy batch ran past TimeOut";
inline constexpr const char* kCopyDriveLeft = "the drive that passed left before its copy";
// "<script> left processes running" and, when one could not be ended, this after it.
inline constexpr const char* kCopyLeftProcesses = " left processes running";
inline constexpr const char* kCopyLeftUnended = " (one could not be ended)";
// A station script not run because a port it serves no longer holds its drive: this, then the
// port's number (1-based), then kCopyStationNotRunEnd.
inline constexpr const char* kCopyStationNotRun = "the station's partition script did not run: port ";
inline constexpr const char* kCopyStationNotRunEnd = "'s drive left";

// What the window says of a port that failed in the batch: "Copy Image Fail (<why>)", and while a
// station script that may name its disk is still to run (heldFor, "cre.txt" or "set.txt"; empty:
// none) ": keep the drive in until its gauge reads 100 (<heldFor> is still to run)".
std::string CopyImageFailText(const std::string& why, const std::string& heldFor);

struct CopyImageOutcome {
    int last = 1;                   // the last command's result (1 when nothing ran)
    std::vector<int> copied;        // passed ports whose steps all ran
    std::vector<int> failed;        // passed ports whose step failed, or that the batch left out
    std::map<int, std::string> why; // each failed port's reason
};

// What the batch needs in the program folder and is not there (the scripts, the folder copy/),
// in that order; empty when everything is there.
std::vector<std::string> CopyImageMissingFiles(const std::filesystem::path& programFolder);

// Runs the batch on the passed ports.
CopyImageOutcome RunCopyImageBatch(const std::filesystem::path& programFolder, const std::vector<CopyImagePort>& ports,
                                   const CopyImageCalls& calls, const CopyImageControl& control);

} // namespace mprun
