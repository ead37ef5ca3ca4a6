#pragma once
// The copy-image batch after a run with "Copy Image" ticked: every passed drive is brought
// into its system firmware, partitioned and formatted by diskf.sh and diskset.sh, the
// partition scripts cre.txt and set.txt they leave are applied by diskpart.sh, and the
// program folder's "copy" folder is copied onto each drive by xcopy.sh. Every script lies
// in the program folder and is started with an argument list (the caller's runner: a
// process, never a shell line); deleting a script file is an unlink. Blocking: call it off
// the UI thread. Each passed port gets its own outcome: its format, set and copy steps are its
// own, the two partition scripts (run once for the station) are every port's.
#include <filesystem>
#include <functional>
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
    std::string devicePath; // the node of the port's disk
    std::string mountPoint; // the drive's volume (in place of its drive letter)
};

struct CopyImageCalls {
    // Runs program with args and answers its exit code (non-zero when it cannot start).
    std::function<int(const std::string& program, const std::vector<std::string>& args)> run;
    std::function<void(int port)> jumpToSystem; // VP_JumpToSystem
    std::function<bool(int port)> isSystemMode; // VP_IsSystemMode answered non-zero
    // The port's disk once its drive runs its system firmware (none: the socket holds no disk
    // of the line's, and the port's scripts do not run).
    std::function<std::optional<CopyImageDisk>(int port)> diskOf;
    std::function<std::optional<int>(const std::string&)> diskNumber; // GetStorageDeviceNumber
};

inline constexpr const char* kDiskFormatScript = "diskf.sh";
inline constexpr const char* kDiskSetScript = "diskset.sh";
inline constexpr const char* kPartitionScript = "diskpart.sh"; // in place of "diskpart /s <script>"
inline constexpr const char* kCopyScript = "xcopy.sh";         // in place of "xcopy <from> <to> /s/e/i/y"

struct CopyImageOutcome {
    int last = 1;            // the last command's result (1 when nothing ran)
    std::vector<int> copied; // passed ports whose steps all ran
    std::vector<int> failed; // passed ports whose step failed, or that the batch left out
};

// What the batch needs in the program folder and is not there (the scripts, the folder copy/),
// in that order; empty when everything is there.
std::vector<std::string> CopyImageMissingFiles(const std::filesystem::path& programFolder);

// Runs the batch on the passed ports.
CopyImageOutcome RunCopyImageBatch(const std::filesystem::path& programFolder, const std::vector<CopyImagePort>& ports,
                                   const CopyImageCalls& calls);

} // namespace mprun
